#!/usr/bin/env bash
# The benchmark command: setup, configure, build, then run rvuvc_bench under Wine and
# print its table. Arguments go to the benchmark (--runs N, --quick, --check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target rvuvc_bench

# The benchmark switches tracing on in the registry for its trace rows, so it runs in a
# prefix of its own: tests running beside it never load the library with its tracing.
# One at a time with the test command's checked run of it, which uses the same prefix.
launcher=("$root/cmake/wine-run.sh" --prefix "$build/wineprefix-bench" --one-at-a-time)
trap '"${launcher[@]}" --stop' EXIT
"${launcher[@]}" "$build/bench/rvuvc_bench.exe" "$@"

#!/usr/bin/env bash
# The benchmark command: setup, configure, build, then run rvuvc_bench under Wine and
# print its table. Arguments go to the benchmark (--runs N, --quick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target rvuvc_bench

launcher="$root/cmake/wine-run.sh --prefix $build/wineprefix"
trap '$launcher --stop' EXIT
"$build/wine-run" "$build/bench/rvuvc_bench.exe" "$@"

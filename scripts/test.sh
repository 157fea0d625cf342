#!/usr/bin/env bash
# The test command: setup, configure, build, run every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

launcher="$root/cmake/wine-run.sh --prefix $build/wineprefix"
trap '$launcher --stop' EXIT
# A test whose Wine process failed to start is tried once more; a real failure fails twice.
(cd "$build" && ctest --output-on-failure --repeat until-pass:2 -j "$jobs" "$@")

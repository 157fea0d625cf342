#!/usr/bin/env bash
# The long fuzz run: scripts/fuzz.sh --minutes N | --cases N [more fuzz options]
# Builds what is needed, then draws cases from seeds (from --first-seed S, default one of
# the clock's) and runs each in a child process, --jobs J at a time (default 4); a failing
# case is printed with its seed and a shrunk reproduction, and saved in the prefix's
# temporary folder. One summary line at the end; the exit code is 0 when nothing failed.
# Other forms: --seeds 1-40,77 (a fixed list), --print SEED, --replay FILE (a Windows path).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
if [ $# -eq 0 ]; then
  set -- --minutes 10
fi

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 8 --target fuzz >/dev/null

launcher="$root/cmake/wine-run.sh --prefix $build/wineprefix"
trap '$launcher --stop' EXIT
$launcher "$build/tests/fuzz.exe" "$@"

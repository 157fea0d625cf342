#!/usr/bin/env bash
# The test command: setup, configure, build, run every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/setup.sh"

# A full disk shows up as compiler or Wine errors far from the cause, so say it first: a
# fresh build tree with its Wine prefixes takes about 5 GB, and the compilers' temporary
# files go to TMPDIR. The run goes on all the same (the estimate may be pessimistic).
need_mb=6000
for dir in "$(dirname "$build")" "${TMPDIR:-/tmp}"; do
  free_mb=$(df -Pm "$dir" 2>/dev/null | awk 'NR == 2 { print $4 }')
  if [ -n "$free_mb" ] && [ "$free_mb" -lt "$need_mb" ]; then
    echo "test.sh: only $free_mb MB free for $dir; a build and its tests need about $need_mb MB" >&2
  fi
done
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"

# The servers of the tests' prefixes are stopped at the end, unless another run uses them.
stop_servers() {
  local prefix
  for prefix in wineprefix wineprefix-tracing wineprefix-bench; do
    "$root/cmake/wine-run.sh" --prefix "$build/$prefix" --stop
  done
}
trap stop_servers EXIT
# Each test's first result is its result: nothing is tried again.
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@")

#!/usr/bin/env bash
# The long soak: scripts/soak.sh [SECONDS [more soak options]]
# Builds what is needed, then runs the soak harness for SECONDS (default 600) with 8 host
# threads on three simulated readers and prints its summary line; the exit code is the
# harness's (0: nothing found). Options after SECONDS go to the harness as they are
# (--threads N, --seed N, --max-handles N, --max-private-kib N).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
seconds=${1:-600}
shift || true

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 8 --target soak >/dev/null

launcher=("$root/cmake/wine-run.sh" --prefix "$build/wineprefix")
trap '"${launcher[@]}" --stop' EXIT
"${launcher[@]}" --expect-finish "$build/tests/soak.exe" --seconds "$seconds" "$@"

#!/usr/bin/env bash
# The main job on the simulator: setup, configure, build, then rvcap on the simulated
# readers. The machine is the one described by $1 (default sim/readers/several.ini).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RVUVC_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
readers=$(realpath "${1:-$root/sim/readers/several.ini}")

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target rvcap >/dev/null

launcher=("$root/cmake/wine-run.sh" --prefix "$build/wineprefix")
trap '"${launcher[@]}" --stop' EXIT
# The copy of rvcap in sim/ loads the simulator variant of rvuvc.dll beside it. Wine
# sees the Linux root as drive Z:.
export RVSIM_READERS="Z:${readers//\//\\}"
echo "== rvcap list ($readers)"
(cd "$build/sim" && "${launcher[@]}" ./rvcap.exe list)

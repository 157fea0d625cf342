#!/usr/bin/env bash
# field_host.sh CMAKE GENERATOR TREE DIR EMULATOR: builds field_host/ as a host
# developer's own project against TREE (its toolchain file, find_package in TREE only,
# rvuvc::rvsim for the simulator's control API) and runs it from a copy of TREE's
# simulator folder. Its output lists every promise it checked; its exit code counts the
# ones that did not hold.
set -euo pipefail
cmake=$1 generator=$2 tree=$3 dir=$4 emulator=$5
here=$(dirname "$0")

rm -rf "$dir"
mkdir -p "$dir"
"$cmake" -S "$here/field_host" -B "$dir/build" -G "$generator" \
  -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$tree" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$dir/configure.log"
"$cmake" --build "$dir/build"
echo "== field_host built in ${SECONDS} s"

"$here/run_on_sim.sh" "$emulator" "$tree" "$dir/build/field_host.exe" "$dir/run" d1570012

#!/usr/bin/env bash
# consumer.sh CMAKE GENERATOR TOOLCHAIN TREE DIR EMULATOR: builds the installed examples/
# as a separate CMake project that finds rvuvc through find_package in TREE only, then
# runs its hosts, the C one and the C++ one, from a copy of TREE's simulator folder. A
# host's exit code names the failed step.
set -euo pipefail
cmake=$1 generator=$2 toolchain=$3 tree=$4 dir=$5 emulator=$6

rm -rf "$dir"
mkdir -p "$dir"
# No package registry, no system prefix: only TREE may satisfy find_package.
"$cmake" -S "$tree/examples" -B "$dir/build" -G "$generator" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$tree" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
"$cmake" --build "$dir/build"

found=$(sed -n 's/^rvuvc_DIR:PATH=//p' "$dir/build/CMakeCache.txt")
if [ "$found" != "$tree/lib/cmake/rvuvc" ]; then
  echo "find_package(rvuvc) found '$found', not the installed tree"
  exit 1
fi

here=$(dirname "$0")
"$here/run_on_sim.sh" "$emulator" "$tree" "$dir/build/host.exe" "$dir/run" d1570010
"$here/run_on_sim.sh" "$emulator" "$tree" "$dir/build/host_cpp.exe" "$dir/run_cpp" d1570011

#!/usr/bin/env bash
# install_after_main_job.sh CMAKE SOURCE DIR: configures a fresh build tree in DIR as
# scripts/run.sh does, builds the targets run.sh builds (read from run.sh itself), and
# installs: the install must find everything it lays out.
set -euo pipefail
cmake=$1 source=$2 dir=$3
targets=$(sed -n 's/^cmake --build "$build" -j "$jobs" --target \([^>]*\)>.*/\1/p' "$source/scripts/run.sh")
[ -n "$targets" ] || { echo "no --target line found in scripts/run.sh"; exit 1; }
rm -rf "$dir"
"$cmake" -S "$source" -B "$dir/build" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# shellcheck disable=SC2086
"$cmake" --build "$dir/build" -j 4 --target $targets >/dev/null
"$cmake" --install "$dir/build" --prefix "$dir/tree" >"$dir/install.log"
for file in bin/rvuvc.dll lib/rvuvc.lib bin/sim/rvsim.dll bin/sim/rvcap.exe bin/rvtrace.exe; do
  [ -f "$dir/tree/$file" ] || { echo "missing after install: $file"; exit 1; }
done
rm -rf "$dir"
echo "installed after building: $targets"

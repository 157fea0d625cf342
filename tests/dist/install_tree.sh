#!/usr/bin/env bash
# install_tree.sh CMAKE BUILD DIR [PROGRAM...]: installs BUILD into DIR/install, as
# `cmake --install` does for a host developer, and checks that the tree holds every file
# a host links against or runs. PROGRAMs are further paths the tree must hold.
set -euo pipefail
cmake=$1 build=$2 dir=$3
shift 3

rm -rf "$dir"
mkdir -p "$dir"
"$cmake" --install "$build" --prefix "$dir/install" >"$dir/install.log"
tree=$dir/install

missing=0
for file in bin/rvuvc.dll bin/sim/rvuvc.dll bin/sim/rvsim.dll \
            include/rvuvc.h include/rvuvc.hpp include/rvsim.h \
            lib/librvuvc.dll.a lib/rvuvc.lib lib/librvsim.dll.a \
            lib/cmake/rvuvc/rvuvcConfig.cmake lib/cmake/rvuvc/rvuvcConfigVersion.cmake \
            examples/CMakeLists.txt examples/host.c examples/host_cpp.cpp README.md \
            cmake/mingw-w64-x86_64.cmake bin/sim/simulator.md bin/sim/readers/several.ini doc/index.html "$@"; do
  [ -f "$tree/$file" ] || { echo "missing from the installed tree: $file"; missing=1; }
done

# The two DLLs of the same name must be the two variants, not one copied twice.
if cmp -s "$tree/bin/rvuvc.dll" "$tree/bin/sim/rvuvc.dll"; then
  echo "bin/rvuvc.dll and bin/sim/rvuvc.dll are the same file"
  missing=1
fi
# Nothing of the build or of the test machinery belongs in the tree.
stray=$(cd "$tree" && find . -type f \( -name '*test*' -o -name '*gtest*' -o -name '*.o' \) | sort)
if [ -n "$stray" ]; then
  echo "unexpected files in the installed tree:"
  echo "$stray"
  missing=1
fi
[ $missing -eq 0 ] && (cd "$tree" && find . -type f | sort)
exit $missing

#!/usr/bin/env bash
# msvc_host.sh CLANG LLD_LINK DLLTOOL OBJDUMP TREE DIR EMULATOR: what a host developer with
# Microsoft's toolchain does with the installed TREE, done with Debian's LLVM: the headers
# compiled in MSVC mode (clang's cl driver, the MSVC target, /W4 /WX; rvuvc.h as C and as
# C++, rvuvc.hpp and the C++ example as C++17), then msvc/host_msvc.c compiled and linked
# by lld-link against TREE's lib/rvuvc.lib with no C runtime, and run on the simulator.
#
# Debian has no Windows SDK and no MSVC standard library. mingw-w64's headers stand in for
# the SDK's, and for the C++ check mingw-w64's libstdc++ headers for the MSVC library;
# those headers take their working path only for a compiler that says it is GNU, so
# __GNUC__ is defined (the target, the ABI, _MSC_VER and the warnings stay MSVC's).
# The system DLLs' import libraries are made here from msvc/*.def in the MSVC format.
set -euo pipefail
clang=$1 lld_link=$2 dlltool=$3 objdump=$4 tree=$5 dir=$6 emulator=$7
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$dir"
mkdir -p "$dir"
mingw_include=/usr/share/mingw-w64/include
libstdcxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | sort -V | tail -n 1)
cl=("$clang" --driver-mode=cl --target=x86_64-pc-windows-msvc /nologo /W4 /WX /GS- /O1
    /clang:-fgnuc-version=4.2.1 "/I$tree/include")
c=("/imsvc$mingw_include")
# The C++ library's folders come first: its C headers include the C library's after them.
cxx=(/std:c++17 -D__STRICT_ANSI__ -D__declspec=__declspec
     "/imsvc$libstdcxx" "/imsvc$libstdcxx/x86_64-w64-mingw32" "/imsvc$mingw_include")

echo "== the headers in MSVC mode (/W4 /WX)"
printf '#include <rvuvc.h>\n' >"$dir/rvuvc_h.c"
# Sources are named with /Tc and /Tp: the cl driver reads a bare absolute path as an option.
"${cl[@]}" "${c[@]}" /c /Tc"$dir/rvuvc_h.c" /Fo"$dir/rvuvc_h_c.obj"
"${cl[@]}" "${cxx[@]}" /c /Tp"$dir/rvuvc_h.c" /Fo"$dir/rvuvc_h_cpp.obj"
"${cl[@]}" "${cxx[@]}" /EHsc /c /Tp"$tree/examples/host_cpp.cpp" /Fo"$dir/host_cpp.obj"
echo "rvuvc.h (C, C++) and examples/host_cpp.cpp with rvuvc.hpp (C++17): no warning"

echo "== host_msvc.c: MSVC ABI, lld-link, lib/rvuvc.lib, no C runtime"
for def in "$here"/msvc/*.def; do
  "$dlltool" -m i386:x86-64 -d "$def" -l "$dir/$(basename "$def" .def).lib"
done
"${cl[@]}" "${c[@]}" /c /Tc"$here/msvc/host_msvc.c" /Fo"$dir/host_msvc.obj"
"$lld_link" /nologo /nodefaultlib /entry:host_entry /subsystem:console /out:"$dir/host_msvc.exe" \
  "$dir/host_msvc.obj" "$tree/lib/rvuvc.lib" "$dir/kernel32.lib" "$dir/ole32.lib"

# Only the system's DLLs and rvuvc.dll: no runtime of any compiler's.
dlls=$("$objdump" -p "$dir/host_msvc.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
if [ "$dlls" != "kernel32.dll ole32.dll rvuvc.dll " ]; then
  echo "host_msvc.exe imports from: $dlls(expected kernel32.dll ole32.dll rvuvc.dll)"
  exit 1
fi
echo "host_msvc.exe imports from: $dlls"

exec "$here/run_on_sim.sh" "$emulator" "$tree" "$dir/host_msvc.exe" "$dir/run" d1570030

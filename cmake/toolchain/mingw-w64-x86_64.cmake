# Cross toolchain for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64),
# threads through winpthread (the "-posix" variant), so std::thread works. Shipped in the
# distribution for host projects; the project's own build adds its Wine launcher on top.
#
#   cmake -S host -B build -DCMAKE_TOOLCHAIN_FILE=<tree>/cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<tree>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RVUVC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${RVUVC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RVUVC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${RVUVC_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL      ${RVUVC_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP      ${RVUVC_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${RVUVC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are looked for both inside the mingw root and as given: an unpacked rvuvc tree
# lives anywhere, and the ONLY mode many mingw toolchain files set would re-root
# CMAKE_PREFIX_PATH under /usr/x86_64-w64-mingw32 and never find it.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Cross toolchain: 64-bit Windows with mingw-w64, threads through winpthread (the
# "-posix" variant), so std::thread works in tests and tools.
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

# Every Windows program the build makes (tests, tools, custom commands) runs under Wine
# in a prefix that belongs to this build tree.
# The launcher itself is written into the build tree by the top-level CMakeLists.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# The project's cross toolchain: the one the distribution ships, plus the launcher that
# runs every Windows program the build makes (tests, tools, custom commands) under Wine
# in a prefix that belongs to this build tree.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain/mingw-w64-x86_64.cmake)

# The launcher itself is written into the build tree by the top-level CMakeLists.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# The distribution a Windows host developer installs and links against:
#
#   bin/rvuvc.dll  bin/rvcap.exe  bin/rvtrace.exe
#   bin/sim/       the simulator variant of rvuvc.dll, rvsim.dll, rvcap.exe, readers/,
#                  simulator.md (the simulator's user documentation)
#   include/       rvuvc.h, rvuvc.hpp (the C++ layer), rvsim.h
#   lib/           librvuvc.dll.a (mingw), rvuvc.lib (MSVC), librvsim.dll.a
#   lib/cmake/rvuvc/  the CMake package: find_package(rvuvc) gives rvuvc::rvuvc
#   examples/      the C and C++ hosts the consumer test builds against this very tree
#   cmake/         the mingw-w64 toolchain file host projects cross-build with
#   doc/           the API reference, HTML (doc/index.html)
#
#   cmake --install build --prefix DIR         lays the tree out in DIR
#   cmake --build build --target dist          writes build/rvuvc-<version>-win64.zip
#
# Programs of other areas are installed when their targets exist, so this file never has
# to know in which order they arrive.

include(CMakePackageConfigHelpers)

# A cross build has no sensible Windows default prefix on the build machine.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install CACHE PATH "Install prefix" FORCE)
endif()

set(RVUVC_DIST_NAME rvuvc-${PROJECT_VERSION}-win64)

# The product.
install(TARGETS rvuvc RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/include/rvuvc.h ${PROJECT_SOURCE_DIR}/include/rvuvc.hpp DESTINATION include)

# An import library in the format MSVC's linker reads, made from the same .def file the
# DLL is linked with, so it names exactly the DLL's exports.
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "CMAKE_DLLTOOL is not set: the toolchain file names the dlltool that "
          "makes rvuvc.lib")
endif()
# dlltool names the members after the output path: made in its own folder, the library
# carries no path of the build machine.
set(RVUVC_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/bin/lib/rvuvc.lib)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/lib)
add_custom_command(OUTPUT ${RVUVC_MSVC_IMPLIB}
  COMMAND ${CMAKE_DLLTOOL} --machine i386:x86-64 --dllname rvuvc.dll
          --input-def ${PROJECT_SOURCE_DIR}/src/api/rvuvc.def --output-lib rvuvc.lib
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin/lib
  DEPENDS ${PROJECT_SOURCE_DIR}/src/api/rvuvc.def
  COMMENT "Generating the MSVC import library rvuvc.lib"
  VERBATIM)
add_custom_target(rvuvc_msvc_implib ALL DEPENDS ${RVUVC_MSVC_IMPLIB})
install(FILES ${RVUVC_MSVC_IMPLIB} DESTINATION lib)

# The simulator: a folder a host loads rvuvc.dll from instead of bin/. Its import library
# would be the product's twin (same name, same exports), so only the DLLs are installed.
install(TARGETS rvuvc_sim RUNTIME DESTINATION bin/sim)
install(TARGETS rvsim RUNTIME DESTINATION bin/sim ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/sim/include/rvsim.h DESTINATION include)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/readers/ DESTINATION bin/sim/readers OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/sim/simulator.md DESTINATION bin/sim)

# Host programs. rvcap links rvuvc.dll by import, so its copy in bin/sim/ drives the
# simulated readers.
if(TARGET rvcap)
  install(TARGETS rvcap RUNTIME DESTINATION bin)
  install(TARGETS rvcap RUNTIME DESTINATION bin/sim)
endif()
if(TARGET rvtrace)
  install(TARGETS rvtrace RUNTIME DESTINATION bin)
endif()

# The CMake package, relocatable: it finds the tree from its own location.
set(RVUVC_PACKAGE_DIR lib/cmake/rvuvc)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/rvuvcConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/rvuvcConfig.cmake
              ${CMAKE_BINARY_DIR}/package/rvuvcConfigVersion.cmake
        DESTINATION ${RVUVC_PACKAGE_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# The API reference the docs target builds from the headers (doc/index.html).
install(DIRECTORY ${CMAKE_BINARY_DIR}/doc/html/ DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/toolchain/mingw-w64-x86_64.cmake DESTINATION cmake)
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/host.c
              ${PROJECT_SOURCE_DIR}/examples/host_cpp.cpp
        DESTINATION examples)

# The release archive: the installed tree under one top folder named like the archive.
# Its binaries are stripped: the DWARF of a mingw build serves no Windows debugger and
# would make up four fifths of each DLL.
set(RVUVC_DIST_STAGE ${CMAKE_BINARY_DIR}/dist-stage)
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${RVUVC_DIST_STAGE} ${CMAKE_BINARY_DIR}/${RVUVC_DIST_NAME}.zip
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --config $<CONFIG> --strip
          --prefix ${RVUVC_DIST_STAGE}/${RVUVC_DIST_NAME}
  COMMAND ${CMAKE_COMMAND} -E chdir ${RVUVC_DIST_STAGE}
          ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${RVUVC_DIST_NAME}.zip --format=zip
          ${RVUVC_DIST_NAME}
  COMMAND ${CMAKE_COMMAND} -E echo "Wrote ${CMAKE_BINARY_DIR}/${RVUVC_DIST_NAME}.zip"
  VERBATIM)
# Everything `cmake --install` puts in the tree; the README's main-job command builds it.
add_custom_target(distribution)
add_dependencies(distribution rvuvc rvuvc_sim rvsim rvuvc_msvc_implib docs)
foreach(program rvcap rvtrace)
  if(TARGET ${program})
    add_dependencies(distribution ${program})
  endif()
endforeach()
add_dependencies(dist distribution)

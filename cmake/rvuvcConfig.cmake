# CMake package of an installed rvuvc tree.
#
#   find_package(rvuvc 1.0 REQUIRED)
#   target_link_libraries(host PRIVATE rvuvc::rvuvc)
#
# rvuvc::rvuvc   rvuvc.dll with its import library (rvuvc.lib for MSVC, librvuvc.dll.a
#                for mingw) and include/ for rvuvc.h and rvuvc.hpp
# rvuvc::cpp     rvuvc::rvuvc for a C++ host of rvuvc.hpp: asks for C++17 or later
# rvuvc::rvsim   the simulated machine's control API (rvsim.h), mingw hosts only
# rvuvc_SIM_DIR  the folder with the simulator variant of rvuvc.dll: a host started from
#                there, or one that loads rvuvc.dll from there, drives simulated readers
#
# The tree is found from this file's own location, so an unpacked archive works wherever
# it lies.

get_filename_component(_rvuvc_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(MSVC)
  set(_rvuvc_implib "${_rvuvc_prefix}/lib/rvuvc.lib")
else()
  set(_rvuvc_implib "${_rvuvc_prefix}/lib/librvuvc.dll.a")
endif()

set(_rvuvc_missing "")
foreach(_rvuvc_file "${_rvuvc_prefix}/bin/rvuvc.dll" "${_rvuvc_implib}"
                    "${_rvuvc_prefix}/include/rvuvc.h" "${_rvuvc_prefix}/include/rvuvc.hpp")
  if(NOT EXISTS "${_rvuvc_file}")
    list(APPEND _rvuvc_missing "${_rvuvc_file}")
  endif()
endforeach()

if(_rvuvc_missing)
  set(rvuvc_FOUND FALSE)
  set(rvuvc_NOT_FOUND_MESSAGE "the rvuvc tree at ${_rvuvc_prefix} lacks: ${_rvuvc_missing}")
else()
  if(NOT TARGET rvuvc::rvuvc)
    add_library(rvuvc::rvuvc SHARED IMPORTED)
    set_target_properties(rvuvc::rvuvc PROPERTIES
      IMPORTED_LOCATION "${_rvuvc_prefix}/bin/rvuvc.dll"
      IMPORTED_IMPLIB "${_rvuvc_implib}"
      INTERFACE_INCLUDE_DIRECTORIES "${_rvuvc_prefix}/include")
  endif()
  if(NOT TARGET rvuvc::cpp)
    add_library(rvuvc::cpp INTERFACE IMPORTED)
    set_target_properties(rvuvc::cpp PROPERTIES
      INTERFACE_LINK_LIBRARIES rvuvc::rvuvc
      INTERFACE_COMPILE_FEATURES cxx_std_17)
  endif()
  if(NOT MSVC AND NOT TARGET rvuvc::rvsim AND EXISTS "${_rvuvc_prefix}/lib/librvsim.dll.a")
    add_library(rvuvc::rvsim SHARED IMPORTED)
    set_target_properties(rvuvc::rvsim PROPERTIES
      IMPORTED_LOCATION "${_rvuvc_prefix}/bin/sim/rvsim.dll"
      IMPORTED_IMPLIB "${_rvuvc_prefix}/lib/librvsim.dll.a"
      INTERFACE_INCLUDE_DIRECTORIES "${_rvuvc_prefix}/include")
  endif()
  set(rvuvc_SIM_DIR "${_rvuvc_prefix}/bin/sim")
endif()

unset(_rvuvc_file)
unset(_rvuvc_missing)
unset(_rvuvc_implib)
unset(_rvuvc_prefix)

# The Clang lane: every source of the library is compiled a second time, by Clang for the
# same mingw-w64 target with the same headers, only to run its thread-safety analysis
# (common/thread_safety.h). A finding fails the build, and so the test command.
find_program(RVUVC_CLANGXX NAMES clang++ clang++-14 DOC "Clang for the thread-safety lane")
if(NOT RVUVC_CLANGXX)
  message(FATAL_ERROR "clang++ is needed for the thread-safety lane: run scripts/setup.sh")
endif()

# Clang does not find the C++ library of Debian's posix-threading cross compiler by
# itself: it is given the cross compiler's own C++ include folders.
set(rvuvc_clang_cxx_includes "")
foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  if(dir MATCHES "/include/c\\+\\+")
    list(APPEND rvuvc_clang_cxx_includes -isystem ${dir})
  endif()
endforeach()
get_directory_property(rvuvc_clang_directory_defines DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_DEFINITIONS)
list(TRANSFORM rvuvc_clang_directory_defines PREPEND -D)

add_custom_target(rvuvc_thread_safety ALL)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/thread_safety)

# Checks the C++ sources of target; a stamp per source keeps the lane incremental.
function(rvuvc_check_thread_safety target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  set(stamps "")
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${path})
    string(MAKE_C_IDENTIFIER ${name} stamp_name)
    set(stamp ${CMAKE_BINARY_DIR}/thread_safety/${stamp_name}.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${RVUVC_CLANGXX} --target=x86_64-w64-mingw32 -std=c++20 -fsyntax-only
              -Wthread-safety -Werror=thread-safety ${rvuvc_clang_cxx_includes}
              ${rvuvc_clang_directory_defines}
              "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
              "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
              -MD -MF ${stamp}.d -MT ${stamp} ${path}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${path}
      DEPFILE ${stamp}.d
      COMMENT "Thread-safety analysis of ${name}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target}_thread_safety DEPENDS ${stamps})
  add_dependencies(rvuvc_thread_safety ${target}_thread_safety)
endfunction()

# Build settings shared by the library, the simulator and the tools.
set(RVUVC_MAKER_VID "0x1ACE" CACHE STRING
    "USB vendor ID of the reader maker; also the library's own HRESULT facility")

math(EXPR rvuvc_vid_value "${RVUVC_MAKER_VID}")
if(rvuvc_vid_value LESS 0 OR rvuvc_vid_value GREATER 8191)
  message(FATAL_ERROR "RVUVC_MAKER_VID ${RVUVC_MAKER_VID} does not fit the 13 bits of an "
          "HRESULT facility")
endif()
math(EXPR RVUVC_MAKER_VID_HEX "${rvuvc_vid_value}" OUTPUT_FORMAT HEXADECIMAL)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/rvuvc_build_settings.h @ONLY)

add_library(rvuvc_settings INTERFACE)
target_include_directories(rvuvc_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Build settings shared by the library, the simulator and the tools.
set(RVUVC_MAKER_VID "0x1ACE" CACHE STRING
    "USB vendor ID of the reader maker; also the library's own HRESULT facility")
set(RVUVC_TRACE_KEY "11689BEE115965044DF94D2903DF5517" CACHE STRING
    "Trace cipher key: 32 hex digits, the key words k0 to k3, each most significant digit first")
set(RVUVC_TRACE_IV "85A38882E336B2F8" CACHE STRING
    "Initial feedback block of the trace cipher: 16 hex digits, its 8 bytes in file order")

math(EXPR rvuvc_vid_value "${RVUVC_MAKER_VID}")
if(rvuvc_vid_value LESS 0 OR rvuvc_vid_value GREATER 8191)
  message(FATAL_ERROR "RVUVC_MAKER_VID ${RVUVC_MAKER_VID} does not fit the 13 bits of an "
          "HRESULT facility")
endif()
math(EXPR RVUVC_MAKER_VID_HEX "${rvuvc_vid_value}" OUTPUT_FORMAT HEXADECIMAL)

if(NOT RVUVC_TRACE_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "RVUVC_TRACE_KEY must be 32 hex digits")
endif()
string(LENGTH "${RVUVC_TRACE_KEY}" rvuvc_key_length)
if(NOT rvuvc_key_length EQUAL 32)
  message(FATAL_ERROR "RVUVC_TRACE_KEY must be 32 hex digits")
endif()
if(NOT RVUVC_TRACE_IV MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "RVUVC_TRACE_IV must be 16 hex digits")
endif()
string(LENGTH "${RVUVC_TRACE_IV}" rvuvc_iv_length)
if(NOT rvuvc_iv_length EQUAL 16)
  message(FATAL_ERROR "RVUVC_TRACE_IV must be 16 hex digits")
endif()

# The key must not appear in the binaries or the generated sources as such: each key word
# is stored as a word of a constant block XORed with a mask, both derived here, and the
# library XORs them back at run time.
string(SHA256 rvuvc_key_masks "rvuvc trace key masks:${RVUVC_TRACE_KEY}")
set(rvuvc_block_bytes "")
set(rvuvc_mask_words "")
foreach(word RANGE 3)
  math(EXPR offset "${word} * 8")
  string(SUBSTRING "${RVUVC_TRACE_KEY}" ${offset} 8 key_word)
  string(SUBSTRING "${rvuvc_key_masks}" ${offset} 8 mask_word)
  math(EXPR block_word "0x${key_word} ^ 0x${mask_word}")
  math(EXPR mask_hex "0x${mask_word}" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND rvuvc_mask_words "${mask_hex}u")
  # The block holds its words little-endian.
  foreach(byte RANGE 3)
    math(EXPR byte_value "(${block_word} >> (8 * ${byte})) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND rvuvc_block_bytes "${byte_value}")
  endforeach()
endforeach()
set(rvuvc_iv_bytes "")
foreach(byte RANGE 7)
  math(EXPR offset "${byte} * 2")
  string(SUBSTRING "${RVUVC_TRACE_IV}" ${offset} 2 iv_byte)
  math(EXPR iv_value "0x${iv_byte}" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND rvuvc_iv_bytes "${iv_value}")
endforeach()
list(JOIN rvuvc_block_bytes ", " RVUVC_TRACE_KEY_BLOCK_INIT)
list(JOIN rvuvc_mask_words ", " RVUVC_TRACE_KEY_MASKS_INIT)
list(JOIN rvuvc_iv_bytes ", " RVUVC_TRACE_IV_INIT)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/rvuvc_build_settings.h @ONLY)

add_library(rvuvc_settings INTERFACE)
target_include_directories(rvuvc_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
# Every build but the shipped Release checks the lock order on each acquisition.
target_compile_definitions(rvuvc_settings INTERFACE $<$<NOT:$<CONFIG:Release>>:RVUVC_LOCK_ORDER_CHECK>)

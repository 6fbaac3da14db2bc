# libdeflate's inflating half, built from its source tree (FBXBAKE_LIBDEFLATE_SOURCE_DIR, as
# `apt-get source libdeflate` unpacks it) into a static library: what the reader links.
set(_libdeflate "${FBXBAKE_LIBDEFLATE_SOURCE_DIR}")
if(NOT EXISTS "${_libdeflate}/libdeflate.h" OR NOT EXISTS "${_libdeflate}/lib/zlib_decompress.c")
  message(FATAL_ERROR "FBXBAKE_LIBDEFLATE_SOURCE_DIR=${_libdeflate} holds no libdeflate sources")
endif()
add_library(libdeflate_inflate STATIC
  ${_libdeflate}/lib/adler32.c
  ${_libdeflate}/lib/deflate_decompress.c
  ${_libdeflate}/lib/utils.c
  ${_libdeflate}/lib/zlib_decompress.c
  ${_libdeflate}/lib/x86/cpu_features.c)
target_include_directories(libdeflate_inflate PUBLIC ${_libdeflate})
set_target_properties(libdeflate_inflate PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
target_compile_options(libdeflate_inflate PRIVATE -O2)
add_library(libdeflate::libdeflate ALIAS libdeflate_inflate)

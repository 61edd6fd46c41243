# -DMOWRA_SANITIZE=address|thread|undefined builds every target with that sanitizer.
# -DMOWRA_FUZZ=ON instruments every library for coverage (clang only); the
# fuzz targets themselves link libFuzzer's driver.
if(MOWRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MOWRA_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Undefined behaviour stops the run like a crash, so libFuzzer keeps the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(MOWRA_SANITIZE STREQUAL "")
  return()
endif()
if(MOWRA_SANITIZE STREQUAL "address")
  set(_san_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(MOWRA_SANITIZE STREQUAL "thread")
  set(_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(MOWRA_SANITIZE STREQUAL "undefined")
  set(_san_flags -fsanitize=undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
else()
  message(FATAL_ERROR "MOWRA_SANITIZE must be address, thread or undefined, not '${MOWRA_SANITIZE}'")
endif()
add_compile_options(${_san_flags})
add_link_options(${_san_flags})

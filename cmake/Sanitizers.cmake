# -DMOWRA_SANITIZE=address|thread|undefined builds every target with that sanitizer.
# -DMOWRA_FUZZ=ON instruments every library for coverage (clang only) under
# AddressSanitizer + UBSan; the fuzz targets themselves link libFuzzer's
# driver. With -DMOWRA_SANITIZE=address as well, one build holds both the
# suites and the fuzz targets (scripts/test builds it so, once, not twice).
# Instrumented builds compile at -O1 with line tables only (-g1), whatever
# the build type: the instrumentation, not the optimiser, is what they are
# for; it keeps the reports' frames exact, line tables are all a report
# needs, and it halves the time of the Beast-heavy files (web_bridge.cpp
# under ASan + UBSan: 118 s at -O2 -g, 63 s at -O1 -g1, one loaded core).
macro(mowra_instrumented_build_flags)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-O1 -g1)
  endif()
endmacro()

if(MOWRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MOWRA_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(NOT MOWRA_SANITIZE STREQUAL "" AND NOT MOWRA_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "MOWRA_FUZZ goes with MOWRA_SANITIZE=address or none, not '${MOWRA_SANITIZE}'")
  endif()
  mowra_instrumented_build_flags()
  # Undefined behaviour stops the run like a crash, so libFuzzer keeps the input.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  return()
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
mowra_instrumented_build_flags()
add_compile_options(${_san_flags})
add_link_options(${_san_flags})

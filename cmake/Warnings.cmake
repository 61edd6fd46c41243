include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

# Warnings for the project's own targets: mowra_warnings(target).
function(mowra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# A static library of the project: mowra_library(name source...). Its users
# include its headers from the project root ("gfx/surface.h"); it builds with
# the project's warnings.
function(mowra_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  mowra_warnings(${name})
endfunction()

# A program of the project, with its warnings: mowra_program(name source...).
function(mowra_program name)
  add_executable(${name} ${ARGN})
  mowra_warnings(${name})
endfunction()

# Suites under a label of MOWRA_THREAD_LABELS run threads against each other:
# they carry the label threads too, which the ThreadSanitizer pass runs.
# mowra_add_thread_label(VAR) adds it to the list of labels in VAR.
function(mowra_add_thread_label var)
  foreach(label IN LISTS ${var})
    if(label IN_LIST MOWRA_THREAD_LABELS)
      list(APPEND ${var} threads)
      set(${var} ${${var}} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# A GoogleTest executable registered with CTest: mowra_test(name SOURCES... LIBS...).
function(mowra_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  mowra_add_thread_label(T_LABELS)
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  mowra_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  mowra_label_programs(${name} ${T_LABELS})
  mowra_discovered_test_properties(${name}_TESTS "${T_LABELS}")
endfunction()

# Properties of the tests gtest_discover_tests finds (in the list variable
# LIST of its TEST_LIST): the labels, the COST of the longest and the
# PROCESSORS of those that need a rate of work (cmake/TestCosts.cmake).
# They go on after discovery: through
# gtest_discover_tests' PROPERTIES a list of labels is flattened and only the
# first one survives.
function(mowra_discovered_test_properties list labels)
  set(content "if(${list})\n  set_tests_properties(\${${list}} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  string(APPEND content "foreach(entry IN ITEMS ${MOWRA_TEST_COSTS})\n"
    "  string(REPLACE \"=\" \";\" entry \"\${entry}\")\n"
    "  list(GET entry 0 test)\n  list(GET entry 1 cost)\n"
    "  list(FIND ${list} \"\${test}\" at)\n"
    "  if(NOT at EQUAL -1)\n    set_tests_properties(\"\${test}\" PROPERTIES COST \${cost})\n  endif()\nendforeach()\n")
  # By the start of the name: a parameterised test's name goes on with its parameter.
  string(APPEND content "foreach(entry IN ITEMS ${MOWRA_TEST_PROCESSORS})\n"
    "  string(REPLACE \"=\" \";\" entry \"\${entry}\")\n"
    "  list(GET entry 0 test)\n  list(GET entry 1 slots)\n"
    "  foreach(name IN LISTS ${list})\n"
    "    string(FIND \"\${name}\" \"\${test}\" at)\n"
    "    if(at EQUAL 0)\n      set_tests_properties(\"\${name}\" PROPERTIES PROCESSORS \${slots})\n    endif()\n"
    "  endforeach()\nendforeach()\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${list}_properties.cmake)
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Each label of a test program or fuzz target names an aggregate target,
# tests_<label>, that builds every program carrying it, so a pass that picks
# its tests by label builds exactly what the label runs (scripts/test).
function(mowra_label_programs target)
  foreach(label IN LISTS ARGN)
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${target})
  endforeach()
endfunction()

# A libFuzzer target: mowra_fuzzer(name SOURCES... LIBS... CORPUS folder)
# builds bin/fuzz_<name> and registers it as the CTest test fuzz_<name>
# (label fuzz): every seed in CORPUS once, then a random search from them for
# MOWRA_FUZZ_SECONDS (cmake/RunFuzzer.cmake).
set(MOWRA_FUZZ_SECONDS 5 CACHE STRING "Seconds of random search in each fuzz test")
set(MOWRA_FUZZ_RSS_MB 2048 CACHE STRING "Memory a fuzz test may take (libFuzzer's -rss_limit_mb)")
function(mowra_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS OR NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
    message(FATAL_ERROR "mowra_fuzzer(${name}): CORPUS must name its seed folder")
  endif()
  add_executable(fuzz_${name} ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  add_test(NAME fuzz_${name}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:fuzz_${name}> -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}.run -DSECONDS=${MOWRA_FUZZ_SECONDS}
            -DRSS_MB=${MOWRA_FUZZ_RSS_MB} -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  math(EXPR timeout "${MOWRA_FUZZ_SECONDS} * 2 + 120")
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
  mowra_label_programs(fuzz_${name} fuzz)
endfunction()

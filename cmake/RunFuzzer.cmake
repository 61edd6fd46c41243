# One fuzz target as a test (mowra_fuzzer): every seed once, each by name, so
# a seed that fails is named; then a random search from the seeds for SECONDS.
# What the search finds goes to a scratch corpus under WORK, never into the
# committed seeds; an input that fails is kept there too, under artifacts/.
#   cmake -DFUZZER=program -DSEEDS=folder -DWORK=folder -DSECONDS=n -DRSS_MB=n -P RunFuzzer.cmake
foreach(var FUZZER SEEDS WORK SECONDS RSS_MB)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunFuzzer.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
set(limits -rss_limit_mb=${RSS_MB} -timeout=60 -artifact_prefix=${WORK}/artifacts/)

file(GLOB_RECURSE seeds LIST_DIRECTORIES false ${SEEDS}/*)
list(LENGTH seeds count)
if(count EQUAL 0)
  message(FATAL_ERROR "no seeds in ${SEEDS}")
endif()
list(SORT seeds)
execute_process(COMMAND ${FUZZER} ${limits} ${seeds} RESULT_VARIABLE replay)
if(NOT replay EQUAL 0)
  message(FATAL_ERROR "a seed of ${SEEDS} fails (status ${replay}); the input is in ${WORK}/artifacts")
endif()
message(STATUS "${count} seeds pass; searching for ${SECONDS} s")

execute_process(COMMAND ${FUZZER} ${limits} -max_total_time=${SECONDS} -print_final_stats=1
                        ${WORK}/corpus ${SEEDS}
                RESULT_VARIABLE search)
if(NOT search EQUAL 0)
  file(GLOB found ${WORK}/artifacts/*)
  message(FATAL_ERROR "the search found a failing input (status ${search}): ${found}\n"
                      "run it again: ${FUZZER} ${found}")
endif()

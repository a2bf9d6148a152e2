# SPDX-License-Identifier: Apache-2.0
# Runs the generators of tools/ (the sample maker too) into OUT_DIR and compares what they
# write with the committed files, so that a generator and its output never
# drift apart. Called by CTest:
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DOUT_DIR=... -P generated_files.cmake
# Under the tests' base environment the run's own scratch directory, so that
# runs at once do not share one.
if(DEFINED ENV{QL_TEST_SCRATCH})
  set(OUT_DIR "$ENV{QL_TEST_SCRATCH}/generated")
endif()
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})

function(run_generator)
  execute_process(COMMAND ${PYTHON} ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "generator failed (${result}): ${ARGN}")
  endif()
endfunction()

run_generator(tools/gen_catalogue.py ${OUT_DIR}/msg.h ${OUT_DIR}/catalogue.cpp)
run_generator(tools/gen_ctlkey_texts.py ${OUT_DIR}/texts.h ${OUT_DIR}/texts.cpp)
run_generator(tools/gen_codesets.py --out ${OUT_DIR}/codeset_tables.cpp --unicode-out ${OUT_DIR}/unicode_tables.cpp
              --dumps ${OUT_DIR}/codesets)
run_generator(tools/make_samples.py ${OUT_DIR}/samples)

# Generated file -> committed file.
set(pairs
  msg.h lexvan/msg.h
  catalogue.cpp lexvan/catalogue.cpp
  texts.h ctlkey/texts.h
  texts.cpp ctlkey/texts.cpp
  codeset_tables.cpp codesets/codeset_tables.cpp
  unicode_tables.cpp codesets/unicode_tables.cpp)
file(GLOB dumps RELATIVE ${OUT_DIR}/codesets ${OUT_DIR}/codesets/*)
file(GLOB committed_dumps RELATIVE ${SOURCE_DIR}/tests/data/codesets ${SOURCE_DIR}/tests/data/codesets/*)
if(NOT dumps STREQUAL committed_dumps)
  message(FATAL_ERROR "tests/data/codesets holds ${committed_dumps}; the generator writes ${dumps}")
endif()
foreach(dump IN LISTS dumps)
  list(APPEND pairs codesets/${dump} tests/data/codesets/${dump})
endforeach()
file(GLOB samples RELATIVE ${OUT_DIR}/samples ${OUT_DIR}/samples/*)
file(GLOB committed_samples RELATIVE ${SOURCE_DIR}/samples ${SOURCE_DIR}/samples/*)
if(NOT samples STREQUAL committed_samples)
  message(FATAL_ERROR "samples/ holds ${committed_samples}; the sample maker writes ${samples}")
endif()
foreach(sample IN LISTS samples)
  list(APPEND pairs samples/${sample} samples/${sample})
endforeach()

set(stale "")
list(LENGTH pairs n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET pairs ${i} generated)
  list(GET pairs ${j} committed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/${generated} ${SOURCE_DIR}/${committed}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale ${committed})
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "not what the generators write (regenerate with the command in each file's header, for samples/ in tools/make_samples.py): ${stale}")
endif()

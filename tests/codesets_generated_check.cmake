# The committed code-set tables and dumps are what tools/gen_codesets.py
# makes now: generated into a scratch directory and compared file by file.
#
#     cmake -DSOURCE_DIR=<root> -DWORK_DIR=<dir> -DPYTHON=<python3> -P tests/codesets_generated_check.cmake
#
# Ends with status 77 (skipped) without Python.
if(NOT PYTHON OR NOT EXISTS "${PYTHON}")
  message("codesets_generated_check: python3 not found; skipped")
  cmake_language(EXIT 77)
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/dumps")
execute_process(
  COMMAND "${PYTHON}" "${SOURCE_DIR}/tools/gen_codesets.py" --out "${WORK_DIR}/codeset_tables.cpp"
          --dumps "${WORK_DIR}/dumps" --unicode-out "${WORK_DIR}/unicode_tables.cpp"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "codesets_generated_check: tools/gen_codesets.py ended with ${status}")
endif()
set(stale "")
foreach(pair "codeset_tables.cpp;codesets/codeset_tables.cpp" "unicode_tables.cpp;codesets/unicode_tables.cpp"
             "dumps/big5.txt;tests/data/codesets/big5.txt" "dumps/ksx1001.txt;tests/data/codesets/ksx1001.txt"
             "dumps/gb2312.txt;tests/data/codesets/gb2312.txt" "dumps/oneway.txt;tests/data/codesets/oneway.txt")
  list(GET pair 0 made)
  list(GET pair 1 committed)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/${made}" "${SOURCE_DIR}/${committed}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale "${committed}")
  endif()
endforeach()
if(stale)
  list(JOIN stale " " text)
  message(FATAL_ERROR "codesets_generated_check: not what the generator makes now (regenerate): ${text}")
endif()
message(STATUS "codesets_generated_check: the committed tables and dumps are current")

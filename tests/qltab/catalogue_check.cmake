# SPDX-License-Identifier: Apache-2.0
# po/qltab.pot holds exactly the messages of qltab's sources, and every
# po/LANG.po translates each of them.
#
#     cmake -DSOURCE_DIR=<root> -DWORK_DIR=<dir> -DXGETTEXT=<xgettext> -DMSGCMP=<msgcmp>
#           -DLANGUAGES=<lang;...> -P tests/qltab/catalogue_check.cmake
#
# Ends with status 77 (skipped) without xgettext or msgcmp.
if(NOT EXISTS "${XGETTEXT}" OR NOT EXISTS "${MSGCMP}")
  message("catalogue_check: xgettext or msgcmp not found (gettext); skipped")
  cmake_language(EXIT 77)
endif()
# Under the tests' base environment the run's own scratch directory, so that
# runs at once do not share one.
if(DEFINED ENV{QL_TEST_SCRATCH})
  set(WORK_DIR "$ENV{QL_TEST_SCRATCH}/catalogues")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/qltab/*.h" "${SOURCE_DIR}/qltab/*.cpp")
list(SORT sources)
execute_process(COMMAND "${XGETTEXT}" --from-code=UTF-8 -k_ -kN_ -kTr --add-comments -o "${WORK_DIR}/made.pot" ${sources}
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "catalogue_check: xgettext ended with ${status}")
endif()
set(pot "${SOURCE_DIR}/po/qltab.pot")
set(failed "")
# The same messages both ways (msgcmp: every msgid of the second is in the first).
foreach(pair "${WORK_DIR}/made.pot;${pot}" "${pot};${WORK_DIR}/made.pot")
  list(GET pair 0 def)
  list(GET pair 1 ref)
  execute_process(COMMAND "${MSGCMP}" --use-untranslated "${def}" "${ref}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND failed "po/qltab.pot is not current (regenerate it, see po/CMakeLists.txt)")
  endif()
endforeach()
foreach(lang IN LISTS LANGUAGES)
  execute_process(COMMAND "${MSGCMP}" "${SOURCE_DIR}/po/${lang}.po" "${pot}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND failed "po/${lang}.po does not translate every message of po/qltab.pot")
  endif()
endforeach()
if(failed)
  list(REMOVE_DUPLICATES failed)
  list(JOIN failed "\n  " text)
  message(FATAL_ERROR "catalogue_check:\n  ${text}")
endif()
message(STATUS "catalogue_check: po/qltab.pot is current and translated into ${LANGUAGES}")

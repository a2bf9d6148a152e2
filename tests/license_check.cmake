# SPDX-License-Identifier: Apache-2.0
# Every source file carries an SPDX-License-Identifier line; the golden
# screens, the fixtures, the fuzz corpus and the samples carry none.
#
#     cmake -DSOURCE_DIR=<root> -P tests/license_check.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "license_check: SOURCE_DIR is not set")
endif()
set(mark "SPDX-License-Identifier: Apache-2.0")

set(sources "")
foreach(dir bench codesets ctlkey fuzz keytable lexvan machine man packaging pc po qltab quilan resident table terminal
            tests tools cmake)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.h"
       "${SOURCE_DIR}/${dir}/*.py" "${SOURCE_DIR}/${dir}/*.sh" "${SOURCE_DIR}/${dir}/*.cmake"
       "${SOURCE_DIR}/${dir}/CMakeLists.txt" "${SOURCE_DIR}/${dir}/*.1" "${SOURCE_DIR}/${dir}/*.po")
  list(APPEND sources ${found})
endforeach()
list(APPEND sources "${SOURCE_DIR}/CMakeLists.txt")
list(FILTER sources EXCLUDE REGEX "/(tests/golden|tests/data|fuzz/corpus)/")

set(failed "")
foreach(file ${sources})
  file(STRINGS "${file}" lines LIMIT_COUNT 5 REGEX "SPDX-License-Identifier")
  if(NOT lines MATCHES "${mark}")
    list(APPEND failed "no SPDX line: ${file}")
  endif()
endforeach()

foreach(dir tests/golden tests/data fuzz/corpus samples)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${SOURCE_DIR}/${dir}/*")
  foreach(file ${found})
    file(STRINGS "${file}" lines REGEX "SPDX-License-Identifier")
    if(lines)
      list(APPEND failed "an SPDX line in a golden file or fixture: ${file}")
    endif()
  endforeach()
endforeach()

if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()

# SPDX-License-Identifier: Apache-2.0
# The link rule of the layers over the built libraries: no symbol that
# LIBRARY leaves undefined is defined by one of the FORBIDDEN libraries (a
# list separated by "|"), however the code came to use it (an include, a
# relative include, a declaration of its own).
#
#     cmake -DNM=<nm> -DLIBRARY=<lib.a> -DFORBIDDEN="<a.a>|<b.a>" -P tests/layers_symbols.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT NM OR NOT LIBRARY OR NOT FORBIDDEN)
  message(FATAL_ERROR "layers_symbols: NM, LIBRARY and FORBIDDEN are needed")
endif()

function(symbols out library options pattern)
  execute_process(COMMAND ${NM} ${options} -P "${library}" OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "layers_symbols: ${NM} failed on ${library}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

symbols(undefined "${LIBRARY}" "--undefined-only" "^([^ ]+) U")
list(REMOVE_DUPLICATES undefined)
string(REPLACE "|" ";" forbidden "${FORBIDDEN}")
set(offences "")
foreach(other IN LISTS forbidden)
  # Strong definitions only: an inline function or a template is defined
  # weakly by every user.
  symbols(defined "${other}" "--defined-only;--extern-only" "^([^ ]+) [TDBRSGC] ")
  foreach(symbol IN LISTS undefined)
    if(symbol IN_LIST defined)
      get_filename_component(other_name "${other}" NAME)
      list(APPEND offences "${symbol} (${other_name})")
    endif()
  endforeach()
endforeach()
get_filename_component(name "${LIBRARY}" NAME)
if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "layers_symbols: ${name} uses what it may not link:\n  ${text}")
endif()
message(STATUS "layers_symbols: ${name} uses none of ${FORBIDDEN}")

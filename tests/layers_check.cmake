# SPDX-License-Identifier: Apache-2.0
# The include rule of the layers, over the sources: every #include of a
# project folder's sources (its subfolders too) that reaches a project
# folder, by its name or through "." and "..", names a folder its library
# may use. The mains of the
# programs (and the tools) are the only program code that reaches the
# emulator (quilan/); resident/ uses the machine alone.
#
#     cmake -DSOURCE_DIR=<root> -P tests/layers_check.cmake
#
# Ends with an error that lists every offending line.

# The graph: uses_<folder>, uses_main, folders.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/LayersGraph.cmake)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layers_check: SOURCE_DIR not given")
endif()

# The folder an include line reaches, or "" for none of the project's. A
# quoted name is looked up beside the including file first, then (as every
# include name is) under the include roots, which expose the folders by
# their names: both are checked, with "." and ".." resolved, so
# "../quilan/x.h" or "lexvan/../quilan/x.h" reach quilan/ as "quilan/x.h"
# does.
function(reached_folders out relative_dir kind name)
  set(reached "")
  set(candidates "${name}")
  if(kind STREQUAL "\"")
    list(APPEND candidates "${relative_dir}/${name}")
  endif()
  foreach(candidate IN LISTS candidates)
    cmake_path(SET path NORMALIZE "${candidate}")
    if(path MATCHES "^([^/]+)/." AND NOT CMAKE_MATCH_1 STREQUAL "..")
      list(APPEND reached "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${reached}" PARENT_SCOPE)
endfunction()

set(offences "")
set(checked 0)
foreach(folder IN LISTS folders)
  set(patterns "")
  foreach(extension c cc cpp cxx h hh hpp hxx inc ipp tcc)
    list(APPEND patterns "${SOURCE_DIR}/${folder}/*.${extension}")
  endforeach()
  file(GLOB_RECURSE sources ${patterns})
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
    get_filename_component(relative_dir "${relative}" DIRECTORY)
    set(allowed ${folder} ${uses_${folder}})
    if(relative STREQUAL "lexvan/main.cpp" OR relative STREQUAL "ctlkey/main.cpp")
      set(allowed ${folder} ${uses_main})
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      reached_folders(reached "${relative_dir}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
      foreach(used IN LISTS reached)
        list(FIND folders "${used}" project_folder)
        list(FIND allowed "${used}" permitted)
        if(project_folder GREATER_EQUAL 0 AND permitted LESS 0)
          string(STRIP "${line}" line)
          list(JOIN allowed " " allowed_text)
          list(APPEND offences "${relative}: ${line} (may use: ${allowed_text})")
          break()
        endif()
      endforeach()
    endforeach()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "layers_check: includes against the layers:\n  ${text}")
endif()
message(STATUS "layers_check: ${checked} files follow the layers")

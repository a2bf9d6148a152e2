# SPDX-License-Identifier: Apache-2.0
# The include rule of the layers, over the sources:
# - every #include of a folder's sources (its subfolders too) that reaches a
#   project folder, by its name or through "." and "..", names a folder it
#   may use (cmake/LayersGraph.cmake). The mains of the programs and the
#   tools are the only program code that reaches the emulator (quilan/);
#   resident/ uses the machine, the host and the call protocol alone;
# - every folder that holds sources is in the graph (checked_folders);
# - no include cycle between the files of one folder: a file (its header and
#   its source together, the path without extension) never reaches itself
#   through the includes of its own folder, but for the cycles listed as
#   pending.
#
#     cmake -DSOURCE_DIR=<root> -P tests/layers_check.cmake
#
# Ends with an error that lists every offending line and cycle.

cmake_minimum_required(VERSION 3.20) # the policies of the build (IN_LIST)

# The graph: uses_<folder>, uses_main, folders, checked_folders.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/LayersGraph.cmake)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layers_check: SOURCE_DIR not given")
endif()

set(extensions c cc cpp cxx h hh hpp hxx inc ipp tcc)

# The paths (normalised, relative to the root) an include line may reach. A
# quoted name is looked up beside the including file first, then (as every
# include name is) under the include roots, which expose the folders by
# their names: both are checked, with "." and ".." resolved, so
# "../quilan/x.h" or "lexvan/../quilan/x.h" reach quilan/ as "quilan/x.h"
# does.
function(reached_paths out relative_dir kind name)
  set(reached "")
  set(candidates "${name}")
  if(kind STREQUAL "\"")
    list(APPEND candidates "${relative_dir}/${name}")
  endif()
  foreach(candidate IN LISTS candidates)
    cmake_path(SET path NORMALIZE "${candidate}")
    if(path MATCHES "^([^/]+)/." AND NOT CMAKE_MATCH_1 STREQUAL "..")
      list(APPEND reached "${path}")
    endif()
  endforeach()
  set(${out} "${reached}" PARENT_SCOPE)
endfunction()

# A file's node in the include graph: its path without the extension.
function(node_of out path)
  string(REGEX REPLACE "\\.[^./]*$" "" node "${path}")
  string(MAKE_C_IDENTIFIER "${node}" id)
  set(${out} "${node}" PARENT_SCOPE)
  set(${out}_id "${id}" PARENT_SCOPE)
endfunction()

set(offences "")
set(checked 0)

# Sources in a folder the graph does not name (a build tree is none of the
# project's).
file(GLOB top_entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(SORT top_entries)
foreach(entry IN LISTS top_entries)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${entry}" OR entry MATCHES "^\\." OR EXISTS "${SOURCE_DIR}/${entry}/CMakeCache.txt"
     OR entry IN_LIST checked_folders)
    continue()
  endif()
  set(patterns "")
  foreach(extension IN LISTS extensions)
    list(APPEND patterns "${SOURCE_DIR}/${entry}/*.${extension}")
  endforeach()
  file(GLOB_RECURSE strays ${patterns})
  if(strays)
    list(GET strays 0 first)
    file(RELATIVE_PATH first "${SOURCE_DIR}" "${first}")
    list(APPEND offences "${entry}/: sources in a folder the layers' graph does not name (${first})")
  endif()
endforeach()

foreach(folder IN LISTS checked_folders)
  set(patterns "")
  foreach(extension IN LISTS extensions)
    list(APPEND patterns "${SOURCE_DIR}/${folder}/*.${extension}")
  endforeach()
  file(GLOB_RECURSE sources ${patterns})
  list(SORT sources)
  set(nodes "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
    get_filename_component(relative_dir "${relative}" DIRECTORY)
    node_of(node "${relative}")
    list(APPEND nodes "${node}")
    set(allowed ${folder} ${uses_${folder}})
    if(relative STREQUAL "lexvan/main.cpp" OR relative STREQUAL "ctlkey/main.cpp")
      set(allowed ${folder} ${uses_main})
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      reached_paths(reached "${relative_dir}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
      set(refused FALSE)
      foreach(path IN LISTS reached)
        string(REGEX REPLACE "/.*" "" used "${path}")
        list(FIND checked_folders "${used}" project_folder)
        list(FIND allowed "${used}" permitted)
        if(project_folder GREATER_EQUAL 0 AND permitted LESS 0 AND NOT refused)
          string(STRIP "${line}" stripped)
          list(JOIN allowed " " allowed_text)
          list(APPEND offences "${relative}: ${stripped} (may use: ${allowed_text})")
          set(refused TRUE)
        endif()
        # An edge of the folder's own include graph, to a file that is there.
        if(used STREQUAL folder AND EXISTS "${SOURCE_DIR}/${path}")
          node_of(target "${path}")
          if(NOT target STREQUAL node)
            list(APPEND edges_${node_id} "${target}")
          endif()
        endif()
      endforeach()
    endforeach()
    math(EXPR checked "${checked} + 1")
  endforeach()

  # Include cycles: the nodes each node reaches, then the nodes that reach
  # each other.
  list(REMOVE_DUPLICATES nodes)
  foreach(node IN LISTS nodes)
    string(MAKE_C_IDENTIFIER "${node}" id)
    set(reach "")
    set(pending ${edges_${id}})
    while(pending)
      list(POP_FRONT pending next)
      if(next IN_LIST reach)
        continue()
      endif()
      list(APPEND reach "${next}")
      string(MAKE_C_IDENTIFIER "${next}" next_id)
      list(APPEND pending ${edges_${next_id}})
    endwhile()
    set(reach_${id} ${reach})
  endforeach()
  set(in_cycle "")
  foreach(node IN LISTS nodes)
    string(MAKE_C_IDENTIFIER "${node}" id)
    if(NOT node IN_LIST reach_${id} OR node IN_LIST in_cycle)
      continue()
    endif()
    set(cycle "${node}")
    foreach(other IN LISTS reach_${id})
      string(MAKE_C_IDENTIFIER "${other}" other_id)
      if(NOT other STREQUAL node AND node IN_LIST reach_${other_id})
        list(APPEND cycle "${other}")
      endif()
    endforeach()
    list(SORT cycle)
    list(APPEND in_cycle ${cycle})
    list(JOIN cycle "|" key)
    if(NOT key IN_LIST include_cycles_pending)
      list(JOIN cycle " <-> " text)
      list(APPEND offences "include cycle in ${folder}/: ${text}")
    endif()
  endforeach()
  foreach(node IN LISTS nodes)
    string(MAKE_C_IDENTIFIER "${node}" id)
    unset(edges_${id})
    unset(reach_${id})
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "layers_check: includes against the layers:\n  ${text}")
endif()
message(STATUS "layers_check: ${checked} files follow the layers")

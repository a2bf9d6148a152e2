# SPDX-License-Identifier: Apache-2.0
# The layers' libraries. Each exposes only its own folder: its users include
# "<folder>/x.h" through an include root of its own that holds nothing but a
# link to that folder, so code that includes a header of a library it does
# not link fails to build. (tests/layers_check.cmake checks the include
# lines themselves.)
function(ql_expose_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# The link rule of the layers: every project library that TARGET links,
# directly or through the libraries it links, is one of ALLOWED. Called once
# every library is defined; a configure that breaks the rule stops.
function(ql_check_layer_links target)
  set(allowed ${ARGN})
  set(pending ${target})
  set(seen "")
  set(offences "")
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS direct interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(NOT TARGET "${item}" OR item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      get_target_property(item_dir ${item} SOURCE_DIR)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${item_dir}" NORMALIZE in_project)
      if(in_project AND NOT item IN_LIST allowed)
        list(APPEND offences "${current} -> ${item}")
      endif()
      list(APPEND pending ${item})
    endforeach()
  endwhile()
  if(offences)
    list(JOIN offences ", " text)
    list(JOIN allowed " " allowed_text)
    message(FATAL_ERROR "layers: ${target} links against the layers: ${text} (may link: ${allowed_text})")
  endif()
endfunction()

# Each folder's libraries may link those of its own folder and of the
# folders it may use (cmake/LayersGraph.cmake); only the programs' mains
# link the emulator.
function(ql_check_layers)
  include(${PROJECT_SOURCE_DIR}/cmake/LayersGraph.cmake)
  foreach(folder IN LISTS folders)
    set(allowed "")
    foreach(used IN ITEMS ${folder} ${uses_${folder}})
      list(APPEND allowed ${libraries_${used}})
    endforeach()
    foreach(library IN LISTS libraries_${folder})
      ql_check_layer_links(${library} ${allowed})
    endforeach()
  endforeach()
endfunction()

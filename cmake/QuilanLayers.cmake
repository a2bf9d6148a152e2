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
  target_include_directories(${target} PUBLIC ${root})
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

# Each library and the project libraries it may link (the folders of
# tests/layers_check.cmake); only the programs' mains link the emulator.
function(ql_check_layers)
  ql_check_layer_links(ql_machine)
  ql_check_layer_links(ql_codesets)
  ql_check_layer_links(ql_keytable)
  ql_check_layer_links(ql_pc ql_machine ql_codesets)
  ql_check_layer_links(ql_terminal ql_machine ql_codesets ql_pc)
  ql_check_layer_links(ql_quilan ql_machine ql_codesets ql_keytable ql_pc)
  ql_check_layer_links(ql_resident ql_machine)
  ql_check_layer_links(ql_table ql_machine ql_codesets)
  ql_check_layer_links(lexvan_core ql_machine ql_codesets ql_keytable ql_pc ql_terminal ql_resident ql_table)
  ql_check_layer_links(ctlkey_core ql_machine ql_codesets ql_keytable ql_pc ql_terminal ql_resident)
  ql_check_layer_links(qltab_core ql_machine ql_codesets ql_table qltab_text qltab_i18n)
endfunction()

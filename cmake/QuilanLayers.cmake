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

# The include rule of the layers, over the sources: every #include "DIR/..."
# of a project folder names a folder its library may use. The mains of the
# programs (and the tools) are the only program code that reaches the
# emulator (quilan/); resident/ uses the machine alone.
#
#     cmake -DSOURCE_DIR=<root> -P tests/layers_check.cmake
#
# Ends with an error that lists every offending line.

# A folder and the folders it may include from (its own always).
set(uses_machine "")
set(uses_codesets "")
set(uses_keytable "")
set(uses_pc machine codesets)
set(uses_terminal machine codesets pc)
set(uses_quilan machine codesets keytable pc)
set(uses_resident machine)
set(uses_lexvan machine codesets keytable pc terminal resident)
set(uses_ctlkey machine codesets keytable pc terminal resident)
set(uses_qltab codesets)
# The programs' mains install the machine, the emulator over it.
set(uses_main machine codesets keytable pc terminal resident quilan lexvan ctlkey)
set(folders machine codesets keytable pc terminal quilan resident lexvan ctlkey qltab)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "layers_check: SOURCE_DIR not given")
endif()

set(offences "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME)
    set(allowed ${folder} ${uses_${folder}})
    if(name STREQUAL "main.cpp" AND (folder STREQUAL "lexvan" OR folder STREQUAL "ctlkey"))
      set(allowed ${folder} ${uses_main})
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "include[ \t]*[\"<]([a-z_]+)/" found "${line}")
      set(used "${CMAKE_MATCH_1}")
      list(FIND folders "${used}" project_folder)
      list(FIND allowed "${used}" permitted)
      if(project_folder GREATER_EQUAL 0 AND permitted LESS 0)
        string(STRIP "${line}" line)
        list(JOIN allowed " " allowed_text)
        list(APPEND offences "${folder}/${name}: ${line} (may use: ${allowed_text})")
      endif()
    endforeach()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "layers_check: includes against the layers:\n  ${text}")
endif()
message(STATUS "layers_check: ${checked} files follow the layers")

# SPDX-License-Identifier: Apache-2.0
# The fuzz targets' entry functions and their support, as one library: linked
# into the libFuzzer binaries (fuzz/CMakeLists.txt, -DQL_FUZZ=ON) and into the
# corpus replay driver of every build (tests/fuzz_replay).

# The tests' support library (tests/support): built here too when the tests are not.
if(NOT TARGET ql_test_base)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
endif()
if(NOT TARGET ql_fuzz_targets)
  add_library(ql_fuzz_targets STATIC
    ${PROJECT_SOURCE_DIR}/fuzz/support.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/limit_seeds.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/export_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/import_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/merge_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/control_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/keyboard_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/repeats_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/qltab_targets.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/phrase_list_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/table_target.cpp)
  target_include_directories(ql_fuzz_targets PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ql_fuzz_targets PUBLIC lexvan_core ctlkey_core qltab_core qltab_text qltab_i18n ql_test_base ql_table ql_resident ql_quilan ql_terminal
                        ql_pc ql_machine ql_host)
  # The phrase list target gzips its plain inputs.
  find_package(ZLIB REQUIRED)
  target_link_libraries(ql_fuzz_targets PUBLIC ZLIB::ZLIB)
endif()

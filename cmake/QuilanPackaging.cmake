# SPDX-License-Identifier: Apache-2.0
# Install layout, manual pages and the Debian package.
#
# cmake --install puts the programs in bin/ (their own CMake files install
# them), the manual pages, gzip-compressed, in share/man/man1/, and the README
# (gzip-compressed, as every document over 4 KB), the changelog (compressed,
# as Debian keeps it), the copyright file and the samples in
# share/doc/quilan-tools/, qltab's
# message catalogues in share/locale/ (po/CMakeLists.txt). The same
# layout under /usr makes the Debian package: cpack -G DEB in a build dir
# configured with -DQL_BUILD_TESTS=OFF.

set(QL_PACKAGE_NAME quilan-tools)
set(QL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${QL_PACKAGE_NAME}")
set(QL_MAN1_DIR "${CMAKE_INSTALL_MANDIR}/man1")
set(QL_PACKAGE_MAINTAINER "Quilan tools maintainers <maintainers@quilan-tools.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

# Manual pages: compressed at build time, reproducibly (-n: no name, no time).
find_program(QL_GZIP gzip REQUIRED)
set(QL_MAN_PAGES lexvan ctlkey qlemu qltab)
set(QL_MAN_OUTPUTS)
foreach(page IN LISTS QL_MAN_PAGES)
  set(source "${PROJECT_SOURCE_DIR}/man/${page}.1")
  set(plain "${PROJECT_BINARY_DIR}/man/${page}.1")
  add_custom_command(
    OUTPUT "${plain}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}"
    COMMAND "${QL_GZIP}" -9nf "${plain}"
    DEPENDS "${source}"
    COMMENT "Compressing manual page ${page}.1"
    VERBATIM)
  list(APPEND QL_MAN_OUTPUTS "${plain}.gz")
endforeach()
add_custom_target(manpages ALL DEPENDS ${QL_MAN_OUTPUTS})
install(FILES ${QL_MAN_OUTPUTS} DESTINATION "${QL_MAN1_DIR}")

# Documentation: as Debian ships it, every document over 4 KB and the
# changelog gzip-compressed (reproducibly), the copyright file as it is.
# The changelog's top entry is the package version (a native package).
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" ql_changelog_top LIMIT_COUNT 1)
if(NOT ql_changelog_top MATCHES "^${QL_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the top entry is not version ${PROJECT_VERSION}: ${ql_changelog_top}")
endif()
set(QL_DOC_OUTPUTS)
foreach(doc README.md packaging/changelog)
  set(source "${PROJECT_SOURCE_DIR}/${doc}")
  get_filename_component(doc_name "${doc}" NAME)
  file(SIZE "${source}" doc_size)
  if(doc_size GREATER 4096 OR doc_name STREQUAL "changelog")
    set(plain "${PROJECT_BINARY_DIR}/doc/${doc_name}")
    add_custom_command(
      OUTPUT "${plain}.gz"
      COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}"
      COMMAND "${QL_GZIP}" -9nf "${plain}"
      DEPENDS "${source}"
      COMMENT "Compressing ${doc}"
      VERBATIM)
    list(APPEND QL_DOC_OUTPUTS "${plain}.gz")
  else()
    install(FILES "${source}" DESTINATION "${QL_DOC_DIR}")
  endif()
endforeach()
add_custom_target(docs ALL DEPENDS ${QL_DOC_OUTPUTS})
install(FILES ${QL_DOC_OUTPUTS} "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${QL_DOC_DIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/samples/" DESTINATION "${QL_DOC_DIR}/samples")

if(QL_BUILD_TESTS)
  # The pages format without a warning (skipped, with a message, without groff).
  add_test(NAME packaging.man_lint
           COMMAND ${QL_TEST_ENV} sh "${PROJECT_SOURCE_DIR}/packaging/check_man.sh"
                   ${QL_MAN_PAGES})
  set_tests_properties(packaging.man_lint PROPERTIES
                       WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/man"
                       SKIP_RETURN_CODE 77)
  # cmake --install into a temporary prefix gives exactly the expected files.
  # The Python module too, where it is built.
  set(ql_python_module "")
  if(TARGET quilan_tables)
    set(ql_python_module "QL_PYTHON_MODULE=${QL_PYTHON_DIR}/$<TARGET_FILE_NAME:quilan_tables>")
  endif()
  add_test(NAME packaging.install_layout
           COMMAND ${QL_TEST_ENV} "${CMAKE_COMMAND}" -E env "CMAKE=${CMAKE_COMMAND}" ${ql_python_module}
                   sh "${PROJECT_SOURCE_DIR}/packaging/check_install.sh"
                   "${PROJECT_BINARY_DIR}" "${CMAKE_INSTALL_BINDIR}" "${QL_MAN1_DIR}" "${QL_DOC_DIR}"
                   "${CMAKE_INSTALL_LOCALEDIR}")
endif()

# The Debian package (its files under /usr, the default of the DEB generator),
# made only from a build without tests (QuilanPackageGuard.cmake).
set(CPACK_QL_BUILD_TESTS ${QL_BUILD_TESTS})
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/QuilanPackageGuard.cmake")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${QL_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_CONTACT "${QL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Chinese input table converter and hotkey setup for a resident Chinese system")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Two utilities of a Chinese DOS environment, made tools for Linux, with an
emulated resident Chinese system for them to work beside.
 * lexvan converts the association-character and association-phrase
   tables between their binary form and editable text in Big5, GB 2312
   or Korean, and merges a text into an existing table.
 * ctlkey edits the resident system's hotkeys in full-screen menus, saves
   them to a control file and loads a control file again.
 * qlemu loads, unloads and shows the emulated resident system, whose
   memory is a file mapped shared by every program that uses it.
")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The terminfo library is loaded at run time, for a terminal only (without
# it a terminal gets fixed ANSI sequences): shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libtinfo6")
# zlib and bzip2 are loaded by qltab when it reads a compressed phrase list
# (qltab/phrase_list.cpp), not linked: shlibdeps cannot see them either. The
# versions are their shlibs files' minimums.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g (>= 1:1.2.3.3.dfsg-1), libbz2-1.0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The Python module (python/) in a package of its own, as Debian's Python
# policy has a module: python3-quilan-tables, with its copyright file and
# changelog, for the python3 it was built for.
if(TARGET quilan_tables)
  set(QL_PYTHON_PACKAGE python3-quilan-tables)
  install(FILES "${PROJECT_BINARY_DIR}/doc/changelog.gz" "${PROJECT_SOURCE_DIR}/packaging/copyright"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${QL_PYTHON_PACKAGE}" COMPONENT python)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified python)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME "${QL_PACKAGE_NAME}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "${QL_PYTHON_PACKAGE}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  string(REPLACE "." ";" ql_python_version "${QL_PYTHON_VERSION}")
  list(GET ql_python_version 0 ql_major)
  list(GET ql_python_version 1 ql_minor)
  math(EXPR ql_next_minor "${ql_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${ql_major}.${ql_minor}~), python3 (<< ${ql_major}.${ql_next_minor})")
  # Each package's summary its own: CPack would put the one summary before both.
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "")
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module of the Quilan input system's association tables
The module quilan_tables loads, reads, builds, merges and saves the
association-character and association-phrase tables of the Quilan tools,
and writes their texts as qltab (UTF-8) and lexvan (Big5, GB 2312,
Korean) write them, on the same table library. Tables are saved through
a temporary file, never half written.")
endif()
# A source archive (make package_source) leaves out build trees and git.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/[.]cache/")
include(CPack)

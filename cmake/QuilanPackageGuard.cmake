# SPDX-License-Identifier: Apache-2.0
# Run by cpack before it makes a package (CPACK_PRE_BUILD_SCRIPTS): a package
# comes only from a build without tests, whose programs hold no fault
# injection.
if(CPACK_QL_BUILD_TESTS)
  message(FATAL_ERROR "This build has the tests (and their fault injection) built in: "
                      "package a build configured with -DQL_BUILD_TESTS=OFF (packaging/check_deb.sh makes one).")
endif()

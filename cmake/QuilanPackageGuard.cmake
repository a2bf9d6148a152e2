# SPDX-License-Identifier: Apache-2.0
# Run by cpack before it makes a package (CPACK_PRE_BUILD_SCRIPTS): a package
# comes only from a build without tests, which holds nothing of them (the
# fault injection is only ever in the tests' own copies of the programs).
if(CPACK_QL_BUILD_TESTS)
  message(FATAL_ERROR "This build has the tests built in: "
                      "package a build configured with -DQL_BUILD_TESTS=OFF (packaging/check_deb.sh makes one).")
endif()

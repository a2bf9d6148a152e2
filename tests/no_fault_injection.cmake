# SPDX-License-Identifier: Apache-2.0
# The programs of the build (PRODUCT, a list of files) hold nothing of the
# fault injection of the tests (no "QL_FAULT" in their bytes), and its
# test-only copies (COPIES) do, so that the check is seen to find it.
#
#     cmake -DPRODUCT=<file;...> -DCOPIES=<file;...> -P tests/no_fault_injection.cmake
set(failed "")
foreach(program IN LISTS PRODUCT)
  file(STRINGS "${program}" hits REGEX "QL_FAULT")
  if(hits)
    list(APPEND failed "${program} holds QL_FAULT: the fault injection of the tests is built in")
  endif()
endforeach()
foreach(program IN LISTS COPIES)
  file(STRINGS "${program}" hits REGEX "QL_FAULT")
  if(NOT hits)
    list(APPEND failed "${program} (a test-only copy) holds no QL_FAULT: the check would see nothing")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n  " text)
  message(FATAL_ERROR "no_fault_injection:\n  ${text}")
endif()
list(LENGTH PRODUCT n)
message("no_fault_injection: ${n} programs without QL_FAULT")

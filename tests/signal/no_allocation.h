// SPDX-License-Identifier: Apache-2.0
// An allocator that ends the process when called while allocation is
// forbidden: malloc and its relatives are replaced in this test binary and
// pass on to glibc's own, unless Forbid() is in force. Under AddressSanitizer
// the sanitizer's allocator stays in place and Available() is false.
#pragma once

namespace qltest {

// False when the allocator cannot be replaced (a sanitizer build).
bool Available();

// From here on, any allocation writes one line on standard error and ends
// the process with status ALLOCATION_STATUS. The environment is emptied too,
// so that a getenv on the guarded path finds nothing and takes the path
// that allocates.
void Forbid();

inline constexpr int ALLOCATION_STATUS = 70;

} // namespace qltest

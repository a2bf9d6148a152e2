// SPDX-License-Identifier: Apache-2.0
// The lexvan tests compare output bytes: the raw display for the whole
// process, set before any test starts the console.
#include <cstdlib>

namespace {

const bool RAW_DISPLAY = [] { return ::setenv("QL_DISPLAY", "raw", 1) == 0; }();

} // namespace

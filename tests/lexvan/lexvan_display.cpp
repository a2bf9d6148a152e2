// SPDX-License-Identifier: Apache-2.0
// The lexvan tests compare output bytes: the raw display for the whole
// process, part of its base environment before any test starts the console.
#include "tests/support/environment.h"

namespace {

const bool RAW_DISPLAY = qltest::AddBaseSetting("QL_DISPLAY", "raw");

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The one way qltab's messages pass: an English text in, the text to show
// out (the place where a message catalogue comes in).
#pragma once

namespace qltab {

const char* Tr(const char* message);

} // namespace qltab

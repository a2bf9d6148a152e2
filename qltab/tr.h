// SPDX-License-Identifier: Apache-2.0
// The one way qltab's messages pass: an English text in, the text to show
// out (the place where a message catalogue comes in).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qltab {

const char* Tr(const char* message);

// strerror(err), in the locale due (i18n::SetUpDue): set up first where it
// is due and not yet made.
const char* ErrorText(int err);

// A translated text with "{1}" to "{9}" replaced by the arguments, so that a
// catalogue may put them where its language needs them.
std::string Fill(const char* translated, std::initializer_list<std::string_view> args);

// printf to a stream of messages, the whole message converted to the
// locale's character set (i18n::ToLocale). Not for table texts or JSON.
[[gnu::format(printf, 2, 3)]] void Print(std::FILE* out, const char* format, ...);

} // namespace qltab

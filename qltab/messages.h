// SPDX-License-Identifier: Apache-2.0
// qltab's messages, in English, marked for the catalogues (po/qltab.pot is
// made from the sources with xgettext -k_ -kN_; see po/CMakeLists.txt).
// Print them with _(): std::fprintf(stderr, _(msg::CANNOT_OPEN), name).
#pragma once

#include "qltab/i18n.h"

namespace qltab::msg {

inline constexpr const char* USAGE = N_("Usage: qltab COMMAND [OPTIONS] ARGS");
inline constexpr const char* TRY_HELP = N_("Try 'qltab --help' for more information.");
inline constexpr const char* CANNOT_OPEN = N_("cannot open %s");
inline constexpr const char* CANNOT_WRITE = N_("cannot write %s");
inline constexpr const char* INVALID_UTF8 = N_("invalid UTF-8");
// The character, its code point, the code set's name.
inline constexpr const char* NOT_IN_CODE_SET = N_("character %s (U+%04X) is not in code set %s");
inline constexpr const char* BAD_LEAD = N_("byte %02Xh begins no character of code set %s");
inline constexpr const char* BAD_TRAIL = N_("byte %02Xh is not followed by a valid trail byte");
inline constexpr const char* NO_TABLES = N_("code set %d has no tables");
inline constexpr const char* LINE_TOO_LONG = N_("line too long");
inline constexpr const char* BYTES_AFTER_END = N_("bytes after the end-of-text mark");
inline constexpr const char* IS_A_TABLE = N_("%s is a table; use --force");
inline constexpr const char* EXISTS = N_("%s exists; use --force");

} // namespace qltab::msg

// qltab's messages, in English, marked for the catalogues (po/qltab.pot is
// made from the sources with xgettext -k_ -kN_; see po/CMakeLists.txt).
// Print them with _(): std::fprintf(stderr, _(msg::kCannotOpen), name).
#pragma once

#include "qltab/i18n.h"

namespace qltab::msg {

inline constexpr const char* kUsage = N_("Usage: qltab COMMAND [OPTIONS] ARGS");
inline constexpr const char* kTryHelp = N_("Try 'qltab --help' for more information.");
inline constexpr const char* kCannotOpen = N_("cannot open %s");
inline constexpr const char* kCannotWrite = N_("cannot write %s");
inline constexpr const char* kInvalidUtf8 = N_("invalid UTF-8");
// The character, its code point, the code set's name.
inline constexpr const char* kNotInCodeSet = N_("character %s (U+%04X) is not in code set %s");
inline constexpr const char* kBadLead = N_("byte %02Xh begins no character of code set %s");
inline constexpr const char* kBadTrail = N_("byte %02Xh is not followed by a valid trail byte");
inline constexpr const char* kNoTables = N_("code set %d has no tables");
inline constexpr const char* kLineTooLong = N_("line too long");
inline constexpr const char* kBytesAfterEnd = N_("bytes after the end-of-text mark");
inline constexpr const char* kIsATable = N_("%s is a table; use --force");
inline constexpr const char* kExists = N_("%s exists; use --force");

} // namespace qltab::msg

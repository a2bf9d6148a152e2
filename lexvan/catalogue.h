// The message catalogue's fixed data (generated into lexvan/catalogue.cpp by
// tools/gen_catalogue.py). Index order of kMessages is the order of Msg.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "lexvan/report.h"

namespace lexvan::catalogue {

inline constexpr std::size_t kMessageCount = static_cast<std::size_t>(Msg::MSG_NOT_IN_SYSTEM) + 1;

// The three variants of one entry: Big5, GB 2312, blanks.
using MessageEntry = std::array<std::string_view, 3>;
// The names of table types 0, 1, 2 in one language (6 bytes each).
using TypeNameRow = std::array<std::string_view, 3>;

extern const std::array<MessageEntry, kMessageCount> kMessages;
extern const std::array<TypeNameRow, 3> kTypeNames;
extern const std::array<std::string_view, 3> kMemoryTypeName;
extern const std::array<std::string_view, 14> kCodeSetNames; // Big5, 17 bytes each
extern const std::string_view kCodeSetQuestion;              // Big5 format with one %d

} // namespace lexvan::catalogue

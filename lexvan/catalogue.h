// The message catalogue's fixed data (generated into lexvan/catalogue.cpp by
// tools/gen_catalogue.py, with Msg and kMessageCount in lexvan/msg.h). Index
// order of kMessages is the order of Msg.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "lexvan/msg.h"

namespace lexvan::catalogue {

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

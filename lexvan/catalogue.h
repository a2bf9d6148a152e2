// SPDX-License-Identifier: Apache-2.0
// The message catalogue's fixed data (generated into lexvan/catalogue.cpp by
// tools/gen_catalogue.py, with Msg and MESSAGE_COUNT in lexvan/msg.h). Index
// order of MESSAGES is the order of Msg.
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

extern const std::array<MessageEntry, MESSAGE_COUNT> MESSAGES;
extern const std::array<TypeNameRow, 3> TYPE_NAMES;
extern const std::array<std::string_view, 3> MEMORY_TYPE_NAME;
extern const std::array<std::string_view, 14> CODE_SET_NAMES; // Big5, 17 bytes each
extern const std::string_view CODE_SET_QUESTION;              // Big5 format with one %d

} // namespace lexvan::catalogue

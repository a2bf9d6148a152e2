// SPDX-License-Identifier: Apache-2.0
// qltab's one reader of inputs: a file, or standard input for "-", read
// whole into memory up to a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qltab/report.h"

namespace qltab {

// Inputs are read up to this bound: no table is over 184,338 bytes (three
// blocks, its header and its terminator), and no text of one over a few
// hundred KB; a larger input is refused before it is read into memory.
inline constexpr std::size_t MAX_INPUT_BYTES = std::size_t{2} << 20;
inline constexpr const char* MAX_INPUT_TEXT = "2 MiB";

enum class ReadResult { Done, Failed, TooLarge, NoMemory };

// The bytes of fd from its current position to its end, at most
// MAX_INPUT_BYTES of them (a regular file over that is refused by its size,
// before anything is read). Failed: errno says why.
ReadResult ReadBounded(int fd, std::string& out);

// The name of an input in messages: "(standard input)" for "-".
std::string Shown(const std::string& path);

// The bytes of a file, or of standard input for "-"; false (named: it
// cannot be opened, is a directory, cannot be read whole) otherwise.
bool ReadInput(const std::string& path, std::string& out, Report& report);
// The same from an open descriptor (its name for messages).
bool ReadDescriptor(int fd, const std::string& name, std::string& out, Report& report);

// Bytes that begin as a table file does.
bool IsTableBytes(std::string_view bytes);

inline std::span<const uint8_t> Bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace qltab

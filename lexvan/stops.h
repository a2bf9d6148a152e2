// SPDX-License-Identifier: Apache-2.0
// The converter's stops, each in one place: what is done before its message,
// and the message. Every one ends the run with status 1 (ReportFatal, or the
// absence message) and never returns.
#pragma once

#include <cstdint>

#include "table/format.h"

namespace lexvan {

// The resident is absent (at the start, or found so during the run): the
// absence message, the target left as it was.
[[noreturn]] void StopResidentAbsent();

// Command line and files (lexvan/main_flow.cpp, lexvan/import.cpp).
[[noreturn]] void StopSameFiles();    // target and source name one file
[[noreturn]] void StopSourceOpen();   // the source cannot be read
[[noreturn]] void StopTargetOpen();   // the target cannot be opened, or be told apart from a new one
[[noreturn]] void StopTargetFormat(); // an existing target is not a table
[[noreturn]] void StopTypeMismatch(); // the text's table type differs from the target's
[[noreturn]] void StopFileClose();    // closing or committing a file failed

// The table file (lexvan/table_header.cpp, lexvan/store.cpp); the store is
// written first where a well-formed partial table can be kept.
[[noreturn]] void StopTableFormat();
[[noreturn]] void StopTableCode(int16_t code_set); // a code set neither 15 nor available
[[noreturn]] void StopVersion();                   // a language without a catalogue variant
[[noreturn]] void StopFileTooBig();
[[noreturn]] void StopOutOfMemory();

// The text (lexvan/import.cpp); the store is written first.
[[noreturn]] void StopSourceFormat();
[[noreturn]] void StopTextCode(int16_t code_set); // the header's code set is not available

// An engine error as the stop it is: table format, file too big, out of
// memory, source format (each writes the store first).
[[noreturn]] void StopEngineError(table::Error e);
inline void CheckEngine(table::Error e) {
    if (e != table::Error::None) StopEngineError(e);
}

} // namespace lexvan

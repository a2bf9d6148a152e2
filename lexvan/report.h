// SPDX-License-Identifier: Apache-2.0
// The converter's message catalogue and its two ways of reporting.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/safe_file.h"
#include "lexvan/msg.h"

namespace lexvan {

// One filler of a format: a catalogue word (%s), a number (%d, %2d, %5d),
// or a text of its own (%s: a type name, a code-set line).
struct MsgArg {
    enum class Kind { Word, Number, Text } kind;
    Msg word = Msg::MSG_AND;
    int16_t number = 0;
    std::string_view text{};
    MsgArg(Msg m) : kind(Kind::Word), word(m) {}
    MsgArg(int n) : kind(Kind::Number), number(static_cast<int16_t>(n)) {}
    MsgArg(std::string_view t) : kind(Kind::Text), text(t) {}
};

// The text of an entry for the current language (bytes, no NUL).
std::string_view MessageText(Msg entry);
// The type name of a table type (6 bytes) for the current language.
std::string_view TypeName(int16_t table_type);

// Print a composed message to standard output.
void PrintMessage(std::string_view format, std::initializer_list<MsgArg> args);

// After a failed Commit of w: when it left the target damaged, the line
// that names the side copy with the old contents (state.target_damage).
void NoteTargetDamage(const host::SafeFile& w);

// Print, restore the code sets, print "\n\a", end with status 1 (EndProgram).
// A damaged target (NoteTargetDamage) is then named on standard error.
[[noreturn]] void ReportFatal(std::string_view format, std::initializer_list<MsgArg> args);
// Print and go on.
void ReportWarning(std::string_view format, std::initializer_list<MsgArg> args);

// The end of the program with a status: the files of the run are closed and
// ProgramEnd is thrown, which Run catches and whose status main returns.
struct ProgramEnd {
    int status;
};
[[noreturn]] void EndProgram(int status);
// The files of the run closed as EndProgram closes them; `status` back, for
// an end that returns up to Run (the normal end, the usage banner) instead
// of throwing.
int CloseRun(int status);

// Texts of the catalogue beside the messages.
// The line of the output-code-set question for a code set 0 to 13 (Big5, 17 bytes).
std::string_view CodeSetName(int code_set);
// Put the current language's MSG_MEMORY_TYPE_NAME text in the type-0 place
// of its row of type names (a table exported with code set 15).
void SetMemoryTypeName();
// The type names as at start (as ResetState leaves them).
void ResetTypeNames();
// Compose a message into bytes (what PrintMessage writes).
std::string ComposeMessage(std::string_view format, std::initializer_list<MsgArg> args);

} // namespace lexvan

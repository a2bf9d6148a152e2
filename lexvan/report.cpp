// SPDX-License-Identifier: Apache-2.0
// Message composition and the converter's two ways of reporting.
//
// A format's "%s" places take catalogue words (looked up for the current
// language when the message is printed) or texts of their own; "%d", "%2d"
// and "%5d" take signed 16-bit numbers, right-aligned in the width given.
// Languages 3 to 15 have no variant of their own and show variant 0.
#include "lexvan/report.h"

#include <cstdio>
#include <string>

#include "lexvan/catalogue.h"
#include "lexvan/lexvan.h"
#include "lexvan/state.h"
#include "terminal/console.h"

namespace lexvan {

namespace {

std::size_t Variant() {
    return (state.language >= 0 && state.language <= 2) ? static_cast<std::size_t>(state.language) : 0;
}

void AppendNumber(std::string& out, int16_t n, std::size_t width) {
    std::string digits = std::to_string(static_cast<int>(n));
    if (digits.size() < width) out.append(width - digits.size(), ' ');
    out += digits;
}

} // namespace

std::string_view MessageText(Msg entry) {
    return catalogue::MESSAGES[static_cast<std::size_t>(entry)][Variant()];
}

std::string_view TypeName(int16_t table_type) {
    if (table_type < 0 || table_type > 2) return {};
    return state.type_names[Variant()][static_cast<std::size_t>(table_type)];
}

std::string_view CodeSetName(int code_set) {
    if (code_set < 0 || code_set >= static_cast<int>(catalogue::CODE_SET_NAMES.size())) return {};
    return catalogue::CODE_SET_NAMES[static_cast<std::size_t>(code_set)];
}

void SetMemoryTypeName() {
    state.type_names[Variant()][0] = catalogue::MEMORY_TYPE_NAME[Variant()];
}

void ResetTypeNames() {
    state.type_names = catalogue::TYPE_NAMES;
}

std::string ComposeMessage(std::string_view format, std::initializer_list<MsgArg> args) {
    std::string out;
    const MsgArg* arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        std::size_t width = 0;
        std::size_t j = i + 1;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            width = width * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        if (j >= format.size() || (format[j] != 's' && format[j] != 'd')) {
            out += c; // not a place: a plain percent sign
            continue;
        }
        if (arg != args.end()) {
            if (format[j] == 'd') {
                AppendNumber(out, arg->kind == MsgArg::Kind::Number ? arg->number : int16_t{0}, width);
            } else if (arg->kind == MsgArg::Kind::Word) {
                out += MessageText(arg->word);
            } else if (arg->kind == MsgArg::Kind::Text) {
                out += arg->text;
            }
            ++arg;
        }
        i = j;
    }
    return out;
}

void PrintMessage(std::string_view format, std::initializer_list<MsgArg> args) {
    terminal::console::Write(ComposeMessage(format, args));
}

void ReportFatal(std::string_view format, std::initializer_list<MsgArg> args) {
    // The target first: a well-formed partial table is kept, anything else
    // (a text file, a table not yet written) is dropped and the old target
    // stays as it was.
    bool commit_failed = false;
    if (state.target_writer) {
        if (state.target_is_table && state.store_flushed) {
            commit_failed = !state.target_writer->Commit();
            if (commit_failed) NoteTargetDamage(*state.target_writer);
        } else {
            state.target_writer->Abandon();
        }
        state.target_writer.reset();
    }
    PrintMessage(format, args);
    if (commit_failed) PrintMessage("\n!!! %s%s !!!", {Msg::MSG_FILE_CLOSE, Msg::MSG_ERROR});
    if (!state.target_damage.empty()) {
        // The handled signals are held since the failed restore: this line
        // comes before any signal can end the run.
        terminal::console::FlushOutput();
        std::fputs(state.target_damage.c_str(), stderr);
        std::fflush(stderr);
        state.target_damage.clear();
    }
    RestoreCodeSets();
    terminal::console::Write("\n\a");
    EndProgram(1);
}

void NoteTargetDamage(const host::SafeFile& w) {
    if (!w.damaged()) return;
    state.target_damage = std::string("lexvan: ") + state.arguments[2] +
                          ": damaged: the write failed and the old contents could not be put back; " +
                          (w.kept_copy().empty() ? std::string("no side copy of them could be made")
                                                 : "they are kept in " + w.kept_copy()) +
                          "\n";
}

void ReportWarning(std::string_view format, std::initializer_list<MsgArg> args) {
    PrintMessage(format, args);
}

int CloseRun(int status) {
    if (state.source_file != nullptr) std::fclose(state.source_file);
    state.source_file = nullptr;
    state.source_memory_stream = nullptr;
    if (state.target_file != nullptr) std::fclose(state.target_file);
    state.target_file = nullptr;
    state.target_writer.reset(); // not committed: the temporary file goes
    // The console stays up for a next run in the same process; the
    // process's own end shuts it down.
    return status;
}

void EndProgram(int status) {
    throw ProgramEnd{CloseRun(status)};
}

} // namespace lexvan

// SPDX-License-Identifier: Apache-2.0
// Start-up, command line, mode selection and the end of a run.
//
// One run does one conversion, chosen from the two files: a table source is
// exported to text; a text source becomes a new table when the target does
// not exist (asked of the file system), or is merged into the existing
// table. Every end closes the run's files (CloseRun: a stop through
// EndProgram, which throws; the normal end and the usage banner return to
// Run, so that no exception ends a run that succeeds); the resident's code-set settings,
// changed only in a language-0 run, are put back at every end, a signal
// included (the cleanup action of resident::CodeSetSwitch). Overlapping
// runs are recorded by the resident: only the last live one puts them back,
// as they were before the first.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "host/cleanup.h"
#include "host/safe_file.h"
#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "lexvan/state.h"
#include "lexvan/stops.h"
#include "protocol/resident_calls.h"
#include "resident/resident.h"
#include "terminal/console.h"

namespace lexvan {

namespace {

constexpr std::size_t MAX_SOURCE_SIZE = std::size_t{64} << 20;
constexpr uint8_t PROBE_BYTE = 0xA4; // ProbeCodeSets converts the character A4A4h

enum class Mode { Export, NewTable, Merge };

const char* SourceName() {
    return state.arguments[1];
}
const char* TargetName() {
    return state.arguments[2];
}

// Two names of one file: same device and inode.
bool SameFile(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The source is read whole first, so that a pipe (/dev/stdin, <(...)) is
// sized and read back like a file; the run then reads a stream over the
// bytes in memory.
bool ReadSource() {
    std::FILE* file = std::fopen(SourceName(), "rb");
    struct stat st {};
    if (file == nullptr) return false;
    if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(file);
        return false;
    }
    // Read straight into the buffer, sized by the file's length (one byte
    // more, to see the end at once); it grows only if the file does.
    SourceBytes& bytes = state.source_bytes;
    const auto limit = static_cast<std::size_t>(MAX_SOURCE_SIZE);
    std::size_t room = 65536;
    if (S_ISREG(st.st_mode) && st.st_size > 0) room = std::min(static_cast<std::size_t>(st.st_size), limit) + 1;
    bytes.Grow(room);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.room()) {
            bytes.SetSize(used);
            bytes.Grow(bytes.room() * 2);
        }
        const std::size_t n = std::fread(bytes.data() + used, 1, bytes.room() - used, file);
        if (n == 0) break;
        used += n;
        if (used > limit) break;
    }
    bytes.SetSize(used);
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    if (read_failed || bytes.size() > limit) return false;
    state.source_file = fmemopen(bytes.data(), bytes.size(), "rb");
    state.source_memory_stream = state.source_file;
    state.source_cursor = 0;
    return state.source_file != nullptr;
}

void PrintUsage() {
    terminal::console::Write("\nLEXVAN  ");
    PrintMessage("[%s] [%s]    \a", {Msg::MSG_SOURCE_FILE, Msg::MSG_TARGET_FILE});
    PrintMessage("%s 1.04  1/21/91\n\n", {Msg::MSG_VERSION});
    PrintMessage("(C) %s\n\n", {Msg::MSG_COPYRIGHT});
}

void PrintModeBanner(Mode mode) {
    terminal::console::Write("\nLEXVAN  ");
    PrintMessage("%s 1.04  1/21/91\n\n", {Msg::MSG_VERSION});
    switch (mode) {
    case Mode::Export:
        PrintMessage("[ %s : %s%s%s ]\n\n",
                     {TypeName(state.table_type), Msg::MSG_TABLE_FILE, Msg::MSG_CONVERT, Msg::MSG_TEXT_FILE});
        break;
    case Mode::NewTable:
        PrintMessage("[ %s : %s%s%s ]\n\n",
                     {TypeName(state.text_table_type), Msg::MSG_TEXT_FILE, Msg::MSG_CONVERT, Msg::MSG_TABLE_FILE});
        break;
    case Mode::Merge:
        PrintMessage("[ %s : %s%s%s ]\n\n",
                     {TypeName(state.text_table_type), Msg::MSG_TEXT_FILE, Msg::MSG_MERGE, Msg::MSG_TABLE_FILE});
        break;
    }
    PrintMessage("(C) %s\n\n", {Msg::MSG_COPYRIGHT});
    PrintMessage("%s\n", {Msg::MSG_PLEASE_WAIT});
}

// The writer of the target's replacement (export text, new table).
void OpenTargetWriter() {
    auto writer = std::make_unique<host::SafeFile>();
    if (!writer->Open(TargetName())) StopTargetOpen();
    state.target_writer = std::move(writer);
}

void RunExport() {
    OpenTargetWriter();
    state.target_is_table = false;
    PrintModeBanner(Mode::Export);
    switch (state.table_type) {
    case TYPE_CHARACTERS: ExportCharacters(); break;
    case TYPE_PHRASES: ExportPhrases(); break;
    default: ExportArray(); break;
    }
}

void RunTextSource() {
    ParseTextHeader();
    struct stat st {};
    if (stat(TargetName(), &st) != 0) {
        if (errno != ENOENT) StopTargetOpen(); // cannot tell whether it exists
        OpenTargetWriter();
        state.target_is_table = true;
        PrintModeBanner(Mode::NewTable);
        if (state.text_table_type == TYPE_ARRAY)
            ImportArray();
        else
            ImportNewTable();
        return;
    }
    // The target exists: it is merged into, never replaced by a new table.
    // It stays locked from here to its replacement, so that a merge run at
    // the same time waits and then merges into this one's result.
    if (S_ISDIR(st.st_mode)) StopTargetOpen();
    state.target_writer = std::make_unique<host::SafeFile>();
    const int fd = state.target_writer->LockExisting(TargetName());
    if (fd < 0) StopTargetOpen();
    state.target_file = fdopen(fd, "rb");
    if (state.target_file == nullptr) {
        close(fd);
        StopTargetOpen();
    }
    state.merge_mode = 1;
    if (OpenTableHeader(state.target_file) == 0) {
        StopTargetFormat();
    }
    if (state.text_table_type != state.table_type) {
        StopTypeMismatch();
    }
    PrintModeBanner(Mode::Merge);
    if (state.text_table_type == TYPE_ARRAY)
        MergeArray();
    else
        MergeTable();
}

int Finish() {
    bool failed = false;
    if (state.source_file != nullptr && std::fclose(state.source_file) != 0) failed = true;
    state.source_file = nullptr;
    state.source_memory_stream = nullptr;
    if (state.target_file != nullptr && std::fclose(state.target_file) != 0) failed = true;
    state.target_file = nullptr;
    if (state.target_writer) {
        // What the screen shows so far comes first where the target is
        // standard output too.
        terminal::console::FlushOutput();
        // Never opened for writing (an array table merged): only its lock goes.
        if (state.target_writer->is_open() && !state.target_writer->Commit()) {
            failed = true;
            NoteTargetDamage(*state.target_writer);
        }
        state.target_writer.reset();
    }
    if (failed) StopFileClose();
    RestoreCodeSets();
    terminal::console::Write("\a");
    return CloseRun(0);
}

// The status of the run where it ends normally (or with the usage banner);
// every other end is a stop, which throws ProgramEnd.
int Main(int argc, char** argv) {
    state.language = QueryMessageLanguage();
    SaveAndSetCodeSets();
    if (state.language >= LANGUAGE_ABSENT) StopResidentAbsent();
    ProbeCodeSets();
    if (argc != 3) {
        PrintUsage();
        RestoreCodeSets();
        return CloseRun(1);
    }
    if (CompareNames(argv[1], argv[2]) == 0 || SameFile(argv[1], argv[2])) StopSameFiles();
    state.arguments = argv;

    if (!ReadSource()) StopSourceOpen();
    state.source_size =
        static_cast<int32_t>(std::min<std::size_t>(state.source_bytes.size(), std::numeric_limits<int32_t>::max()));

    if (OpenTableHeader(state.source_file) == 1)
        RunExport();
    else
        RunTextSource();
    return Finish();
}

} // namespace

int16_t QueryMessageLanguage() {
    machine::Regs info = resident::ResidentInfo(protocol::INFO);
    if (protocol::Unanswered(protocol::INFO, info.ax)) return LANGUAGE_ABSENT;
    machine::Regs lang = resident::ResidentLanguage();
    return static_cast<int16_t>(lang.dh() & 0x0F);
}

void SaveAndSetCodeSets() {
    if (state.language != 0) return;
    state.code_set_switch.Switch(CODE_SET_BIG5);
    state.saved_code_set_high = state.code_set_switch.saved_high();
    state.saved_code_set_low = state.code_set_switch.saved_low();
}

void RestoreCodeSets() {
    if (state.language != 0) return;
    host::SignalBlock block; // put back and unregistered at once
    state.code_set_switch.Restore();
    state.code_set_switch.Disarm();
}

void ProbeCodeSets() {
    std::size_t n = 0;
    for (uint8_t code_set = 0; code_set <= LAST_PROBED_CODE_SET; ++code_set) {
        uint16_t result = resident::ConvertChar(code_set, code_set, PROBE_BYTE, PROBE_BYTE);
        if (!protocol::NoSuchCharacter(result)) state.available_code_sets[n++] = code_set;
    }
    state.available_code_sets[n] = CODE_SET_END;
}

int16_t IsCodeSetAvailable(int16_t code_set) {
    const auto wanted = static_cast<uint8_t>(code_set & 0xFF);
    for (uint8_t entry : state.available_code_sets) {
        if (entry == CODE_SET_END) return 0;
        if (entry == wanted) return 1;
    }
    return 0;
}

int16_t CompareNames(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 ? 0 : 1;
}

int Run(int argc, char** argv) {
    ResetState();
    terminal::console::Init(terminal::console::Layout::Stream);
    try {
        return Main(argc, argv);
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const std::bad_alloc&) {
        // An allocation failed where no stop checks for it: the store may
        // be half-changed, so nothing of it is written (the old target
        // stays); the blocks freed, the out-of-memory stop.
        state.target_is_table = false;
        try {
            StopOutOfMemory();
        } catch (const ProgramEnd& end) {
            return end.status;
        }
    }
    return 1;
}

} // namespace lexvan

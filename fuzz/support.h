// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: one scratch directory and one emulated
// resident per process, in-process runs of the programs, and the checks made
// after every input.
//
// Each target is an entry function over one input (the bytes of a file, or
// of the terminal). It runs the real code paths on temporary files and
// aborts when a check fails, so that libFuzzer and the replay driver both
// report it. Standard output is sent to /dev/null and standard input comes
// from /dev/null (every question keeps its default), unless QL_FUZZ_VERBOSE
// is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quilan/state.h"
#include "tests/support/table_builder.h"

namespace qlfuzz {

// The scratch directory of this process (created at the first call, on the
// memory file system /dev/shm when it is writable, with the resident state
// file in it and QL_RESIDENT pointing at it).
const std::string& ScratchDir();
std::string ScratchFile(const std::string& name);

// The resident loaded anew with these settings (by default: language 0,
// both code-set settings 0, code sets 0, 11, 13, the default hotkey lists).
void ResetResident(const quilan::Settings& settings = {});

[[noreturn]] void Fail(const std::string& what);
inline void Check(bool ok, const std::string& what) {
    if (!ok) Fail(what);
}

// Big5 characters and table records (tests/support/table_builder.h).
using qltest::AddRecord;
using qltest::Big5Char;

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
void Remove(const std::string& path);
// The names in the scratch directory other than the resident's state file.
std::vector<std::string> ScratchEntries();
// Every entry but `expected` is a fault (a temporary file left behind).
void CheckOnlyEntries(const std::vector<std::string>& expected);

// The input begins with the table magic (the converter exports it).
bool IsTable(const uint8_t* data, std::size_t size);

// One in-process run of the converter; its exit status.
int RunLexvan(const std::string& source, const std::string& target);
// One in-process run of qltab with these arguments (after "qltab"): its exit
// status, checked to be one qltab gives, and what it wrote on standard error
// (caught; also shown when QL_FUZZ_VERBOSE is set).
struct QltabRun {
    int status = -1;
    std::string err;
};
QltabRun RunQltab(const std::vector<std::string>& args);
// One in-process run of the control-key setup with a file argument.
int RunCtlkey(const std::string& control_file);

// A table file as the converter writes it: header, whole records of table
// type `type` (0 or 1), terminator, nothing after it. Empty on success,
// otherwise what is wrong.
std::string TableFault(std::string_view bytes, int type);
// The table at path, whose bytes are `bytes`, is complete (TableFault) and
// the export reads it again without a stop.
void CheckWrittenTable(const std::string& path, std::string_view bytes, int type);

// Entry functions, one per target (fuzz/*_target.cpp).
int FuzzExport(const uint8_t* data, std::size_t size);
int FuzzImport(const uint8_t* data, std::size_t size);
int FuzzMerge(const uint8_t* data, std::size_t size);
int FuzzControlFile(const uint8_t* data, std::size_t size);
int FuzzKeyboard(const uint8_t* data, std::size_t size);
int FuzzRepeats(const uint8_t* data, std::size_t size);
int FuzzQltabText(const uint8_t* data, std::size_t size);
int FuzzQltabExport(const uint8_t* data, std::size_t size);
int FuzzQltabDiff(const uint8_t* data, std::size_t size);
int FuzzPhraseList(const uint8_t* data, std::size_t size);
int FuzzTable(const uint8_t* data, std::size_t size);

struct Target {
    const char* name; // also the corpus directory fuzz/corpus/<name>
    int (*entry)(const uint8_t*, std::size_t);
};
inline constexpr Target TARGETS[] = {
    {"export", FuzzExport},        {"import", FuzzImport},
    {"merge", FuzzMerge},          {"control", FuzzControlFile},
    {"keyboard", FuzzKeyboard},    {"repeats", FuzzRepeats},
    {"qltab_text", FuzzQltabText}, {"qltab_export", FuzzQltabExport},
    {"qltab_diff", FuzzQltabDiff}, {"phrase_list", FuzzPhraseList},
    {"table", FuzzTable},
};

// Generated inputs at the store's limits, too large to keep in the
// repository (fuzz/limit_seeds.cpp): name and bytes.
struct Seed {
    std::string name;
    std::string bytes;
};
std::vector<Seed> LimitSeeds(const std::string& target);

} // namespace qlfuzz

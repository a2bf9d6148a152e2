// SPDX-License-Identifier: Apache-2.0
// Texts through the new-table import: the input is the text file, read into
// a table file that does not exist yet.
//
// After every input: no temporary file is left; a table left behind (by a
// normal end, or by a stop that keeps the well-formed part) is a complete
// table of the text's type that the export reads again without a stop; an
// array text leaves an empty file; the same input run again gives the same
// table.
#include "fuzz/support.h"

namespace qlfuzz {

namespace {

// The table's type as the text header gives it, found in the written table.
int TypeOf(const std::string& table) {
    return table.size() > 4 ? static_cast<uint8_t>(table[4]) : -1;
}

} // namespace

int FuzzImport(const uint8_t* data, std::size_t size) {
    if (IsTable(data, size)) return 0; // a table source is exported: the export target's input
    const std::string source = ScratchFile("in.txt");
    const std::string target = ScratchFile("out.tab");
    WriteBytes(source, std::string_view(reinterpret_cast<const char*>(data), size));
    Remove(target);

    const int status = RunLexvan(source, target);

    CheckOnlyEntries({"in.txt", "out.tab"});
    Check(status == 0 || status == 1, "exit status " + std::to_string(status));
    if (status == 0) Check(Exists(target), "a finished import left no table");
    if (Exists(target)) {
        const std::string table = ReadBytes(target);
        // The same input again gives the same table: nothing of the run
        // before (another input) was kept.
        const std::string again = ScratchFile("again.tab");
        Check(RunLexvan(source, again) == status, "a second run ends otherwise");
        Check(ReadBytes(again) == table, "a second run writes another table");
        Remove(again);
        if (!table.empty() || status != 0) {
            const int type = TypeOf(table);
            Check(type == 0 || type == 1, "a table of type " + std::to_string(type) + " was written");
            CheckWrittenTable(target, table, type);
        }
    }
    Remove(target);
    return 0;
}

} // namespace qlfuzz

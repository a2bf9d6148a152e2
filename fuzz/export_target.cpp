// SPDX-License-Identifier: Apache-2.0
// Table files through the export path: the input is the table file, exported
// into a text file that does not exist yet.
//
// After every input: no temporary file is left; a run that ends with status
// 0 has written the text whole (header line, then CR LF and 1Ah at the end;
// an array table leaves it empty), and the same input run again gives the
// same text; a stop leaves no text file. The input then runs once more
// under message language 1 or 2.
#include "fuzz/support.h"

namespace qlfuzz {

int FuzzExport(const uint8_t* data, std::size_t size) {
    if (!IsTable(data, size)) return 0; // a text source is imported: the import target's input
    const std::string source = ScratchFile("in.tab");
    const std::string target = ScratchFile("out.txt");
    WriteBytes(source, std::string_view(reinterpret_cast<const char*>(data), size));
    Remove(target);

    const int status = RunLexvan(source, target);

    CheckOnlyEntries({"in.tab", "out.txt"});
    if (status == 0) {
        Check(Exists(target), "a finished export left no text");
        const std::string text = ReadBytes(target);
        // The same input again gives the same text: nothing of the run
        // before (another input) was kept.
        const std::string again = ScratchFile("again.txt");
        Check(RunLexvan(source, again) == 0, "a second run ends otherwise");
        Check(ReadBytes(again) == text, "a second run writes another text");
        Remove(again);
        const bool array = size > 4 && data[4] == 2;
        if (!(array && text.empty())) {
            Check(text.rfind("/IC", 0) == 0, "the text does not begin with its header");
            Check(text.size() >= 3 && text.compare(text.size() - 3, 3, "\r\n\x1a") == 0,
                  "the text does not end with CR LF 1Ah");
        }
    } else {
        Check(status == 1, "exit status " + std::to_string(status));
        Check(!Exists(target), "a stopped export left a text file");
    }
    Remove(target);

    // Once more under language 1 or 2 (GB or blank messages, another code
    // set for a table without one): a stop still leaves no text.
    quilan::Settings other;
    other.language = static_cast<uint8_t>(1 + size % 2);
    ResetResident(other);
    const int other_status = RunLexvan(source, target);
    ResetResident();
    CheckOnlyEntries({"in.tab", "out.txt"});
    Check(other_status == 0 || other_status == 1, "exit status " + std::to_string(other_status));
    Check(other_status == 0 || !Exists(target), "a stopped export left a text file");
    Remove(target);
    return 0;
}

} // namespace qlfuzz

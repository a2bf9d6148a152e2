// SPDX-License-Identifier: Apache-2.0
// A driver of qltab's phrase lists for scripts and measurements, until the
// command takes them:
//
//   qltab_phrases_driver import TABLE TYPE CODE_SET [--fit] [--per-key=N] LIST...
//       the lists into a new table file (the summary on standard output,
//       errors on standard error; status 0, 1 or 2 as the import's)
//   qltab_phrases_driver export TABLE
//       the table's records as PHRASE<TAB>WEIGHT lines on standard output
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qltab/import.h"
#include "qltab/phrase_list.h"
#include "table/table.h"

namespace {

// Returns the status for a wrong call, so that callers can return it directly.
int Usage() {
    std::fprintf(stderr, "usage: qltab_phrases_driver import TABLE TYPE CODE_SET [--fit] [--per-key=N] LIST...\n"
                         "       qltab_phrases_driver export TABLE\n");
    return 1;
}

// Appends to bytes without clearing it; after a read error the part already read stays in it.
bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before the file is closed.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

int Import(int argc, char** argv) {
    if (argc < 6) return Usage();
    qltab::ImportOptions options;
    // Only the exact text "0" selects Characters; any other text selects Phrases.
    options.type = std::strcmp(argv[3], "0") == 0 ? table::TableType::Characters : table::TableType::Phrases;
    options.code_set = static_cast<uint8_t>(std::stoi(argv[4]));
    std::vector<qltab::PhraseList> lists;
    for (int i = 5; i < argc; ++i) {
        // Options and lists may be mixed from here on. The import starts after the loop, so an
        // option behind a list still applies to all lists.
        if (std::strcmp(argv[i], "--fit") == 0) {
            options.fit = true;
        } else if (std::strncmp(argv[i], "--per-key=", 10) == 0) {
            // 10 is the length of "--per-key=", so "--per-key=5" is read from the "5".
            options.per_key = static_cast<uint32_t>(std::stoul(argv[i] + 10));
        } else {
            lists.push_back(qltab::ReadPhraseListFile(argv[i]));
        }
    }
    const qltab::ImportResult r = qltab::ImportPhrases(lists, options);
    for (const std::string& line : r.summary) std::printf("%s\n", line.c_str());
    for (const std::string& line : r.errors) std::fprintf(stderr, "qltab_phrases_driver: %s\n", line.c_str());
    // Returning before the fopen matters: "wb" empties an existing file, so a failed import leaves
    // the old table as it was.
    if (r.status == qltab::ImportStatus::Failed) return 1;
    std::FILE* out = std::fopen(argv[2], "wb");
    // fclose belongs to the test because buffered bytes may be written only then, and a full disk
    // may show up only there.
    if (out == nullptr || std::fwrite(r.table.data(), 1, r.table.size(), out) != r.table.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "qltab_phrases_driver: cannot write %s\n", argv[2]);
        return 1;
    }
    // Any status but Failed gets here with the table written, and its numeric value becomes the
    // exit status.
    return static_cast<int>(r.status);
}

int Export(int argc, char** argv) {
    if (argc != 3) return Usage();
    std::vector<uint8_t> bytes;
    if (!ReadFile(argv[2], bytes)) {
        std::fprintf(stderr, "qltab_phrases_driver: cannot read %s\n", argv[2]);
        return 1;
    }
    auto t = table::Table::Load(bytes);
    if (!t.ok()) {
        std::fprintf(stderr, "qltab_phrases_driver: %s: %s\n", argv[2], table::ErrorName(t.error().code));
        return 1;
    }
    const qltab::PhrasesText text = qltab::ExportPhrases(t.value());
    // The text is written even if entries were dropped; those are named on standard error, which
    // keeps standard output to the records, and status 2 reports a text that is not ok().
    std::fwrite(text.text.data(), 1, text.text.size(), stdout);
    for (const std::string& d : text.dropped) std::fprintf(stderr, "qltab_phrases_driver: %s\n", d.c_str());
    return text.ok() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    // Both commands get the whole argv, so their indexes count from the program's name and TABLE
    // is argv[2].
    if (argc >= 2 && std::strcmp(argv[1], "import") == 0) return Import(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return Export(argc, argv);
    return Usage();
}

// SPDX-License-Identifier: Apache-2.0
// Phrase lists as today's input methods ship them, read into phrases with
// weights.
//
// Forms: one phrase a line (`PHRASE`), or `PHRASE<TAB or blanks>WEIGHT`
// (rime's essay.txt, ibus-table's phrase.txt); a rime dictionary
// (`.dict.yaml`: a YAML header between `---` and `...`, whose `columns:`
// names the tab-separated columns of the entries after it; text, code,
// weight when it names none). A weight is a number, or in a dictionary a
// percentage; a phrase without one weighs 1. Blank lines and lines that
// begin with `#` are skipped. The bytes may be gzip or bzip2 data (told by
// their magic), read through zlib and libbz2; plain or decompressed, a list
// is read to a bound and refused past it. Text is UTF-8 (a BOM allowed), or
// the legacy bytes of a code set when an encoding is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qltab/text_io.h"

namespace qltab {

// One problem of a list: the line (0: the list as a whole) and column
// (1-based characters; 0: the line as a whole). Every problem of the reader
// is a failure: a list with one is not imported.
struct ListProblem {
    uint32_t line = 0;
    uint32_t column = 0;
    std::string what;
};

struct Phrase {
    std::u32string text; // Unicode scalars
    double weight = 1;
    uint32_t line = 0;   // where the list gives it
    uint32_t column = 0; // of its first character
};

struct PhraseList {
    std::string name; // as given ("-": standard input)
    std::vector<Phrase> phrases;
    std::vector<ListProblem> problems;
    bool ok() const { return problems.empty(); }
};

// "NAME:LINE:COLUMN: WHAT" (the line and column as far as known).
std::string DescribeProblem(const PhraseList& list, const ListProblem& problem);

struct ListOptions {
    std::optional<Encoding> encoding; // UTF-8 when not given (qltab/text_io.h)
    // Bytes a list may have, read or decompressed; a list beyond is refused.
    std::size_t bound = std::size_t{256} << 20;
};

// A list from its bytes (compressed or not).
PhraseList ReadPhraseList(std::string name, std::string_view bytes, const ListOptions& options = {});
// A list from a file, "-" for standard input.
PhraseList ReadPhraseListFile(const std::string& path, const ListOptions& options = {});

// Compressed bytes (gzip or bzip2, told by their magic) decompressed into
// `out`, at most `bound` bytes; plain bytes copied. An empty string, or what
// went wrong ("cut short", "expands past ...").
std::string Decompress(std::string_view bytes, std::size_t bound, std::string& out);

} // namespace qltab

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
// is read to a bound (one for all the lists of an import) and refused past
// it. Text is UTF-8 (a BOM allowed), or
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

// A phrase of a list: its characters are PhraseList::text's, so that a list
// of many short phrases holds no allocation a phrase.
struct Phrase {
    uint32_t offset = 0; // of its first character in the list's pool
    uint32_t length = 0; // characters
    double weight = 1;
    uint32_t line = 0;   // where the list gives it
    uint32_t column = 0; // of its first character
};

struct PhraseList {
    std::string name;    // as given ("-": standard input)
    std::u32string pool; // the phrases' characters (Unicode scalars), one after another
    std::vector<Phrase> phrases;
    std::vector<ListProblem> problems;
    std::size_t size = 0; // bytes of the list as read, decompressed
    bool ok() const { return problems.empty(); }
    std::u32string_view text(const Phrase& p) const { return std::u32string_view(pool).substr(p.offset, p.length); }
};

// "NAME:LINE:COLUMN: WHAT" (the line and column as far as known).
std::string DescribeProblem(const PhraseList& list, const ListProblem& problem);

// The bytes all the lists of one import may have together, as read or
// decompressed: a small compressed file can expand to far more, and every
// list is held at once.
inline constexpr std::size_t LISTS_BOUND = std::size_t{64} << 20;

struct ListOptions {
    std::optional<Encoding> encoding; // UTF-8 when not given (qltab/text_io.h)
    // Bytes the lists may have together, read or decompressed, and those of
    // the lists read before this one; a list beyond is refused.
    std::size_t bound = LISTS_BOUND;
    std::size_t before = 0;
};

// A list from its bytes (compressed or not).
PhraseList ReadPhraseList(std::string name, std::string_view bytes, const ListOptions& options = {});
// A list from a file, "-" for standard input.
PhraseList ReadPhraseListFile(const std::string& path, const ListOptions& options = {});

// Compressed bytes (gzip or bzip2, told by their magic) decompressed into
// `out`, at most `bound` bytes less `before` (those of the lists before);
// plain bytes copied. An empty string, or what went wrong ("cut short",
// "expands past ...").
std::string Decompress(std::string_view bytes, std::size_t bound, std::string& out, std::size_t before = 0);

} // namespace qltab

// SPDX-License-Identifier: Apache-2.0
// qltab's phrase lists (qltab/phrase_list.h), in process:
//
//   phrase_list   a list's bytes, plain or compressed (gzip, bzip2), read
//                 with an encoding chosen by the input's size (none,
//                 utf-8, big5, gb2312, euc-kr) and a bound of 64 KB; plain
//                 bytes are also read gzipped, with the same result. A list
//                 read whole is imported (type 1 or 0 by the size, fitted
//                 to code set 0 or 13): it fails only where no phrase
//                 gives an entry; the table loads, holds the entries it
//                 counts as kept, and its phrases export imports back to
//                 the same bytes.
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "qltab/import.h"
#include "qltab/phrase_list.h"
#include "table/table.h"

namespace qlfuzz {

namespace {

constexpr std::size_t BOUND = 65536;

const char* const ENCODINGS[] = {nullptr, "utf-8", "big5", "gb2312", "euc-kr"};

std::string Gzip(std::string_view in) {
    z_stream z{};
    Check(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2 failed");
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    Check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate did not finish");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Shown(const qltab::PhraseList& list) {
    std::string s;
    for (const qltab::Phrase& p : list.phrases) {
        s += std::to_string(p.line) + ":" + std::to_string(p.column) + "=" + std::to_string(p.weight) + " ";
        for (const char32_t c : list.text(p)) s += std::to_string(static_cast<uint32_t>(c)) + ",";
        s += "\n";
    }
    for (const qltab::ListProblem& p : list.problems) s += qltab::DescribeProblem(list, p) + "\n";
    return s;
}

} // namespace

int FuzzPhraseList(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qltab::ListOptions options;
    options.bound = BOUND;
    if (const char* e = ENCODINGS[size % 5]) options.encoding = qltab::EncodingByName(e);
    const qltab::PhraseList list = qltab::ReadPhraseList("in", bytes, options);
    for (const qltab::Phrase& p : list.phrases) {
        Check(p.length > 0 && p.offset + p.length <= list.pool.size() && p.line > 0 && p.column > 0 && p.weight >= 0,
              "a phrase read without its text or place");
    }
    std::string plain;
    if (qltab::Decompress(bytes, BOUND, plain).empty() && plain == bytes) {
        // Plain bytes read the same through gzip.
        Check(Shown(qltab::ReadPhraseList("in", Gzip(bytes), options)) == Shown(list),
              "a list read differently once gzipped");
    }
    if (!list.ok()) return 0;

    qltab::ImportOptions import;
    import.type = size % 2 == 0 ? table::TableType::Phrases : table::TableType::Characters;
    import.code_set = size % 3 == 0 ? 13 : 0;
    import.fit = true;
    const std::vector<qltab::PhraseList> lists{list};
    const qltab::ImportResult r = qltab::ImportPhrases(lists, import);
    Check(r.status != qltab::ImportStatus::Failed || r.table.empty(), "a failed import gave a table");
    // A list read whole fails to import, fitted, only when no phrase gives an entry.
    Check(r.status != qltab::ImportStatus::Failed || r.counts.entries == 0,
          "a fitted import of a list read whole failed with entries to keep");
    if (r.status == qltab::ImportStatus::Failed) return 0;
    auto t = table::Table::Load(r.table);
    Check(t.ok(), "an imported table that does not load");
    std::size_t entries = 0;
    for (const table::Record rec : t.value().records()) {
        for ([[maybe_unused]] const table::Entry e : rec.entries()) ++entries;
    }
    Check(entries == r.counts.entries_kept, "an imported table holds other entries than it counts as kept");
    const qltab::PhrasesText text = qltab::ExportPhrases(t.value());
    Check(text.ok(), "an imported table whose phrases do not all export");
    qltab::ImportOptions again = import;
    again.fit = false;
    const std::vector<qltab::PhraseList> back{qltab::ReadPhraseList("back", text.text)};
    Check(qltab::ImportPhrases(back, again).table == r.table,
          "the phrases export did not import back to the same table");
    return 0;
}

} // namespace qlfuzz

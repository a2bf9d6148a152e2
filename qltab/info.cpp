// SPDX-License-Identifier: Apache-2.0
// info: what a table holds and how full its blocks are, as rows or JSON.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qltab/array_text.h"
#include "qltab/commands.h"
#include "qltab/input.h"
#include "qltab/progress.h"
#include "qltab/queries.h"
#include "qltab/report.h"
#include "qltab/tables.h"
#include "qltab/text.h"
#include "qltab/text_io.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"

namespace qltab {

namespace {

// Describes the tables named on the command line, as labelled rows or as one JSON array. Info
// reads a table, walks its records for the counts and the largest one, and has FindUnshowable
// count what an export would drop; both forms are made from these same figures. Rows are printed
// table by table, while the JSON gathers in one string printed after the last table, so the array
// is closed even when some inputs gave no table. Small helpers turn code sets, strings, widths and
// fill levels into text, and one Report carries the problems to the exit status.
std::string CodeSetName(int code_set) {
    if (code_set == table::CODE_SET_NATIVE) return Tr("none recorded");
    if (auto e = EncodingOfCodeSet(code_set)) return EncodingName(*e);
    return Tr("no tables");
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            // JSON is UTF-8: a byte that begins no UTF-8 sequence (a file name's) is U+FFFD.
            char32_t scalar = 0;
            const std::size_t n = text::DecodeUtf8(s, i, scalar);
            if (n == 0) {
                out += "\\ufffd";
            } else {
                out.append(s, i, n);
                // The loop adds one itself: for a character of three bytes i moves by 2 here and
                // by 1 there. Without this step its trailing bytes would be decoded again as
                // characters of their own.
                i += n - 1;
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Columns of UTF-8 text on a terminal: two for the wide characters of East Asia, one for any other.
std::size_t DisplayWidth(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = 0;
        const std::size_t n = text::DecodeUtf8(s, i, c);
        // A byte that decodes to nothing counts as one column and is stepped over alone, so the
        // loop always moves on.
        i += n == 0 ? 1 : n;
        // U+303F lies inside the CJK range but is a narrow character, hence its exception.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

// Bytes of a block that a new key can still use: none past its fill limit.
uint32_t RoomForNewKeys(uint32_t used) {
    // Both values are unsigned, so a block past the limit would wrap to a huge room without this
    // test.
    return used >= table::BLOCK_FILL_LIMIT ? 0 : table::BLOCK_FILL_LIMIT - used;
}

std::string Bar(uint32_t used, uint32_t size) {
    constexpr int WIDTH = 24;
    // Rounded up, so that a block with little in it still shows a mark. With a size of 100, a use
    // of 0 gives 0 marks, 1 gives (24 + 99) / 100 = 1, 50 gives 12 and 100 gives 24. The product
    // is taken in 64 bits so that it cannot overflow.
    const int filled = static_cast<int>((static_cast<uint64_t>(used) * WIDTH + size - 1) / size);
    // used must not be over size: filled would pass WIDTH and the count of dots would go negative.
    // The caller clamps it.
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(WIDTH - filled), '.') + "]";
}

} // namespace

int Info(const Options& o) {
    Report report;
    if (o.args.empty()) {
        report.Usage(Tr("info: no table given"));
        return EXIT_FAILED;
    }
    std::string json;
    for (const std::string& path : o.args) {
        std::string bytes;
        const std::optional<table::Table> t = ReadTable(path, bytes, report);
        // An input that gives no table is passed over, and the remaining ones are still described.
        if (!t) continue;
        const std::string name = Shown(path);
        const table::TableType type = t->type();
        std::size_t records = 0;
        std::size_t entries = 0;
        uint16_t largest_key = 0;
        std::size_t largest_entries = 0;
        std::size_t largest_size = 0;
        for (const table::Record r : t->records()) {
            ++records;
            const std::size_t n = EntriesOf(r, type).size();
            entries += n;
            // The first record sets the values whatever its size; after it only a strictly larger
            // one replaces them. Of records of 6, 10 and 10 bytes the second is shown.
            if (records == 1 || r.size() > largest_size) {
                largest_key = r.key();
                largest_entries = n;
                largest_size = r.size();
            }
        }
        const std::array<uint32_t, table::MAX_STORE_BLOCKS> used = t->block_use();
        const int code_set = t->code_set();
        // The problem is reported but the loop goes on, so such a table still gets its rows or its
        // JSON object.
        if (!IsKnownCodeSet(code_set)) report.Fail(name, UnknownCodeSetText(code_set));
        const Unshowable unshowable = FindUnshowable(t->records(), type, code_set);
        if (o.json) {
            std::string key;
            if (records > 0 && type == table::TableType::Array) {
                // The key's text is made from the full value before the mask below clears bit 15
                // for the "code" field: 0x8041 is then given as 0x0041.
                key = ArrayKey(largest_key); // as its text writes it, the code as stored
                largest_key &= 0x7FFF;
            } else if (records > 0) {
                AppendUtf8(key, InternalToUnicode(largest_key));
            }
            // An empty string means that no table has been written yet, so the first opens the
            // array and each later one puts a comma before itself.
            json += json.empty() ? "[\n" : ",\n";
            json += "  {\"file\": " + Json(name) + ", \"type\": " + std::to_string(static_cast<int>(type)) +
                    ", \"code_set\": " + std::to_string(code_set) + ", \"records\": " + std::to_string(records) +
                    ", \"entries\": " + std::to_string(entries) + ", \"bytes\": " + std::to_string(bytes.size()) +
                    ", \"block_size\": " + std::to_string(table::STORE_BLOCK_SIZE) + ", \"blocks\": [" +
                    std::to_string(used[0]) + ", " + std::to_string(used[1]) + ", " + std::to_string(used[2]) +
                    "], \"room_for_new_keys\": [" + std::to_string(RoomForNewKeys(used[0])) + ", " +
                    std::to_string(RoomForNewKeys(used[1])) + ", " + std::to_string(RoomForNewKeys(used[2])) +
                    "], \"legacy_export_leaves_out\": {\"records\": " + std::to_string(unshowable.records) +
                    ", \"phrases\": " + std::to_string(unshowable.phrases) + "}, \"largest\": ";
            // A table without records has no largest one and gets null; either branch also closes
            // the table's own object.
            if (records == 0) {
                json += "null}";
            } else {
                json += "{\"key\": " + Json(key) + ", \"code\": " + Json(HexCode(largest_key)) +
                        ", \"entries\": " + std::to_string(largest_entries) +
                        ", \"bytes\": " + std::to_string(largest_size) + "}}";
            }
            continue;
        }
        Print(stdout, "%s\n", name.c_str());
        // Labels padded to one column by their display width (a CJK character takes two).
        std::vector<std::pair<std::string, std::string>> rows;
        rows.emplace_back(Tr("type"), std::to_string(static_cast<int>(type)) + " (" + TypeName(type) + ")");
        rows.emplace_back(Tr("code set"), std::to_string(code_set) + " (" + CodeSetName(code_set) + ")");
        rows.emplace_back(Tr("records"), std::to_string(records));
        rows.emplace_back(Tr("entries"), std::to_string(entries));
        rows.emplace_back(Tr("bytes"), std::to_string(bytes.size()));
        for (std::size_t b = 0; b < used.size(); ++b) {
            // Against the room a new key can use: a block takes no new key past its fill limit.
            const uint32_t room = RoomForNewKeys(used[b]);
            char numbers[32];
            std::snprintf(numbers, sizeof numbers, "%5u / %u", used[b], table::STORE_BLOCK_SIZE);
            // The bar is full at the fill limit, while the figure beside it counts against the
            // whole block. Use past the limit is clamped, as Bar requires.
            rows.emplace_back(Tr("block") + std::string(" ") + std::to_string(b + 1),
                              Bar(std::min(used[b], table::BLOCK_FILL_LIMIT), table::BLOCK_FILL_LIMIT) + " " + numbers +
                                  ", " + Fill(Tr("{1} bytes left for new keys"), {std::to_string(room)}));
        }
        if (unshowable.records + unshowable.phrases > 0) {
            rows.emplace_back(Tr("left out by lexvan's export"),
                              type == table::TableType::Phrases
                                  ? Fill(Tr("{1} records and {2} phrases"),
                                         {std::to_string(unshowable.records), std::to_string(unshowable.phrases)})
                                  : Fill(Tr("{1} records"), {std::to_string(unshowable.records)}));
        }
        if (records > 0) {
            rows.emplace_back(Tr("largest record"),
                              (type == table::TableType::Array ? ArrayKeyText(largest_key) : KeyText(largest_key)) +
                                  ", " + std::to_string(largest_entries) + " " + Tr("entries") + ", " +
                                  std::to_string(largest_size) + " " + Tr("bytes"));
        }
        // Labels take at least 16 columns, more if one is wider. As width is the maximum over all
        // rows, the subtraction below cannot go under zero; a label of 7 columns gets 9 spaces.
        // Padding by printf would count bytes, not columns.
        std::size_t width = 16;
        for (const auto& row : rows) width = std::max(width, DisplayWidth(row.first));
        for (const auto& [label, value] : rows) {
            Print(stdout, "  %s%s %s\n", label.c_str(), std::string(width - DisplayWidth(label), ' ').c_str(),
                  value.c_str());
        }
    }
    if (o.json) {
        Progress::ClearLine();
        // The joined string is a temporary that lives until printf returns, so its pointer is good
        // for the call. With no table read the output is still a valid, empty array.
        std::printf("%s\n", json.empty() ? "[]" : (json + "\n]").c_str());
    }
    return report.failed() ? EXIT_FAILED : EXIT_DONE;
}

} // namespace qltab

// SPDX-License-Identifier: Apache-2.0
// The table library's public header (table/table.h) over any bytes. The
// input is tried as a table file: Table::Load and TableView::Open agree
// (the same error at the same byte, or the same records, and each key's
// records found by Find as a walk finds them), and a loaded table serialises
// to the bytes it accepted: the header and its records up to the
// terminator, then the terminator. The bytes after what it accepted (after
// the header when it was refused, into a new table of the header's type)
// are lines for one session: key (2 bytes), length (1 byte), record data.
// The header's reserved bytes choose the session: byte 6 bit 0 the new
// table's placement (a new table only), bit 1 a text of another type, bit 2
// data made well formed (bit 7 of each character's first byte set, a
// phrase's start marked); byte 7 the text's code set. After the session the
// table is sound (it serialises to a table that loads to the same records,
// every key's records found), an ended session stays ended, and each key's
// record is what the model of the documented merge steps makes of its lines
// (tests/support/merge_model.h) while the session holds every line.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "table/table.h"
#include "tests/support/merge_model.h"

namespace qlfuzz {

namespace {

using Bytes = std::vector<uint8_t>;

std::string Text(std::span<const uint8_t> b) {
    return {b.begin(), b.end()};
}

struct Rec {
    std::string key, data; // key as in the text (bit 7 of its first byte set)
    bool operator==(const Rec&) const = default;
};

Rec AsRec(const table::Record& r) {
    return {std::string{static_cast<char>(r.key() >> 8), static_cast<char>(r.key() & 0xFF)}, Text(r.data())};
}

std::vector<Rec> RecordsOf(const table::Records& records) {
    std::vector<Rec> out;
    for (const table::Record r : records) out.push_back(AsRec(r));
    return out;
}

uint16_t Code(const std::string& key) {
    return static_cast<uint16_t>(static_cast<uint8_t>(key[0]) << 8 | static_cast<uint8_t>(key[1]));
}

// Every key's records by Find as the walk over all records gives them (the
// first `most` keys).
template <typename T>
void CheckFind(const T& t, const std::vector<Rec>& all, std::size_t most = 256) {
    std::map<std::string, std::vector<Rec>> by_key;
    for (const Rec& r : all) by_key[r.key].push_back(r);
    std::size_t n = 0;
    for (const auto& [key, same] : by_key) {
        if (n++ == most) break;
        Check(RecordsOf(t.Find(Code(key))) == same, "Find differs from the walk");
        Check(RecordsOf(t.Find(Code(key) & 0x7FFF)) == same, "Find without bit 15 differs");
    }
    // A key no record has.
    for (uint16_t k = 0x8000; k < 0x8010; ++k) {
        if (by_key.count(std::string{static_cast<char>(k >> 8), static_cast<char>(k & 0xFF)}) == 0) {
            Check(t.Find(k).empty(), "Find of an absent key gives records");
        }
    }
}

// The table serialises to a file that loads and opens to its records.
void CheckSound(const table::Table& t) {
    const auto bytes = t.Serialize();
    Check(bytes.ok(), "Serialize failed");
    Check(bytes.value().size() == t.file_size(), "file_size differs from the bytes");
    const std::vector<Rec> all = RecordsOf(t.records());
    Check(all.size() == t.record_count(), "record_count differs from the walk");
    for (const uint32_t use : t.block_use()) Check(use < table::STORE_BLOCK_SIZE, "a block beyond its size");
    const auto again = table::Table::Load(bytes.value());
    Check(again.ok(), std::string("the serialised table does not load: ") + table::ErrorName(again.error().code));
    Check(RecordsOf(again.value().records()) == all, "the serialised table loads other records");
    const auto view = table::TableView::Open(bytes.value());
    Check(view.ok() && RecordsOf(view.value().records()) == all, "the serialised table opens to other records");
    CheckFind(t, all);
}

// The record data Add stores for a line that it takes.
std::string Stored(const std::string& data, bool phrases) {
    if (phrases) return data;
    std::string once;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        if (seen.insert(data.substr(i, 2)).second) once += data.substr(i, 2);
    }
    return once;
}

} // namespace

int FuzzTable(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> input(data, size);
    table::Result<table::Table> loaded = table::Table::Load(input);
    const table::Result<table::TableView> view = table::TableView::Open(input);
    Check(loaded.ok() == view.ok(), "Load and Open disagree");
    std::size_t lines_from = std::min<std::size_t>(size, table::TABLE_HEADER_SIZE);
    bool fresh = true;
    std::vector<Rec> start;
    if (!loaded.ok()) {
        Check(loaded.error().code == view.error().code, "Load and Open give other errors");
        Check(loaded.error().offset == view.error().offset, "Load and Open give other offsets");
        Check(loaded.error().offset <= size, "an error beyond the input");
        Check(loaded.error().code != table::Error::None && loaded.error().code != table::Error::OutOfMemory,
              "a refusal without its reason");
    } else {
        const table::Table& t = loaded.value();
        start = RecordsOf(t.records());
        Check(start == RecordsOf(view.value().records()), "Load and Open give other records");
        std::size_t accepted = table::TABLE_HEADER_SIZE;
        for (const Rec& r : start) accepted += 4 + r.data.size();
        const auto bytes = t.Serialize();
        Check(bytes.ok(), "Serialize failed");
        std::string expected(reinterpret_cast<const char*>(data), accepted);
        expected += std::string(2, '\0');
        Check(Text(bytes.value()) == expected, "Serialize is not the accepted part of the input");
        Check(Text(t.Serialize().value()) == expected, "a second Serialize differs");
        CheckFind(t, start);
        CheckFind(view.value(), start);
        // The lines follow the terminator, when there is one.
        lines_from = accepted + 2 <= size && data[accepted] == 0 && data[accepted + 1] == 0 ? accepted + 2 : size;
        fresh = false;
    }

    // The session.
    const uint8_t type_byte = size > 4 ? data[4] : 0;
    const uint8_t choice = size > 6 ? data[6] : 0;
    const uint8_t code_set = size > 7 ? data[7] : 0;
    table::Header header;
    header.type = static_cast<table::TableType>(type_byte % 3);
    if (!fresh) header = loaded.value().header();
    table::Table t = fresh ? std::move(table::Table::New(header).value()) : std::move(loaded).value();
    const bool new_placement = fresh && (choice & 1) != 0;
    const auto text_type =
        (choice & 2) != 0 ? static_cast<table::TableType>((static_cast<int>(header.type) + 1) % 3) : header.type;
    const bool phrases = text_type != table::TableType::Characters;
    const bool shape = (choice & 4) != 0;
    table::Session s =
        t.Merge(text_type, code_set, new_placement ? table::Placement::NewTable : table::Placement::Lines);

    // The model: the table's records, none added yet; with keys of several
    // records a spill may change which comes first, so it is left aside.
    qltest::MergeModel model(phrases);
    std::vector<qltest::ModelRecord> model_start;
    std::set<std::string> keys;
    bool modelled = text_type == header.type && text_type != table::TableType::Array;
    for (const Rec& r : start) {
        modelled = modelled && keys.insert(r.key).second;
        model_start.push_back({r.key, r.data, 0});
    }
    model.Load(model_start);

    table::AddResult end;
    bool ended = false;
    std::string full_key; // the key of the line that found the table full
    qltest::MergeModel before_full = model;
    for (std::size_t at = lines_from; at + 3 <= size;) {
        const auto key = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
        const std::size_t n = std::min<std::size_t>(data[at + 2], size - at - 3);
        std::string line(reinterpret_cast<const char*>(data + at + 3), n);
        at += 3 + n;
        if (shape) {
            for (std::size_t i = 0; i < line.size(); i += 2) line[i] = static_cast<char>(line[i] | 0x80);
            if (phrases && !line.empty()) line[0] = static_cast<char>(line[0] & 0x7F);
        }
        const table::AddResult r =
            s.Add(key, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
        if (ended) {
            Check(r.kind == end.kind && r.error == end.error, "an ended session took a line");
            continue;
        }
        const std::string text_key{static_cast<char>((key >> 8) | 0x80), static_cast<char>(key & 0xFF)};
        // A new table's session goes on past its lines' own placement, the
        // line kept for the second.
        const bool overflow = new_placement && r.kind == table::AddResult::Kind::Full;
        // A new key that finds no room (a merge's Full may come of the
        // records its spill moves, which needed and room do not count).
        if (overflow && !r.existed) Check(r.needed > r.room, "full with room enough");
        switch (overflow ? table::AddResult::Kind::Stored : r.kind) {
        case table::AddResult::Kind::Stored:
            if (modelled) {
                Check(r.existed == (model.Find(text_key) != nullptr), "existed differs from the model");
                before_full = model;
                model.Add(text_key, Stored(line, phrases));
                if (!new_placement && r.kind == table::AddResult::Kind::Stored) {
                    Check(RecordsOf(t.Find(key)).front().data == model.Find(text_key)->data,
                          "the record differs from the model");
                }
            }
            break;
        case table::AddResult::Kind::Dropped:
            Check(r.reason != table::AddResult::Reason::None, "dropped without a reason");
            break;
        case table::AddResult::Kind::Full:
            if (!r.existed) Check(r.needed > r.room, "full with room enough");
            full_key = text_key;
            [[fallthrough]];
        case table::AddResult::Kind::Failed:
            Check(r.error != table::Error::None, "an end without its error");
            Check(r.error != table::Error::TypeMismatch || text_type != header.type, "a type mismatch of one type");
            end = r;
            ended = true;
            break;
        }
    }
    const table::Session::Outcome o = s.Finish();
    // A new table's session ends at Finish when no placement holds its lines.
    const bool unplaced = new_placement && !ended && o.result.kind == table::AddResult::Kind::Full;
    // A text of another type ends so without a line too.
    const bool refused = text_type != header.type && o.result.error == table::Error::TypeMismatch;
    Check(o.ok() == !ended || unplaced || refused, "the outcome differs from the lines' results");
    Check(text_type == header.type || !o.ok(), "a text of another type was taken");
    CheckSound(t);
    if (modelled && o.ok()) {
        // Each key's record as the model makes it (a new table placed a
        // second time: in the order of the keys' first lines).
        if (new_placement && o.overflow_at != 0) {
            std::vector<Rec> expected;
            for (const qltest::ModelRecord& m : model.records()) expected.push_back({m.key, m.data});
            Check(RecordsOf(t.records()) == expected, "the new table differs from the model");
        } else {
            for (const qltest::ModelRecord& m : model.records()) {
                Check(RecordsOf(t.Find(Code(m.key))) == std::vector<Rec>{{m.key, m.data}},
                      "a record differs from the model");
            }
        }
    } else if (modelled && !new_placement && end.kind == table::AddResult::Kind::Full) {
        // The table holds every record once: the full line's record as before
        // it or after it, the others as the model has them.
        for (const qltest::ModelRecord& m : model.records()) {
            const std::vector<Rec> got = RecordsOf(t.Find(Code(m.key)));
            Check(got.size() == 1, "a record lost or doubled at the end");
            if (m.key != full_key) Check(got.front().data == m.data, "a record differs from the model at the end");
        }
    }
    return 0;
}

} // namespace qlfuzz

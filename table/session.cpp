// SPDX-License-Identifier: Apache-2.0
// The sessions of table/table.h: one text's lines into a table through the
// engine (table/engine.h), and a new table's second placement.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "table/engine.h"
#include "table/table.h"

namespace table {

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

AddResult Failed(Error e) {
    AddResult r;
    r.kind = AddResult::Kind::Failed;
    r.error = e;
    return r;
}

AddResult Dropped(AddResult::Reason reason) {
    AddResult r;
    r.kind = AddResult::Kind::Dropped;
    r.reason = reason;
    return r;
}

// A line's record data as the engine stores it, taken as the text reader
// takes a record line back: an even count of bytes; a phrases line
// starting a phrase (bit 7 of its first byte clear), kept as it is; a
// characters line whose every character has bit 7 of its first byte set,
// of which each distinct character is kept once, in line order (written to
// `out`). The entries and their byte count; a count of 0 when the data is
// not record data of the type.
struct Entries {
    const uint8_t* bytes = nullptr;
    uint16_t length = 0;
};
Entries LineEntries(bool phrases, std::span<const uint8_t> data, uint8_t* out) {
    const std::size_t n = data.size();
    if (n % 2 != 0) return {};
    if (phrases) {
        if ((data[0] & 0x80) != 0) return {};
        return {data.data(), static_cast<uint16_t>(n)};
    }
    return {out, DistinctCharacters(data.data(), n, out)};
}

// Room made beforehand in the indexes that a stored line adds to, so that
// no allocation fails once the store has begun to change: the record
// locations of every block (a spill lists the records it moves again in
// the last block), the key's page, the key index.
void ReserveForLine(Engine& engine, uint16_t key) {
    RecordMap& map = engine.store.records;
    std::size_t records = 1;
    for (const std::vector<uint32_t>& offsets : map.offsets) records += offsets.size();
    if (records > map.reserved) {
        std::size_t least = SIZE_MAX;
        for (std::size_t b = 0; b < map.offsets.size(); ++b) {
            if (map.offsets[b].capacity() < records)
                map.offsets[b].reserve(std::max(records, 2 * map.offsets[b].capacity()));
            if (map.keys[b].capacity() < records) map.keys[b].reserve(std::max(records, 2 * map.keys[b].capacity()));
            least = std::min({least, map.offsets[b].capacity(), map.keys[b].capacity()});
        }
        map.reserved = least;
    }
    map.Slot(key);
    std::vector<KeyIndexEntry>& entries = engine.key_index.entries;
    if (entries.capacity() <= entries.size()) entries.reserve(std::max<std::size_t>(16, 2 * entries.capacity()));
}

} // namespace

// --- Session ---------------------------------------------------------------

// The lines of a NewTable session, kept for its second placement: the
// engine's data of each line one after the other in chunks of 64 KiB (a
// line never spans two; a full chunk is never moved), and per line its key
// and where its data lies.
struct Session::Lines {
    static constexpr std::size_t CHUNK_SIZE = 0x10000;
    struct Line {
        uint16_t key = 0;
        uint16_t length = 0;
        uint16_t offset = 0; // in its chunk
        uint32_t chunk = 0;
    };
    std::vector<Line> lines;
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    std::size_t used = CHUNK_SIZE; // of the last chunk
    std::bitset<0x8000> keys;      // the keys of the lines

    // Where the kept copy lies.
    const uint8_t* Keep(uint16_t key, const uint8_t* data, uint16_t length) {
        if (CHUNK_SIZE - used < length) {
            if (chunks.size() == chunks.capacity()) chunks.reserve(std::max<std::size_t>(16, 2 * chunks.size()));
            chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(CHUNK_SIZE));
            used = 0;
        }
        const auto chunk = static_cast<uint32_t>(chunks.size() - 1);
        lines.push_back({key, length, static_cast<uint16_t>(used), chunk});
        uint8_t* const kept = chunks.back().get() + used;
        std::memcpy(kept, data, length);
        used += length;
        return kept;
    }
    const uint8_t* Data(const Line& line) const { return chunks[line.chunk].get() + line.offset; }
};

Session::Session(Table& table, TableType type, uint8_t code_set, Placement placement)
    : table_(&table), type_(type), code_set_(code_set), placement_(placement), phrases_(type != TableType::Characters) {
    // A new run: nothing of the records is added by it yet.
    for (KeyIndexEntry& entry : table.engine_->key_index.entries) entry.count = 0;
}

Session::Session(Session&&) noexcept = default;
Session::~Session() = default;

AddResult Session::TooLong() {
    ++adds_;
    return Dropped(AddResult::Reason::TooLong);
}

AddResult Session::Add(uint16_t key, std::span<const uint8_t> data) {
    return AddEncoded(key, data);
}

AddResult Session::AddEncoded(uint16_t key, std::span<const uint8_t> data) {
    if (finished_) return stop_.result.ok() ? Failed(Error::None) : stop_.result;
    const bool collecting = placement_ == Placement::NewTable && stop_.result.kind == AddResult::Kind::Full;
    if (stop_.at != 0 && !collecting) return stop_.result;
    ++adds_;
    if (type_ != table_->header_.type) {
        stop_ = {Failed(Error::TypeMismatch), adds_, 0};
        return stop_.result;
    }
    // An array table's records are no lines of a text (the engine's merge
    // is of characters and phrases).
    if (type_ == TableType::Array) return Dropped(AddResult::Reason::Malformed);
    // A record keyed 0 would read as the file's terminator.
    if ((key & 0x7FFF) == 0) return Dropped(AddResult::Reason::Malformed);
    if (data.empty()) return Dropped(AddResult::Reason::NoEntries);
    if (data.size() > MAX_LINE_DATA) return Dropped(AddResult::Reason::TooLong);
    Engine& engine = *table_->engine_;
    // The line as a merge takes it: key, entries, CR LF and a zero byte.
    uint8_t* const line = line_.data();
    Entries entries;
    bool kept_key_before = false; // a NewTable session's earlier line had the key
    const auto k = static_cast<uint16_t>(key & 0x7FFF);
    try {
        // (After lexvan's placement has overflowed the line is kept for the second.)
        entries = LineEntries(phrases_, data, line + 2);
        if (entries.length == 0) return Dropped(AddResult::Reason::Malformed);
        if (placement_ == Placement::NewTable) {
            if (!lines_) lines_ = std::make_unique<Lines>();
            entries.bytes = lines_->Keep(k, entries.bytes, entries.length);
            kept_key_before = lines_->keys.test(k);
            lines_->keys.set(k);
        }
        if (stop_.at == 0) {
            // A block that memory could not be had for when the last one
            // filled (the session then ended) is made now.
            TableStore& store = engine.store;
            if (!store.blocks[static_cast<std::size_t>(store.last_block)] &&
                engine.AllocateBlock(store.last_block) != Error::None) {
                throw std::bad_alloc();
            }
            ReserveForLine(engine, k);
        }
    } catch (const std::bad_alloc&) {
        stop_ = {Failed(Error::OutOfMemory), adds_, 0};
        return stop_.result;
    }
    if (stop_.at != 0) return AddResult{AddResult::Kind::Stored, AddResult::Reason::None, kept_key_before};

    AddResult r;
    int16_t block = 0;
    uint32_t offset = 0;
    const TableStore& store = engine.store;
    r.existed = store.records.Find(k, block, offset);
    r.needed = RECORD_HEAD_SIZE + entries.length;
    if (r.existed) r.needed += RecordView{store.blocks[static_cast<std::size_t>(block)].get() + offset}.length();
    const uint32_t used = store.block_used[static_cast<std::size_t>(store.last_block)];
    r.room = store.full || used + 1 >= STORE_BLOCK_SIZE ? 0 : STORE_BLOCK_SIZE - 1 - used;
    if (!r.existed && used >= BLOCK_FILL_LIMIT) r.room = 0; // closed for new keys
    line[0] = static_cast<uint8_t>((key >> 8) | 0x80);
    line[1] = static_cast<uint8_t>(key & 0xFF);
    Error e = Error::None;
    try {
        if (r.existed) {
            // A merge works in the line (the entries that went in are left there).
            if (entries.bytes != line + 2) std::memcpy(line + 2, entries.bytes, entries.length);
            line[2 + entries.length] = CR;
            line[3 + entries.length] = LF;
            line[4 + entries.length] = 0;
            uint16_t length = entries.length;
            e = engine.StoreLine(type_, line, length);
        } else {
            e = engine.AppendLine(line, entries.bytes, entries.length);
        }
    } catch (const std::bad_alloc&) {
        e = Error::OutOfMemory; // before the store changed (ReserveForLine)
    }
    if (e == Error::None) return AddResult{AddResult::Kind::Stored, AddResult::Reason::None, r.existed};
    r.kind = e == Error::FileTooBig ? AddResult::Kind::Full : AddResult::Kind::Failed;
    r.error = e;
    stop_ = {r, adds_, 0};
    return r;
}

Session::Outcome Session::Finish() {
    if (finished_) return stop_;
    finished_ = true;
    // A text of another type, even one without lines, leaves the table as it is.
    if (stop_.at == 0 && type_ != table_->header_.type) {
        stop_ = {Failed(Error::TypeMismatch), 0, 0};
        return stop_;
    }
    const bool overflowed = placement_ == Placement::NewTable && stop_.at != 0 &&
                            stop_.result.kind == AddResult::Kind::Full && lines_ != nullptr;
    Header& header = table_->header_;
    if (stop_.at != 0 && !overflowed) {
        // What the table holds is written under the text's header (a text of
        // another type changed nothing).
        if (stop_.result.error != Error::TypeMismatch) {
            header.code_set = code_set_;
            header.reserved = {};
        }
        return stop_;
    }
    // The second placement could not be made for want of memory (named at
    // the Add that needed it).
    const Outcome no_memory{Failed(Error::OutOfMemory), stop_.at, stop_.at};
    if (overflowed) {
        // Each key's record as its lines alone make it, in the order of the
        // keys' first lines, then loaded with the fills a merge leaves.
        try {
            // Each key's lines chained in their order, the chains in the
            // order of the keys' first lines.
            constexpr uint32_t NONE = 0xFFFFFFFF;
            const std::vector<Lines::Line>& kept = lines_->lines;
            std::vector<uint32_t> starts;
            std::vector<uint32_t> next(kept.size(), NONE);
            std::vector<uint32_t> last(0x8000, NONE);
            for (uint32_t i = 0; i < kept.size(); ++i) {
                uint32_t& tail = last[kept[i].key];
                if (tail == NONE) {
                    starts.push_back(i);
                } else {
                    next[tail] = i;
                }
                tail = i;
            }
            Header text_header = table_->header_;
            text_header.type = type_;
            text_header.code_set = code_set_;
            text_header.reserved = {};
            const auto head = text_header.Serialize();
            std::vector<uint8_t> file(head.begin(), head.end());
            uint8_t* const line = line_.data();
            // Each key's record made alone, in one engine made anew for each.
            std::unique_ptr<Engine> one;
            for (const uint32_t start : starts) {
                if (!one) {
                    one = std::make_unique<Engine>();
                    if (one->StartNewTable() != Error::None) return stop_ = no_memory;
                } else if (one->RestartNewTable() != Error::None) {
                    return stop_ = no_memory;
                }
                for (uint32_t i = start; i != NONE; i = next[i]) {
                    const Lines::Line& kept_line = kept[i];
                    line[0] = static_cast<uint8_t>((kept_line.key >> 8) | 0x80);
                    line[1] = static_cast<uint8_t>(kept_line.key & 0xFF);
                    std::memcpy(line + 2, lines_->Data(kept_line), kept_line.length);
                    line[2 + kept_line.length] = CR;
                    line[3 + kept_line.length] = LF;
                    line[4 + kept_line.length] = 0;
                    uint16_t length = kept_line.length;
                    if (one->StoreLine(type_, line, length) != Error::None) return stop_; // larger than a block
                }
                one->ForEachRecord(
                    [&file](const RecordView& r) { file.insert(file.end(), r.head, r.head + r.size()); });
            }
            file.push_back(0);
            file.push_back(0);
            auto engine = std::make_unique<Engine>();
            if (const Error e = engine->LoadTable(file, type_); e != Error::None) {
                return e == Error::OutOfMemory ? stop_ = no_memory : stop_;
            }
            table_->engine_ = std::move(engine);
        } catch (const std::bad_alloc&) {
            return stop_ = no_memory;
        }
    }
    header.type = type_;
    header.code_set = code_set_;
    header.reserved = {};
    Outcome done;
    done.overflow_at = overflowed ? stop_.at : 0;
    stop_ = done;
    return done;
}

} // namespace table

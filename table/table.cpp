// SPDX-License-Identifier: Apache-2.0
// The tables of table/table.h over the engine (table/engine.h): headers,
// records, tables and views. Sessions are in session.cpp.
#include "table/table.h"

#include <cstring>
#include <new>

#include "table/engine.h"

namespace table {

namespace {

// The result converts implicitly to any Result<T>, so a function can return it whatever value type
// it promises.
LoadError Failure(Error code, std::size_t offset = 0) {
    return LoadError{code, offset};
}

// The records of the blocks the engine holds, as runs.
std::array<std::span<const uint8_t>, MAX_STORE_BLOCKS> RunsOf(const Engine& engine) {
    // A block's position in the array is its block number. A missing block stays an empty span,
    // and the spans point into the engine's blocks without copying them.
    std::array<std::span<const uint8_t>, MAX_STORE_BLOCKS> runs{};
    for (int16_t b = 0; b <= engine.store.last_block && b < MAX_STORE_BLOCKS; ++b) {
        const auto i = static_cast<std::size_t>(b);
        if (engine.store.blocks[i]) runs[i] = {engine.store.blocks[i].get(), engine.store.block_used[i]};
    }
    return runs;
}

} // namespace

// --- Header ----------------------------------------------------------------

Result<Header> Header::Parse(std::span<const uint8_t> bytes) {
    // The size test comes first so that memcmp stays inside the bytes. Ten bytes that begin with
    // the magic pass here and fail below as HeaderCutShort at offset 10.
    if (bytes.size() < TableMagic.size() || std::memcmp(bytes.data(), TableMagic.data(), TableMagic.size()) != 0) {
        return Failure(Error::NotATable);
    }
    if (bytes.size() < TABLE_HEADER_SIZE) return Failure(Error::HeaderCutShort, bytes.size());
    // Checked before the cast, so a Header never holds a type beyond Array; offset 4 is the type
    // byte itself.
    if (bytes[4] > static_cast<uint8_t>(TableType::Array)) return Failure(Error::UnknownType, 4);
    Header h;
    h.type = static_cast<TableType>(bytes[4]);
    h.code_set = bytes[5];
    // Kept as read, so that Serialize writes the same ten bytes back.
    std::memcpy(h.reserved.data(), bytes.data() + 6, h.reserved.size());
    return h;
}

std::array<uint8_t, TABLE_HEADER_SIZE> Header::Serialize() const {
    std::array<uint8_t, TABLE_HEADER_SIZE> bytes{};
    std::memcpy(bytes.data(), TableMagic.data(), TableMagic.size());
    bytes[4] = static_cast<uint8_t>(type);
    bytes[5] = code_set;
    std::memcpy(bytes.data() + 6, reserved.data(), reserved.size());
    return bytes;
}

// --- Entries and records ---------------------------------------------------

bool Entry::operator==(const Entry& o) const {
    // Empty spans compare equal without calling memcmp, which must not be given null pointers.
    return bytes_.size() == o.bytes_.size() &&
           (bytes_.empty() || std::memcmp(bytes_.data(), o.bytes_.data(), bytes_.size()) == 0);
}

// The byte count of the entry at at_. In a phrase table the bytes 21 22 A3 A4 25 26 give 4 at
// position 0: A3 has bit 7 set and continues the phrase, 25 has it clear and starts the next.
std::size_t Record::EntryIterator::Length() const {
    const std::size_t n = data_.size();
    // A lone last byte forms an entry of its own, so stepping lands exactly on the data's size and
    // meets the end iterator.
    if (type_ == TableType::Array || at_ + 2 > n) return n - at_;
    std::size_t length = 2;
    if (type_ == TableType::Phrases) {
        while (at_ + length + 2 <= n && (data_[at_ + length] & 0x80) != 0) length += 2;
    }
    return length;
}

Record::Entries Record::entries() const {
    const std::span<const uint8_t> d = data();
    return {EntryIterator(d, 0, type_), EntryIterator(d, d.size(), type_)};
}

Records::Iterator Records::begin() const {
    Iterator it;
    it.walk_ = walk_;
    if (walk_.keyed) {
        // A key without records yields the default iterator, which equals end().
        if (walk_.first == nullptr || walk_.count == 0) return {};
        it.run_ = walk_.first_run;
        it.at_ = walk_.first;
        it.left_ = walk_.count;
    } else {
        // The first run that holds records.
        for (std::size_t r = 0; r < walk_.runs.size() && it.at_ == nullptr; ++r) {
            if (walk_.runs[r].empty()) continue;
            it.run_ = r;
            it.at_ = walk_.runs[r].data();
        }
    }
    // The starting record may belong to another key or be cut short, so it is tested like every
    // later one.
    it.Settle();
    return it;
}

// Loops until at_ is on a whole record that the walk wants, or is null. A move to another run goes
// round again, because the first record there needs the same tests.
void Records::Iterator::Settle() {
    while (at_ != nullptr) {
        const std::span<const uint8_t> run = walk_.runs[run_];
        const uint8_t* end = run.data() + run.size();
        // The head must fit before its length bytes are read. Length bytes 06 01 mean 0x0106 = 262
        // data bytes, so such a record needs 266 bytes of its run.
        const bool whole = at_ + 4 <= end && at_ + 4 + (at_[2] | at_[3] << 8) <= end;
        if (!whole) {
            // The next run that holds records, or the end.
            at_ = nullptr;
            while (++run_ < walk_.runs.size()) {
                if (!walk_.runs[run_].empty()) {
                    at_ = walk_.runs[run_].data();
                    break;
                }
            }
            continue;
        }
        if (!walk_.keyed) return;
        // Once the key's records are used up the walk stops here, without scanning the rest of the
        // table.
        if (left_ == 0) {
            at_ = nullptr;
            return;
        }
        // The key lies high byte first, unlike the length, and is compared with bit 15 clear on
        // both sides.
        if (static_cast<uint16_t>(at_[0] << 8 | at_[1]) == walk_.key) return;
        at_ += 4 + (at_[2] | at_[3] << 8);
    }
}

// Must not be called at the end, where at_ is null. left_ includes the current record: with a
// count of 2, the second step brings it to 0 and Settle ends the walk.
Records::Iterator& Records::Iterator::operator++() {
    if (walk_.keyed) --left_;
    at_ += 4 + (at_[2] | at_[3] << 8);
    Settle();
    return *this;
}

// --- Table -----------------------------------------------------------------

Table::Table(std::unique_ptr<Engine> engine, const Header& header) : engine_(std::move(engine)), header_(header) {}
// Defaulted here rather than in the header, where Engine is only declared: destroying the
// unique_ptr needs the complete type.
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

Result<Table> Table::New(const Header& header) try {
    auto engine = std::make_unique<Engine>();
    if (const Error e = engine->StartNewTable(); e != Error::None) return Failure(e);
    return Table(std::move(engine), header);
} catch (const std::bad_alloc&) {
    return Failure(Error::OutOfMemory);
}

Result<Table> Table::Load(std::span<const uint8_t> file) try {
    Result<Header> header = Header::Parse(file);
    if (!header.ok()) return header.error();
    auto engine = std::make_unique<Engine>();
    std::size_t stop = 0;
    if (const Error e = engine->LoadTable(file, header.value().type, true, &stop); e != Error::None) {
        // The file's size stands in for stop when the error is FileTooBig; otherwise the offset is
        // what LoadTable left in stop.
        return Failure(e, e == Error::FileTooBig ? file.size() : stop);
    }
    return Table(std::move(engine), header.value());
} catch (const std::bad_alloc&) {
    return Failure(Error::OutOfMemory);
}

Records Table::records() const {
    Records r;
    r.walk_.runs = RunsOf(*engine_);
    r.walk_.type = header_.type;
    return r;
}

Records Table::Find(uint16_t key) const {
    Records r = records();
    Records::Walk& w = r.walk_;
    // Set before the early returns below: they leave first null, so begin() gives the end instead
    // of walking the whole table.
    w.keyed = true;
    // Either form of a key finds the same records: 0xA1B2 and 0x21B2 both become 0x21B2.
    w.key = static_cast<uint16_t>(key & 0x7FFF);
    const RecordMap::First* first = engine_->store.records.FindSlot(w.key);
    if (first == nullptr || first->block < 0 || first->count == 0) return r;
    const auto b = static_cast<std::size_t>(first->block);
    // The slot gives a block and an index; the offset list of that block turns the index into a
    // byte position in its run.
    const std::vector<uint32_t>& offsets = engine_->store.records.offsets[b];
    if (first->index >= offsets.size() || w.runs[b].empty()) return r;
    w.first_run = b;
    w.first = w.runs[b].data() + offsets[first->index];
    w.count = first->count;
    return r;
}

std::size_t Table::record_count() const {
    std::size_t n = 0;
    // Walks every record, so the cost grows with the table. The iterator carries its own copy of
    // the walk and outlives the temporary Records.
    for (Records::Iterator it = records().begin(); it != Records::Iterator(); ++it) ++n;
    return n;
}

std::array<uint32_t, MAX_STORE_BLOCKS> Table::block_use() const {
    std::array<uint32_t, MAX_STORE_BLOCKS> used{};
    const auto runs = RunsOf(*engine_);
    for (std::size_t b = 0; b < runs.size(); ++b) used[b] = static_cast<uint32_t>(runs[b].size());
    return used;
}

std::size_t Table::file_size() const {
    // The header and the two closing zero bytes; a table without records takes 18 bytes.
    std::size_t n = TABLE_HEADER_SIZE + 2;
    for (const auto& run : RunsOf(*engine_)) n += run.size();
    return n;
}

Result<std::vector<uint8_t>> Table::Serialize() const try {
    std::vector<uint8_t> bytes;
    bytes.reserve(file_size());
    const auto header = header_.Serialize();
    bytes.insert(bytes.end(), header.begin(), header.end());
    for (const auto& run : RunsOf(*engine_)) bytes.insert(bytes.end(), run.begin(), run.end());
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
} catch (const std::bad_alloc&) {
    return Failure(Error::OutOfMemory);
}

Error Table::SerializeInto(std::string& out) const try {
    std::string bytes;
    bytes.reserve(file_size());
    const auto header = header_.Serialize();
    bytes.append(reinterpret_cast<const char*>(header.data()), header.size());
    for (const auto& run : RunsOf(*engine_)) bytes.append(reinterpret_cast<const char*>(run.data()), run.size());
    bytes.append(2, '\0');
    // Swapped in only when complete, so running out of memory leaves out as it was.
    out.swap(bytes);
    return Error::None;
} catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
}

Session Table::Merge(TableType text_type, uint8_t text_code_set, Placement placement) {
    return Session(*this, text_type, text_code_set, placement);
}

// --- TableView -------------------------------------------------------------

Result<TableView> TableView::Open(std::span<const uint8_t> file) try {
    Result<Header> header = Header::Parse(file);
    if (!header.ok()) return header.error();
    const Engine check;
    std::vector<RecordView> records;
    if (const Error e = check.ScanTable(file, header.value().type, records); e != Error::None) {
        // The record at fault follows the last that passed.
        std::size_t at = TABLE_HEADER_SIZE;
        // If the last good record starts at offset 40 and takes 10 bytes, the failure is reported
        // at 50.
        if (!records.empty()) at = static_cast<std::size_t>(records.back().head - file.data()) + records.back().size();
        return Failure(e, e == Error::FileTooBig ? file.size() : at);
    }
    TableView view;
    view.header_ = header.value();
    // Stays at the header's end when the file has no records, which makes records_ empty.
    std::size_t end = TABLE_HEADER_SIZE;
    if (!records.empty()) end = static_cast<std::size_t>(records.back().head - file.data()) + records.back().size();
    // A window onto the caller's bytes that stops before the terminator; the scanned list itself
    // is dropped.
    view.records_ = file.subspan(TABLE_HEADER_SIZE, end - TABLE_HEADER_SIZE);
    return view;
} catch (const std::bad_alloc&) {
    return Failure(Error::OutOfMemory);
}

Records TableView::records() const {
    Records r;
    // The whole file is one run; the others stay empty and Settle passes over them.
    r.walk_.runs[0] = records_;
    r.walk_.type = header_.type;
    return r;
}

Records TableView::Find(uint16_t key) const {
    Records r = records();
    r.walk_.keyed = true;
    r.walk_.key = static_cast<uint16_t>(key & 0x7FFF);
    if (!records_.empty()) {
        r.walk_.first = records_.data();
        // No index exists here, so the number of matches is unknown. The largest count keeps left_
        // from ending the walk early; Settle skips other keys until the run ends.
        r.walk_.count = UINT32_MAX;
    }
    return r;
}

} // namespace table

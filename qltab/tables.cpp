// SPDX-License-Identifier: Apache-2.0
#include "qltab/tables.h"

#include "qltab/array_text.h"
#include "qltab/input.h"
#include "qltab/progress.h"
#include "qltab/tr.h"

namespace qltab {

namespace {

// Why a table file did not open or load.
const char* LoadErrorText(table::Error e) {
    switch (e) {
    case table::Error::NotATable: return Tr("not a table (a text is read by build or merge)");
    case table::Error::HeaderCutShort:
    case table::Error::UnknownType: return Tr("a table whose header is cut short or names no table type");
    case table::Error::TableFormat: return Tr("the table's records are malformed or cut short");
    case table::Error::FileTooBig: return Tr("the table holds more than three blocks of records");
    // Errors without a text of their own here are told by the name that table::ErrorName gives
    // them.
    default: return Tr(table::ErrorName(e));
    }
}

// Why a line could not be stored: the bytes needed and left for a full table.
std::string StopText(const table::AddResult& stop) {
    // The byte counts belong to a full table; for another kind the error's name is the whole
    // reason.
    if (stop.kind != table::AddResult::Kind::Full) return Tr(table::ErrorName(stop.error));
    const std::string needed = std::to_string(stop.needed);
    const std::string available = std::to_string(stop.room);
    // A record larger than any block: no room elsewhere would help.
    if (stop.existed && stop.needed > table::STORE_BLOCK_SIZE - 1) {
        return Fill(Tr("the key's record grows to up to {1} bytes, and a block holds a record of at most {2} bytes "
                       "(however empty the other blocks)"),
                    {needed, std::to_string(table::STORE_BLOCK_SIZE - 1)});
    }
    return stop.existed ? Fill(Tr("the table is full: the key's record grows to up to {1} bytes and must move, and "
                                  "the last of the three blocks has {2} bytes left"),
                               {needed, available})
                        : Fill(Tr("the table is full: a new record needs {1} bytes, and the last of the three blocks "
                                  "has {2} bytes left for it (a block takes no new key past 59392 bytes)"),
                               {needed, available});
}

// The text's lines given to the session, each that it cannot hold named
// (until a new table's first placement overflows: the second passes them
// over); how the session ended, named at its line when it failed (with
// "nothing written" where `nothing_written` says so).
bool RunSession(table::Session& session, bool collects, const std::string& name, const ParsedText& text,
                bool nothing_written, table::Session::Outcome& outcome, Report& report) {
    // Set at the first line that finds the table full. From then on dropped lines go unnamed and
    // progress is no longer told.
    bool overflowed = false;
    for (const TextLine& line : text.lines) {
        const table::AddResult r = session.Add(LineKey(line), text.EntriesOf(line));
        if (r.kind == table::AddResult::Kind::Dropped) {
            if (!overflowed) report.At(name, Problem{line.number, 0, Tr("a line the table cannot hold, left out")});
            continue;
        }
        // Leaves the loop but not the function: the reason and the line at fault come from Finish
        // below, which is called however the loop ended.
        if (r.kind == table::AddResult::Kind::Failed) break;
        if (r.kind == table::AddResult::Kind::Full) {
            // A session of lexvan's placement ends there; a new table's
            // keeps the lines for its second placement.
            if (!collects) break;
            overflowed = true;
            continue;
        }
        // Progress is told at line numbers divisible by 1024, and its share comes from the line's
        // index in the parsed list, not from its number in the file.
        if (!overflowed && (line.number & 0x3FF) == 0) Progress::Within(&line - text.lines.data(), text.lines.size());
    }
    outcome = session.Finish();
    if (outcome.ok()) return true;
    const std::string suffix = nothing_written ? std::string("; ") + Tr("nothing written") : std::string();
    if (outcome.at == 0 || outcome.at > text.lines.size()) { // the session's end at no line of the text
        report.Fail(name, StopText(outcome.result) + suffix);
        return false;
    }
    // outcome.at counts from one: 3 means text.lines[2], and the message then gives that line's
    // own number.
    const TextLine& at = text.lines[outcome.at - 1];
    report.At(name, Problem{at.number, 0, StopText(outcome.result) + suffix + ", " + KeyText(LineKey(at)), true});
    return false;
}

} // namespace

std::optional<table::TableView> OpenTable(const std::string& name, std::string_view bytes, Report& report) {
    table::Result<table::TableView> view = table::TableView::Open(Bytes(bytes));
    if (view.ok()) return view.value();
    report.Fail(name, LoadErrorText(view.error().code));
    return std::nullopt;
}

std::optional<table::Table> LoadTable(const std::string& name, std::string_view bytes, Report& report) {
    table::Result<table::Table> loaded = table::Table::Load(Bytes(bytes));
    if (loaded.ok()) return std::move(loaded).value();
    report.Fail(name, LoadErrorText(loaded.error().code));
    return std::nullopt;
}

std::optional<table::Table> BuildTable(const std::string& name, const ParsedText& text, bool writing, Report& report) {
    // An array text does not go through a merge session; its own builder does the whole work and
    // the reporting.
    if (text.table_type == table::TableType::Array) return BuildArrayTable(name, text, writing, report);
    table::Header header;
    header.type = text.table_type;
    header.code_set = static_cast<uint8_t>(text.code_set);
    table::Result<table::Table> made = table::Table::New(header);
    if (!made.ok()) {
        report.Fail(name, Tr("out of memory"));
        return std::nullopt;
    }
    table::Table t = std::move(made).value();
    // The session works on t itself, so t is complete only after RunSession has called Finish on
    // it.
    table::Session session = t.Merge(header.type, header.code_set, table::Placement::NewTable);
    table::Session::Outcome outcome;
    // With collects true, a full table does not end the loop: the session is given the remaining
    // lines too, which its second placement needs.
    if (!RunSession(session, true, name, text, writing, outcome, report)) return std::nullopt;
    // An overflow can be set although the session succeeded. It is told as a note, which leaves
    // the exit status alone; overflow_at counts from one, like outcome.at.
    if (outcome.overflow_at != 0) {
        report.Note(name, Fill(Tr("lexvan's build of this text overflows at line {1}; its records are placed as a "
                                  "merge places them (blocks filled to their room), and lexvan reads the table"),
                               {std::to_string(text.lines[outcome.overflow_at - 1].number)}));
    }
    return t;
}

bool MergeText(table::Table& table, const std::string& name, const ParsedText& text, Report& report) {
    table::Session session = table.Merge(text.table_type, static_cast<uint8_t>(text.code_set));
    table::Session::Outcome outcome;
    // With collects false the first line that finds the table full ends the merge. The message
    // then says that nothing was written, so a caller that gets false must not write the table
    // out.
    return RunSession(session, false, name, text, true, outcome, report);
}

Unshowable FindUnshowable(const table::Records& records, table::TableType type, int code_set) {
    Unshowable u;
    if (code_set == table::CODE_SET_NATIVE || type == table::TableType::Array) return u;
    for (const table::Record r : records) {
        const uint16_t key = r.key();
        // Keeps the first ten pairs as examples, while the counts go on past them. A key that is
        // itself lacking is stored as its own character.
        auto name = [&](uint16_t c) {
            if (u.first.size() < Unshowable::FIRST) u.first.emplace_back(key, c);
        };
        // A record whose key is lacking counts once as a record. Its data is not looked at, so its
        // phrases do not add to the phrase count.
        if (!InCodeSet(key, code_set)) {
            ++u.records;
            name(key);
            continue;
        }
        const std::span<const uint8_t> d = r.data();
        bool phrase_bad = false;
        bool record_named = false;
        // Characters are read as pairs of bytes; an odd byte at the end is passed over.
        for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
            // A clear high bit in a pair's first byte marks the start of a phrase.
            const bool start = (d[i] & 0x80) == 0;
            if (type == table::TableType::Phrases && start) {
                // A phrase is counted when the next one starts, since its end has no mark. With a
                // bad phrase A followed by a good phrase B, A is counted at B's first pair.
                if (phrase_bad) ++u.phrases;
                phrase_bad = false;
            }
            // Puts back the high bit that a phrase's first character lacks: bytes 30h 21h and B0h
            // 21h both give B021h, so the first character is looked up like the others.
            const auto c = static_cast<uint16_t>((d[i] << 8 | d[i + 1]) | 0x8000);
            if (InCodeSet(c, code_set)) continue;
            if (type == table::TableType::Characters) {
                ++u.records;
                name(c);
                // One lacking character rules out the whole record, so the search stops and the
                // record is counted once.
                break;
            }
            phrase_bad = true;
            // A record gives one example at most, its first lacking character, though each of its
            // bad phrases is counted.
            if (!record_named) name(c);
            record_named = true;
        }
        // The last phrase has no start after it, so it is counted here.
        if (phrase_bad) ++u.phrases;
    }
    return u;
}

std::string UnshowableText(const Unshowable& u, table::TableType type, int code_set) {
    // The code set must be one that has an encoding, as the result is dereferenced at once.
    const std::string name = EncodingName(*EncodingOfCodeSet(code_set));
    std::string s =
        type == table::TableType::Phrases
            ? Fill(Tr("{1} records and {2} phrases that {3}, the table's code set, cannot show: lexvan's export will "
                      "leave them out: "),
                   {std::to_string(u.records), std::to_string(u.phrases), name})
            : Fill(Tr("{1} records that {2}, the table's code set, cannot show: lexvan's export will leave them out: "),
                   {std::to_string(u.records), name});
    for (std::size_t i = 0; i < u.first.size(); ++i) {
        const auto [key, c] = u.first[i];
        if (i > 0) s += "; ";
        // Equal values mean that the key itself is lacking. A lacking character inside a record
        // cannot equal the key, because that key has passed the same test.
        s += c == key ? KeyText(key) : DescribeInternal(c) + ", " + KeyText(key);
    }
    // The dots tell that more was counted than is listed. One record with two bad phrases gives
    // one example and a count of 2, so they appear even below ten examples.
    return s + (u.records + u.phrases > u.first.size() ? "; ..." : "");
}

} // namespace qltab

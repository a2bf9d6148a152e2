// SPDX-License-Identifier: Apache-2.0
// Table files and Big5 text built from records, for the tests and the fuzz
// targets.
#pragma once

#include <string>
#include <vector>

namespace qltest {

// The n-th of the common Big5 characters (A440 on; trail bytes 40-7E, A1-FE).
std::string Big5Char(int n);
// Characters first .. first + count - 1.
std::string Big5Chars(int first, int count);
// A phrase as stored: bit 7 of its first byte cleared.
std::string StoredPhrase(const std::string& big5);

struct TableRecord {
    std::string key;  // two bytes as in the text: bit 7 of the first set (cleared in the file)
    std::string data; // as stored
    bool operator==(const TableRecord&) const = default;
};

// Appends a record: the key with bit 7 of its first byte cleared, the 16-bit
// data length, the data.
void AddRecord(std::string& table, const std::string& key, const std::string& data);
std::string RecordBytes(const TableRecord& record);
// The 16-byte header: magic, table type, code set, ten zero bytes.
std::string TableHeader(int type, int code_set);
// Header, records and (unless left out) the two-byte terminator.
std::string TableBytes(int type, int code_set, const std::vector<TableRecord>& records, bool terminator = true);

} // namespace qltest

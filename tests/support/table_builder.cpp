// SPDX-License-Identifier: Apache-2.0
#include "tests/support/table_builder.h"

namespace qltest {

// Builds Big5 text and whole table files byte by byte; TableBytes joins the header, each record
// through AddRecord and the closing zero bytes. A lead byte covers 157 characters, 63 trail bytes
// from 0x40 and 94 from 0xA1: n = 220 gives lead 0xA5, t = 63, trail 0xA1.
std::string Big5Char(int n) {
    const int lead = 0xA4 + n / 157;
    const int t = n % 157;
    const int trail = t < 63 ? 0x40 + t : 0xA1 + (t - 63);
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string Big5Chars(int first, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += Big5Char(first + i);
    return s;
}

std::string StoredPhrase(const std::string& big5) {
    std::string p = big5;
    p[0] = static_cast<char>(p[0] & 0x7F);
    return p;
}

void AddRecord(std::string& table, const std::string& key, const std::string& data) {
    table += static_cast<char>(key[0] & 0x7F);
    table += key[1];
    // Low byte first: 300 data bytes are written as 2C 01.
    table += static_cast<char>(data.size() & 0xFF);
    table += static_cast<char>(data.size() >> 8 & 0xFF);
    table += data;
}

std::string RecordBytes(const TableRecord& record) {
    std::string b;
    AddRecord(b, record.key, record.data);
    return b;
}

std::string TableHeader(int type, int code_set) {
    // The explicit length keeps the literal's last zero byte, where a plain C string would end.
    std::string h("QL\x10\x00", 4);
    h += static_cast<char>(type);
    h += static_cast<char>(code_set);
    return h + std::string(10, '\0');
}

std::string TableBytes(int type, int code_set, const std::vector<TableRecord>& records, bool terminator) {
    std::string t = TableHeader(type, code_set);
    for (const TableRecord& r : records) AddRecord(t, r.key, r.data);
    if (terminator) t += std::string(2, '\0');
    return t;
}

} // namespace qltest

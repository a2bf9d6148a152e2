// SPDX-License-Identifier: Apache-2.0
// What qltab's reading and writing of texts share: encodings, code sets and
// characters as messages show them.
#include "qltab/text_io.h"

#include <algorithm>
#include <cctype>

#include "qltab/text.h"
#include "qltab/tr.h"
#include "qltab/unicode_map.h"

namespace qltab {

// The whole name must match one of the spellings below once lowercased: "BIG5" gives Big5, while
// "big-5" or an empty name gives nullopt.
std::optional<Encoding> EncodingByName(std::string_view name) {
    std::string n(name);
    // std::tolower is undefined for negative values other than EOF, so each byte arrives as
    // unsigned char.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (n == "utf-8" || n == "utf8") return Encoding::Utf8;
    if (n == "big5" || n == "cp950") return Encoding::Big5;
    if (n == "gb2312" || n == "euc-cn" || n == "gb") return Encoding::Gb2312;
    if (n == "euc-kr" || n == "ksx1001" || n == "euckr") return Encoding::EucKr;
    return std::nullopt;
}

const char* EncodingName(Encoding e) {
    switch (e) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Big5: return "Big5";
    case Encoding::Gb2312: return "GB 2312";
    case Encoding::EucKr: return "EUC-KR";
    }
    return "";
}

uint8_t CodeSetOf(Encoding e) {
    switch (e) {
    case Encoding::Big5: return 0;
    case Encoding::EucKr: return 11;
    case Encoding::Gb2312: return 13;
    case Encoding::Utf8: break;
    }
    // No code set has this number: EncodingOfCodeSet(0xFF) gives nullopt.
    return 0xFF;
}

// Inverse of CodeSetOf for the three legacy encodings, so the two must change together. 15 has no
// encoding either, and callers have to deal with it first.
std::optional<Encoding> EncodingOfCodeSet(int code_set) {
    switch (code_set) {
    case 0: return Encoding::Big5;
    case 11: return Encoding::EucKr;
    case 13: return Encoding::Gb2312;
    default: return std::nullopt;
    }
}

std::string DescribeInternal(uint16_t code) {
    const char32_t u = InternalToUnicode(code);
    // A zero scalar means the code has no Unicode character, so the code itself is shown in hex.
    if (u == 0) return HexCode(code) + " " + Tr("(no Unicode character)");
    std::string s;
    AppendUtf8(s, u);
    return s + " (" + text::UPlus(u) + ")";
}

std::string KeyText(uint16_t key) {
    return Tr("key") + std::string(" ") + DescribeInternal(key);
}

bool ParsedText::failed() const {
    // Problems that only drop a line or phrase leave this false, as does an empty list.
    return std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return p.failure; });
}

bool IsKnownCodeSet(int code_set) {
    return code_set == 0 || code_set == 11 || code_set == 13 || code_set == table::CODE_SET_NATIVE;
}

std::string CodeSetLabel(int code_set) {
    // Tested before the lookup, which would find no encoding for 15 and leave a bare number.
    if (code_set == table::CODE_SET_NATIVE) return "15 (" + std::string(Tr("none recorded")) + ")";
    if (auto e = EncodingOfCodeSet(code_set)) return std::to_string(code_set) + " (" + EncodingName(*e) + ")";
    return std::to_string(code_set);
}

std::string UnknownCodeSetText(int code_set) {
    return Tr("code set") + std::string(" ") + std::to_string(code_set) + ": " +
           Tr("not one of 0 (Big5), 11 (EUC-KR), 13 (GB 2312) and 15 (none recorded); lexvan refuses it");
}

bool InCodeSet(uint16_t internal, int code_set) {
    if (code_set == table::CODE_SET_NATIVE) return true;
    // The lookup comes first because the cast would wrap: 256 would become 0 and be judged as
    // Big5.
    return EncodingOfCodeSet(code_set).has_value() && InternalToLegacy(static_cast<uint8_t>(code_set), internal) != 0;
}

std::string NotInCodeSetText(int code_set, table::TableType table_type) {
    // The optional is dereferenced unchecked, so 15 or an unknown code set must never get here.
    const std::string name = EncodingName(*EncodingOfCodeSet(code_set));
    // ReadRecordLine passes Characters for a key even in a phrases table, since losing the key
    // loses the record.
    return table_type == table::TableType::Characters
               ? Fill(Tr("not in {1}, the table's code set: lexvan's export will leave this record out"), {name})
               : Fill(Tr("not in {1}, the table's code set: lexvan's export will leave this phrase out"), {name});
}

} // namespace qltab

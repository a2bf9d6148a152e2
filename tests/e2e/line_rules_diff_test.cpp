// SPDX-License-Identifier: Apache-2.0
// One set of line rules for both front ends: lexvan and qltab on the same
// generated legacy texts (Big5 and GB 2312, both table types, CR LF) give the
// same table bytes and leave out the same lines; qltab's status is 2 exactly
// when a line is left out; the same lines in UTF-8 give qltab the same table
// and the same lines left out. A line over the line limit stops lexvan (status 1)
// and is left out by qltab, which then builds what lexvan builds from the
// text without that line.
//
// The caller's QL_DIFF_TEXTS and QL_DIFF_SEED (harness settings) change the
// number of texts and the seed (bench/line_rules_diff.sh runs thousands).
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "codesets/codesets.h"
#include "tests/qltab/qltab_fixture.h"
#include "tests/support/environment.h"

namespace {

// The n-th character of a code set from its first row on (n below its size).
std::string CodeSetChar(uint8_t code_set, int n) {
    static const std::vector<uint16_t> big5 = [] {
        std::vector<uint16_t> v;
        for (unsigned c = 0xA440; c <= 0xF9FE; ++c)
            if (codesets::ToUnicode(0, static_cast<uint16_t>(c)) != 0) v.push_back(static_cast<uint16_t>(c));
        return v;
    }();
    static const std::vector<uint16_t> gb = [] {
        std::vector<uint16_t> v;
        for (unsigned c = 0xB0A1; c <= 0xF7FE; ++c)
            if (codesets::ToUnicode(13, static_cast<uint16_t>(c)) != 0) v.push_back(static_cast<uint16_t>(c));
        return v;
    }();
    const auto& codes = code_set == 0 ? big5 : gb;
    const uint16_t c = codes[static_cast<std::size_t>(n) % codes.size()];
    return {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
}

// A legacy line in UTF-8: every character of the code set as itself, every
// code that is none (an unassigned code, a lead byte alone) as a character of
// no code set (U+0E01), so that the line breaks the same rule.
std::string Utf8Line(const std::string& line, uint8_t code_set) {
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
        const auto b = static_cast<uint8_t>(line[i]);
        if (b < 0x80) {
            out += line[i++];
            continue;
        }
        const auto code = static_cast<uint16_t>(i + 1 < line.size() ? b << 8 | static_cast<uint8_t>(line[i + 1]) : 0);
        const char32_t u = code != 0 ? codesets::ToUnicode(code_set, code) : 0;
        if (u == 0) {
            out += "\xE0\xB8\x81"; // U+0E01
            i += i + 1 < line.size() && static_cast<uint8_t>(line[i + 1]) >= 0x40 ? 2 : 1;
            continue;
        }
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
        } else {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
        i += 2;
    }
    return out;
}

struct Generated {
    std::string text;
    std::string utf8;  // the same lines in UTF-8 under a /UTF8 header
    int long_line = 0; // its number, or 0
    std::string without_long_line;
};

// A text of random lines, well formed or of one of the kinds lexvan leaves out.
Generated Generate(std::mt19937& rng, int* kinds_seen) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const uint8_t code_set = pick(2) == 0 ? 0 : 13;
    const int type = pick(2);
    const int keys = 3 + pick(6);
    auto ch = [&](int n) { return CodeSetChar(code_set, n); };
    auto entries = [&](int count) {
        std::string s;
        for (int i = 0; i < count; ++i) {
            if (type == 1 && i > 0 && pick(3) == 0) s += ' ';
            s += ch(200 + pick(400));
        }
        return s;
    };
    Generated g;
    // The header in one of the forms lexvan reads (the same code set each time).
    const std::string tf = "/TF" + std::to_string(type);
    std::string header = "/IC" + std::to_string(code_set) + " " + tf;
    switch (pick(6)) {
    case 0: header = "/IC" + std::to_string(code_set + 256) + " " + tf; break; // wraps to the low byte
    case 1: header += "\r/IC11 /TF2 after a CR"; break;                        // only the part before the CR counts
    case 2: header = tf + " table of 1991 /IC" + std::to_string(code_set); break;
    case 3:
        if (code_set == 0) header = "/IC " + tf; // no digit: code set 0
        break;
    default: break;
    }
    std::vector<std::string> lines;
    const int count = 2 + pick(14);
    for (int l = 0; l < count; ++l) {
        const std::string key = ch(pick(keys));
        const std::string body = entries(1 + pick(8));
        const int kind = pick(22);
        std::string line;
        switch (kind) {
        case 0: line = ""; break;                                     // empty
        case 1: line = " " + key + " " + body; break;                 // a blank first
        case 2: line = "x" + key + " " + body; break;                 // a letter first
        case 3: line = key; break;                                    // the key alone
        case 4: line = key + "   "; break;                            // blanks after the key only
        case 5: line = key + " " + body + ch(7) + " " + ch(8); break; // a blank between entries
        case 6: line = key + " " + ch(5) + "  " + ch(6); break;       // two blanks
        case 7: line = key + " " + ch(5) + "\t" + ch(6); break;       // a tab
        case 8: line = key + " " + body + " "; break;                 // a blank at the end
        case 9: line = key + " " + ch(5) + "\xA3\xFE" + ch(6); break; // not a character of either set
        case 10: line = key + " " + ch(5) + "\xB0 " + ch(6); break;   // a lead byte before a blank
        case 11: line = key + " " + ch(5) + std::string(1, '\0') + ch(6); break;
        case 12: line = key + " " + ch(5) + "\r" + ch(6); break; // a CR inside
        case 13: line = key + " " + ch(5) + "a" + ch(6); break;  // a letter inside
        case 14: line = key + " " + ch(5) + "\xB0"; break;       // a lead byte at the end
        case 15: line = key + "\t\t " + body; break;             // blanks and tabs after the key
        case 16: line = key + body; break;                       // no blank after the key
        default: line = key + " " + body; break;                 // well formed
        }
        ++kinds_seen[kind < 17 ? kind : 17];
        lines.push_back(line);
    }
    // At times a line over the limit: 256 bytes before the line feed are allowed, the CR included.
    if (pick(4) == 0) {
        const int at = pick(static_cast<int>(lines.size()) + 1);
        std::string line = ch(0) + " ";
        for (int c = 0; c < 127 - pick(2) * pick(40); ++c) line += ch(300 + c);
        if (line.size() < 256 || pick(2) == 0) line.resize(std::max<std::size_t>(line.size(), 256) + pick(30), 'x');
        lines.insert(lines.begin() + at, line);
        g.long_line = at + 2;
        ++kinds_seen[18];
    }
    const std::string end = pick(2) == 0 ? "\r\n\x1A" : "\r\n";
    g.text = header;
    g.without_long_line = header;
    g.utf8 = "/UTF8 /CS" + std::to_string(code_set) + " /TF" + std::to_string(type);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        g.text += "\r\n" + lines[i];
        g.utf8 += "\n" + Utf8Line(lines[i], code_set);
        if (static_cast<int>(i) + 2 != g.long_line) g.without_long_line += "\r\n" + lines[i];
    }
    g.text += end;
    g.without_long_line += end;
    g.utf8 += "\n";
    return g;
}

// Line numbers of lexvan's line warnings ("原始檔第    7 行", raw Big5).
std::set<int> LexvanLeftOut(const std::string& out) {
    std::set<int> lines;
    const std::string mark = "\xAD\xEC\xA9l\xC0\xC9\xB2\xC4"; // 原始檔第
    for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        lines.insert(std::atoi(out.c_str() + at + mark.size()));
    }
    return lines;
}

// Line numbers of qltab's problems ("qltab: t.txt:7:...").
std::set<int> QltabLeftOut(const std::string& err, const std::string& file = "t") {
    std::set<int> lines;
    const std::regex place("^qltab: " + file + "\\.txt:([0-9]+)[:]");
    for (std::size_t start = 0; start < err.size();) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::smatch m;
        const std::string line = err.substr(start, end - start);
        if (std::regex_search(line, m, place)) lines.insert(std::stoi(m[1]));
        start = end + 1;
    }
    return lines;
}

class LineRules : public qttest::QltabRun {};

TEST_F(LineRules, LexvanAndQltabKeepTheSameLinesOfGeneratedTexts) {
    const std::string count = qltest::CallerSetting("QL_DIFF_TEXTS");
    const std::string seed = qltest::CallerSetting("QL_DIFF_SEED");
    const int texts = count.empty() ? 80 : std::atoi(count.c_str());
    std::mt19937 rng(seed.empty() ? 22u : static_cast<unsigned>(std::atoi(seed.c_str())));
    int kinds[19] = {};
    int same = 0, left_out_lines = 0, long_lines = 0;
    for (int t = 0; t < texts; ++t) {
        const Generated g = Generate(rng, kinds);
        SCOPED_TRACE("text " + std::to_string(t));
        for (const char* name : {"t.tab", "l.tab", "w.txt", "w.tab"}) std::remove(File(name).c_str());
        Put("t.txt", g.text);
        const auto lexvan = Lexvan({"t.txt", "l.tab"});
        const auto qltab = Qltab({"build", "t.txt", "-o", "t.tab"});
        const std::set<int> q = QltabLeftOut(qltab.err);
        left_out_lines += static_cast<int>(q.size());
        // The same lines in UTF-8: the same table, the same lines left out.
        Put("u.txt", g.utf8);
        std::remove(File("u.tab").c_str());
        const auto utf8 = Qltab({"build", "u.txt", "-o", "u.tab"});
        EXPECT_EQ(utf8.status, qltab.status) << utf8.err;
        EXPECT_EQ(QltabLeftOut(utf8.err, "u"), q) << utf8.err << qltab.err;
        EXPECT_TRUE(Get("u.tab") == Get("t.tab")) << "the UTF-8 text builds another table";
        if (g.long_line != 0) {
            // lexvan stops at the long line; qltab names it, leaves it out and goes on.
            ++long_lines;
            EXPECT_EQ(lexvan.status, 1);
            EXPECT_EQ(qltab.status, 2) << qltab.err;
            EXPECT_NE(qltab.err.find("t.txt:" + std::to_string(g.long_line) + ": a line of "), std::string::npos)
                << qltab.err;
            Put("w.txt", g.without_long_line);
            const auto shorter = Lexvan({"w.txt", "w.tab"});
            ASSERT_EQ(shorter.status, 0);
            EXPECT_TRUE(Get("t.tab") == Get("w.tab")) << "qltab's table differs from lexvan's without the long line";
            std::set<int> l = LexvanLeftOut(shorter.out);
            std::set<int> renumbered; // lexvan's numbers in the shorter text, as lines of the whole one
            for (int n : l) renumbered.insert(n >= g.long_line ? n + 1 : n);
            renumbered.insert(g.long_line);
            EXPECT_EQ(q, renumbered) << g.text;
            continue;
        }
        EXPECT_EQ(lexvan.status, 0) << lexvan.out;
        const std::set<int> l = LexvanLeftOut(lexvan.out);
        EXPECT_EQ(q, l) << qltab.err;
        EXPECT_EQ(qltab.status, l.empty() ? 0 : 2) << qltab.err;
        const bool bytes = Has("t.tab") && Get("t.tab") == Get("l.tab");
        EXPECT_TRUE(bytes) << "the tables differ";
        same += bytes ? 1 : 0;
    }
    std::printf("line rules: %d texts, %d tables byte for byte, %d lines left out by both, %d long lines; kinds:",
                texts, same, left_out_lines, long_lines);
    for (int k : kinds) std::printf(" %d", k);
    std::printf("\n");
    for (int k = 0; k < 19 && texts >= 80; ++k) EXPECT_GT(kinds[k], 0) << "kind " << k << " never generated";
}

} // namespace

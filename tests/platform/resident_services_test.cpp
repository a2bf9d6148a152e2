// SPDX-License-Identifier: Apache-2.0
// The emulated resident's INT 10h services, called through the typed
// wrappers and with raw registers, against a temporary state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codesets/codesets.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "protocol/resident_calls.h"
#include "quilan/data_area.h"
#include "resident/resident.h"
#include "tests/support/temp_resident.h"

namespace {

using machine::Regs;
namespace area = quilan::area;

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

bool SameRegs(const Regs& a, const Regs& b) {
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si && a.si_size == b.si_size &&
           a.di == b.di && a.di_size == b.di_size && a.cf == b.cf;
}

// Every service call of the resident, with registers set to odd values.
std::vector<Regs> EveryServiceCall(uint8_t* buffer, std::size_t size) {
    std::vector<Regs> calls;
    for (uint16_t ax : {0x9100, 0x91FF, 0x804E, 0x8C08, 0x8C07, 0x9380, 0x9381, 0x9382, 0x8061}) {
        Regs r;
        r.ax = ax;
        r.bx = ax == 0x9100 ? 0 : 0x0D00;
        r.cx = 2;
        r.dx = 0xA4A4;
        r.si = buffer;
        r.si_size = size;
        r.di = buffer;
        r.di_size = size;
        calls.push_back(r);
    }
    return calls;
}

TEST(ResidentServices, AbsentResidentLeavesEveryRegister) {
    qltest::TempResident resident;
    resident.Unload();
    uint8_t buffer[4] = {0xA4, 0xA4, 0x0D, 0x0A};
    for (const Regs& call : EveryServiceCall(buffer, sizeof buffer)) {
        Regs r = call;
        machine::int10(r);
        EXPECT_TRUE(SameRegs(r, call)) << std::hex << call.ax;
    }
    EXPECT_EQ(resident::ResidentInfo(0x9100).ax, 0x9100);
    EXPECT_EQ(resident::ResidentInfo(0x9100, 0).bx, 0);
    EXPECT_EQ(buffer[0], 0xA4);
    EXPECT_EQ(resident.code_set_high(), 0);
    EXPECT_FALSE(resident.chinese_mode());
}

TEST(ResidentServices, ResidentInfoPacksTheCodeSetSettings) {
    qltest::ResidentOptions options;
    options.code_set_high = 13;
    options.code_set_low = 11;
    options.version = 0x2105;
    qltest::TempResident resident(options);
    Regs r;
    r.ax = 0x91FF; // AL is not significant
    r.dx = 0x5A00;
    machine::int10(r);
    EXPECT_EQ(r.ax, 0x2105);
    EXPECT_EQ(r.bx, area::SEGMENT);
    EXPECT_EQ(r.dl(), 0xDB);
    EXPECT_EQ(r.dh(), 0x5A); // DH is left as it was

    resident::SetCodeSetHigh(0);
    resident::SetCodeSetLow(14);
    EXPECT_EQ(resident::ResidentInfo().dl(), 0x0E);
    EXPECT_EQ(resident.code_set_high(), 0);
    EXPECT_EQ(resident.code_set_low(), 14);
    resident::SetCodeSetHigh(0x20); // not a code set: no change
    EXPECT_EQ(resident.code_set_high(), 0);
}

TEST(ResidentServices, DefaultVersionLanguageAndChineseMode) {
    {
        qltest::TempResident resident;
        EXPECT_EQ(resident::ResidentInfo().ax, area::DEFAULT_VERSION);
        EXPECT_EQ(resident::ResidentLanguage().dh() & 0x0F, 0);
    }
    qltest::ResidentOptions options;
    options.language = 2;
    qltest::TempResident resident(options);
    EXPECT_EQ(resident::ResidentLanguage().dh() & 0x0F, 2);
    EXPECT_FALSE(resident.chinese_mode());
    resident::SetChineseMode();
    EXPECT_TRUE(resident.chinese_mode());
}

TEST(ResidentServices, ProbeFindsTheCodeSetsWithTables) {
    const std::vector<std::vector<int>> availabilities = {{0, 11, 13}, {0, 13}, {}, {0, 1, 2, 11, 13}};
    for (const auto& available : availabilities) {
        qltest::ResidentOptions options;
        options.available = available;
        qltest::TempResident resident(options);
        for (int n = 0; n <= 13; ++n) {
            const uint16_t ax = resident::ConvertChar(static_cast<uint8_t>(n), static_cast<uint8_t>(n), 0xA4, 0xA4);
            const bool listed = std::find(available.begin(), available.end(), n) != available.end();
            const bool want = listed && (n == 0 || n == 11 || n == 13);
            EXPECT_EQ(ax != 0x0000 && ax != 0xFFFF, want) << "code set " << n;
            if (want) {
                EXPECT_EQ(ax, 0xA4A4);
            }
        }
        // The internal code always converts.
        EXPECT_EQ(resident::ConvertChar(14, 14, 0xA4, 0xA4), 0xA4A4);
    }
}

TEST(ResidentServices, ConvertCharThroughTheInternalCode) {
    qltest::TempResident resident;
    // 中: Big5 A4A4 -> internal A4A4 -> GB D6D0 (AL first byte, AH second).
    EXPECT_EQ(resident::ConvertChar(0, 14, 0xA4, 0xA4), 0xA4A4);
    EXPECT_EQ(resident::ConvertChar(14, 13, 0xA4, 0xA4), 0xD0D6);
    EXPECT_EQ(resident::ConvertChar(13, 14, 0xD6, 0xD0), 0xA4A4);
    EXPECT_EQ(resident::ConvertChar(14, 0, 0xA4, 0xA4), 0xA4A4);
    // 가: KS B0A1 -> an extension code -> KS B0A1; it has no Big5 or GB form.
    const uint16_t internal = resident::ConvertChar(11, 14, 0xB0, 0xA1);
    ASSERT_NE(internal, 0);
    const uint8_t first = static_cast<uint8_t>(internal & 0xFF);
    const uint8_t second = static_cast<uint8_t>(internal >> 8);
    EXPECT_GE(first, 0x81);
    EXPECT_LE(first, 0xA0);
    EXPECT_EQ(resident::ConvertChar(14, 11, first, second), 0xA1B0);
    EXPECT_EQ(resident::ConvertChar(14, 0, first, second), 0x0000);
    EXPECT_EQ(resident::ConvertChar(11, 13, 0xB0, 0xA1), 0x0000);
    // Not a character, and code sets without tables.
    EXPECT_EQ(resident::ConvertChar(0, 14, 0x41, 0x42), 0x0000);
    EXPECT_EQ(resident::ConvertChar(0, 14, 0xA4, 0x0D), 0x0000);
    EXPECT_EQ(resident::ConvertChar(3, 14, 0xA4, 0xA4), 0x0000);
    EXPECT_EQ(resident::ConvertChar(14, 3, 0xA4, 0xA4), 0x0000);
}

TEST(ResidentServices, UnavailableCodeSetFailsEveryConversion) {
    qltest::ResidentOptions options;
    options.available = {0};
    qltest::TempResident resident(options);
    std::vector<uint8_t> gb = Bytes("\xD6\xD0\r\n");
    EXPECT_EQ(resident::ConvertChar(13, 14, 0xD6, 0xD0), 0x0000);
    EXPECT_NE(resident::ConvertBytes(13, 14, gb.data(), gb.size(), 2), 0);
    EXPECT_NE(resident::ConvertLine(13, 14, gb.data(), gb.size()), 0);
    EXPECT_EQ(gb, Bytes("\xD6\xD0\r\n"));
    EXPECT_EQ(resident::ConvertChar(14, 0, 0xA4, 0xA4), 0xA4A4);
}

TEST(ResidentServices, ConvertBytesWholeCharactersOnly) {
    qltest::TempResident resident;
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t count;
        bool ok;
        std::string want; // when ok
    };
    const std::vector<Case> cases = {
        {"two characters", "\xA4\xA4\xA4\xE5", 4, true, "\xD6\xD0\xCE\xC4"}, // 中文
        {"trail byte below 80h", "\xA4\x40", 2, true, "\xD2\xBB"},           // 一
        {"nothing", "", 0, true, ""},
        {"single byte where a character begins", "\xA4\xA4\x41\x42", 4, false, ""},
        {"odd count", "\xA4\xA4\xA4", 3, false, ""},
        {"no equivalent", "\xA4\xA4\xAD\xCC", 4, false, ""}, // 們 has no GB 2312 form
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = Bytes(c.bytes);
        buffer.push_back('!');
        const std::vector<uint8_t> before = buffer;
        const uint16_t ax = resident::ConvertBytes(0, 13, buffer.data(), buffer.size(), c.count);
        EXPECT_EQ(ax == 0, c.ok) << c.name;
        if (c.ok) {
            std::vector<uint8_t> want = Bytes(c.want);
            want.push_back('!');
            EXPECT_EQ(buffer, want) << c.name;
        } else {
            EXPECT_EQ(buffer, before) << c.name << ": a failed call leaves the buffer";
        }
    }
    // The count never reaches past the buffer.
    uint8_t two[2] = {0xA4, 0xA4};
    EXPECT_NE(resident::ConvertBytes(0, 13, two, sizeof two, 4), 0);
    EXPECT_EQ(two[0], 0xA4);
}

TEST(ResidentServices, ConvertLineStopsAtTheLineEnd) {
    qltest::TempResident resident;
    // GB 中 (D6D0) is Big5 A4A4 in the internal code; bytes after the end stay GB.
    for (const std::string& end : {std::string("\r\n"), std::string("\n"), std::string(1, '\0')}) {
        std::vector<uint8_t> line = Bytes("\xD6\xD0 a\t\xD6\xD0" + end + "\xD6\xD0\x0D");
        ASSERT_EQ(resident::ConvertLine(13, 14, line.data(), line.size()), 0);
        EXPECT_EQ(line, Bytes("\xA4\xA4 a\t\xA4\xA4" + end + "\xD6\xD0\x0D"));
    }
    // A line without its end converts up to the end of the buffer.
    std::vector<uint8_t> bare = Bytes("\xD6\xD0\xD6\xD0");
    EXPECT_EQ(resident::ConvertLine(13, 14, bare.data(), bare.size()), 0);
    EXPECT_EQ(bare, Bytes("\xA4\xA4\xA4\xA4"));
    // An empty line converts.
    std::vector<uint8_t> empty = Bytes("\r\n");
    EXPECT_EQ(resident::ConvertLine(13, 14, empty.data(), empty.size()), 0);
}

TEST(ResidentServices, ConvertLineFailsOnALoneLeadByte) {
    qltest::TempResident resident;
    const std::vector<std::string> bad = {
        std::string("\xD6\xD0\xD6\r\n"),      // lead byte right before CR
        std::string("\xD6\xD0\xD6\n"),        // ... before LF
        std::string("\xD6\xD0\xD6\0\xD0", 5), // ... before NUL: the trail after it is not taken
        std::string("\xB0\xA1 \xA1\xFF\r\n"), // no such character
    };
    for (const std::string& text : bad) {
        std::vector<uint8_t> line = Bytes(text);
        EXPECT_NE(resident::ConvertLine(13, 14, line.data(), line.size()), 0);
        EXPECT_EQ(line, Bytes(text)) << "a failed call leaves the buffer";
    }
    // A lead byte at the end of the buffer: its trail is past si_size.
    std::vector<uint8_t> cut = Bytes("\xD6\xD0\xD6\xD0");
    EXPECT_NE(resident::ConvertLine(13, 14, cut.data(), 3), 0);
    EXPECT_EQ(cut, Bytes("\xD6\xD0\xD6\xD0"));
}

TEST(ResidentServices, ConversionRegistersAsDefined) {
    qltest::TempResident resident;
    Regs seen;
    machine::InterruptHandler previous = machine::SetInt10Handler([&seen](Regs& r) {
        seen = r;
        machine::DefaultInt10(r);
    });
    EXPECT_FALSE(previous);
    uint8_t line[6] = {0xA4, 0xA4, 0x0D, 0x0A, 0x00, 0x00};
    EXPECT_EQ(resident::ConvertLine(0, 14, line, sizeof line), 0);
    EXPECT_EQ(seen.ax, 0x9381);
    EXPECT_EQ(seen.bx, 0x0E00);
    EXPECT_EQ(seen.cx, 0x000D);
    EXPECT_EQ(seen.dx, 0xFFFF);
    EXPECT_EQ(seen.si, line);
    EXPECT_EQ(seen.di, line);
    EXPECT_EQ(seen.si_size, sizeof line);
    EXPECT_EQ(resident::ConvertBytes(14, 0, line, sizeof line, 2), 0);
    EXPECT_EQ(seen.ax, 0x9380);
    EXPECT_EQ(seen.bx, 0x000E);
    EXPECT_EQ(seen.cx, 2);
    EXPECT_EQ(seen.dx, 0xFFFF);
    EXPECT_EQ(resident::ConvertChar(14, 13, 0xA4, 0xA7), 0xAED6); // 之
    EXPECT_EQ(seen.ax, 0x9382);
    EXPECT_EQ(seen.bx, 0x0D0E);
    EXPECT_EQ(seen.dx, 0xA7A4);
    machine::InterruptHandler mine = machine::SetInt10Handler(nullptr);
    EXPECT_TRUE(mine);
}

// The line and byte conversions as written out plainly: the line's end
// searched first, then every character looked up by itself (ConvertCode);
// a failure leaves the buffer as it was.
uint16_t PlainLine(uint8_t from, uint8_t to, uint8_t* src, std::size_t size, uint8_t* dst, std::size_t dst_size) {
    std::size_t end = 0;
    while (end < size && src[end] != '\r' && src[end] != '\n' && src[end] != 0) ++end;
    if (end > dst_size) return protocol::CONVERT_BAD_INPUT;
    std::vector<uint8_t> out(src, src + end);
    for (std::size_t i = 0; i < end;) {
        if (src[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= end) return protocol::CONVERT_BAD_INPUT;
        const uint16_t code = codesets::ConvertCode(from, to, static_cast<uint16_t>(src[i] << 8 | src[i + 1]));
        if (code == 0) return protocol::CONVERT_NO_EQUIVALENT;
        out[i] = static_cast<uint8_t>(code >> 8);
        out[i + 1] = static_cast<uint8_t>(code & 0xFF);
        i += 2;
    }
    std::copy(out.begin(), out.end(), dst);
    return protocol::CONVERTED;
}

uint16_t PlainBytes(uint8_t from, uint8_t to, uint8_t* buffer, std::size_t count) {
    std::vector<uint8_t> out(buffer, buffer + count);
    if (count % 2 != 0) return protocol::CONVERT_BAD_INPUT;
    for (std::size_t i = 0; i < count; i += 2) {
        if (buffer[i] < 0x80) return protocol::CONVERT_BAD_INPUT;
        const uint16_t code = codesets::ConvertCode(from, to, static_cast<uint16_t>(buffer[i] << 8 | buffer[i + 1]));
        if (code == 0) return protocol::CONVERT_NO_EQUIVALENT;
        out[i] = static_cast<uint8_t>(code >> 8);
        out[i + 1] = static_cast<uint8_t>(code & 0xFF);
    }
    std::copy(out.begin(), out.end(), buffer);
    return protocol::CONVERTED;
}

// Every code (first << 8 | second) of every pair of code sets with tables,
// alone and among the bytes that end a line, that pass unchanged or that
// fail: the service gives the plain conversion's AX and bytes.
TEST(ResidentServices, LineAndByteConversionsAsThePlainLookupForEveryCode) {
    qltest::TempResident resident;
    const uint8_t sets[] = {0, 11, 13, 14};
    // {before the code, after it}: the buffer is exactly these bytes.
    const std::vector<std::pair<std::string, std::string>> around = {
        {"", "\r\n"},
        {"", ""},                          // no end: the buffer's end ends it
        {" \t", std::string("\0\xA4", 2)}, // NUL, then a lead byte not taken
        {"\xA4\x40", "\r"},                // after a character of code set 0
        {"\xA1\xA1", "\n\xA1\xA1"},        // after a character of the EUC sets
        {"a", "\xA4"},                     // a lead byte at the buffer's end after it
        {"", "\r\x41\r\n"},
    };
    int differing = 0;
    for (const uint8_t from : sets) {
        for (const uint8_t to : sets) {
            for (unsigned code = 0; code <= 0xFFFF; ++code) {
                const std::string c{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
                for (const auto& [before, after] : around) {
                    std::vector<uint8_t> line = Bytes(before + c + after);
                    std::vector<uint8_t> plain = line;
                    const uint16_t want = PlainLine(from, to, plain.data(), plain.size(), plain.data(), plain.size());
                    const uint16_t got = resident::ConvertLine(from, to, line.data(), line.size());
                    if ((got != want || line != plain) && ++differing <= 10) {
                        ADD_FAILURE() << "line " << int(from) << "->" << int(to) << " code " << std::hex << code
                                      << " after " << before.size() << " bytes: AX " << got << ", plainly " << want;
                    }
                }
                // The first byte alone: a single byte, or a lead byte without its trail.
                std::vector<uint8_t> one = {static_cast<uint8_t>(code >> 8)};
                std::vector<uint8_t> plain_one = one;
                if (resident::ConvertLine(from, to, one.data(), 1) !=
                        PlainLine(from, to, plain_one.data(), 1, plain_one.data(), 1) ||
                    one != plain_one) {
                    if (++differing <= 10) ADD_FAILURE() << "one byte " << std::hex << (code >> 8);
                }
                std::vector<uint8_t> bytes = Bytes(c + "\xA4\x40");
                std::vector<uint8_t> plain_bytes = bytes;
                const uint16_t want = PlainBytes(from, to, plain_bytes.data(), bytes.size());
                if ((resident::ConvertBytes(from, to, bytes.data(), bytes.size(), 4) != want || bytes != plain_bytes) &&
                    ++differing <= 10) {
                    ADD_FAILURE() << "bytes " << int(from) << "->" << int(to) << " code " << std::hex << code;
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// AX=9380h with raw registers against the plain conversion: every pair of
// code sets, runs of characters with a single byte or a code without an
// equivalent at each position, every count from 0 past the run (odd ones
// too), in place and into a destination of its own that is large enough,
// too small or absent, and a source shorter than the count.
TEST(ResidentServices, ConvertBytesAsThePlainLookupForEveryCountAndPosition) {
    qltest::TempResident resident;
    const uint8_t sets[] = {0, 11, 13, 14};
    constexpr std::size_t CHARS = 5;
    int differing = 0;
    for (const uint8_t from : sets) {
        for (const uint8_t to : sets) {
            // The first codes that convert, and one that does not.
            std::vector<uint16_t> good;
            uint16_t bad = 0;
            for (unsigned code = 0x8000; code <= 0xFFFF && (good.size() < CHARS || bad == 0); ++code) {
                if (codesets::ConvertCode(from, to, static_cast<uint16_t>(code)) != 0) {
                    if (good.size() < CHARS) good.push_back(static_cast<uint16_t>(code));
                } else if (bad == 0 && (code & 0xFF) >= 0x40) {
                    bad = static_cast<uint16_t>(code);
                }
            }
            ASSERT_EQ(good.size(), CHARS);
            ASSERT_NE(bad, 0);
            // {position, code there}: none, or a failing one at each position.
            std::vector<std::pair<std::size_t, uint16_t>> faults = {{CHARS, 0}};
            for (std::size_t at = 0; at < CHARS; ++at) {
                for (const uint16_t code : {bad, uint16_t{0x41A4}, uint16_t{0x0D0A}, uint16_t(good[0] & 0x7FFF)}) {
                    faults.emplace_back(at, code);
                }
            }
            for (const auto& [at, fault] : faults) {
                std::vector<uint8_t> run;
                for (std::size_t i = 0; i < CHARS; ++i) {
                    const uint16_t code = i == at ? fault : good[i];
                    run.push_back(static_cast<uint8_t>(code >> 8));
                    run.push_back(static_cast<uint8_t>(code & 0xFF));
                }
                for (std::size_t count = 0; count <= run.size() + 1; ++count) {
                    // 0 in place, 1 a destination that holds the run, 2 one a
                    // byte short of the count, 3 a source a byte short of it.
                    for (int layout = 0; layout < 4; ++layout) {
                        std::vector<uint8_t> src = run;
                        std::vector<uint8_t> dst(run.size() + 2, '!');
                        const std::size_t si_size = layout == 3 && count > 0 ? count - 1 : run.size();
                        const bool own = layout == 1 || layout == 2;
                        const std::size_t di_size = layout == 2 && count > 0 ? count - 1 : dst.size();
                        // The plain result.
                        std::vector<uint8_t> want_src = src;
                        std::vector<uint8_t> want_dst = dst;
                        uint16_t want = protocol::CONVERTED;
                        if (count % 2 != 0 || (count > 0 && (count > si_size || count > (own ? di_size : si_size)))) {
                            want = protocol::CONVERT_BAD_INPUT;
                        } else {
                            std::vector<uint8_t> out(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(count));
                            for (std::size_t i = 0; i < count && want == protocol::CONVERTED; i += 2) {
                                const uint16_t code =
                                    codesets::ConvertCode(from, to, static_cast<uint16_t>(src[i] << 8 | src[i + 1]));
                                if (src[i] < 0x80) {
                                    want = protocol::CONVERT_BAD_INPUT;
                                } else if (code == 0) {
                                    want = protocol::CONVERT_NO_EQUIVALENT;
                                } else {
                                    out[i] = static_cast<uint8_t>(code >> 8);
                                    out[i + 1] = static_cast<uint8_t>(code & 0xFF);
                                }
                            }
                            if (want == protocol::CONVERTED) {
                                std::copy(out.begin(), out.end(), own ? want_dst.begin() : want_src.begin());
                            }
                        }
                        Regs r;
                        r.ax = protocol::CONVERT_BYTES;
                        r.set_bl(from);
                        r.set_bh(to);
                        r.cx = static_cast<uint16_t>(count);
                        r.dx = 0xFFFF;
                        r.si = src.data();
                        r.si_size = si_size;
                        if (own) {
                            r.di = dst.data();
                            r.di_size = di_size;
                        }
                        machine::int10(r);
                        if ((r.ax != want || src != want_src || dst != want_dst) && ++differing <= 10) {
                            ADD_FAILURE() << int(from) << "->" << int(to) << " fault " << std::hex << fault << " at "
                                          << at << std::dec << " count " << count << " layout " << layout << ": AX "
                                          << r.ax << ", plainly " << want;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // No source: a count of 0 converts nothing, any other fails.
    for (const uint16_t count : {uint16_t{0}, uint16_t{2}}) {
        Regs r;
        r.ax = protocol::CONVERT_BYTES;
        r.bx = 0x000E;
        r.cx = count;
        machine::int10(r);
        EXPECT_EQ(r.ax, count == 0 ? protocol::CONVERTED : protocol::CONVERT_BAD_INPUT);
    }
}

// A destination of its own (DI): a line converts into it when it fits there,
// else the call fails and nothing changes; a source longer than the room on
// the stack converts as a short one.
TEST(ResidentServices, ConvertLineIntoADestinationOfItsOwn) {
    qltest::TempResident resident;
    const std::string line = "\xD6\xD0 a\t\xCE\xC4\r\n"; // GB 中文
    for (const uint8_t from : {uint8_t{13}, uint8_t{14}}) {
        for (const std::size_t room :
             {std::size_t{0}, std::size_t{6}, std::size_t{7}, std::size_t{8}, std::size_t{12}, std::size_t{700}}) {
            for (const std::size_t source_size : {line.size(), std::size_t{700}}) {
                std::vector<uint8_t> src = Bytes(line);
                src.resize(std::max(source_size, src.size()), 0xA4);
                std::vector<uint8_t> dst(std::max<std::size_t>(room, 1), '!');
                std::vector<uint8_t> plain_src = src;
                std::vector<uint8_t> plain_dst = dst;
                const uint16_t want = PlainLine(from, 14, plain_src.data(), plain_src.size(), plain_dst.data(), room);
                Regs r;
                r.ax = protocol::CONVERT_LINE;
                r.set_bl(from);
                r.set_bh(14);
                r.si = src.data();
                r.si_size = src.size();
                r.di = dst.data();
                r.di_size = room;
                machine::int10(r);
                EXPECT_EQ(r.ax, want) << int(from) << " room " << room << " source " << source_size;
                EXPECT_EQ(dst, plain_dst) << int(from) << " room " << room << " source " << source_size;
                EXPECT_EQ(src, plain_src);
            }
        }
    }
    // The same line in a large buffer of its own: converted in place.
    std::vector<uint8_t> big = Bytes(line);
    big.resize(700, 0xD6);
    std::vector<uint8_t> plain = big;
    EXPECT_EQ(resident::ConvertLine(13, 14, big.data(), big.size()),
              PlainLine(13, 14, plain.data(), plain.size(), plain.data(), plain.size()));
    EXPECT_EQ(big, plain);
    EXPECT_EQ(big[0], 0xA4);
}

TEST(ResidentServices, ReplacedHandlerPlaysAnotherResident) {
    qltest::TempResident resident;
    machine::SetInt10Handler([](Regs& r) {
        if (r.ax == 0x9382) {
            r.ax = 0xFFFF; // a resident that converts nothing
            return;
        }
        machine::DefaultInt10(r);
    });
    EXPECT_EQ(resident::ConvertChar(0, 0, 0xA4, 0xA4), 0xFFFF);
    EXPECT_EQ(resident::ResidentInfo().ax, area::DEFAULT_VERSION);
    machine::SetInt10Handler(nullptr);
    EXPECT_EQ(resident::ConvertChar(0, 0, 0xA4, 0xA4), 0xA4A4);
}

// The three code sets whole, through ConvertBytes: to the internal code and back.
TEST(ResidentServices, WholeCodeSetsRoundTripThroughTheService) {
    qltest::TempResident resident;
    const std::pair<uint8_t, const char*> dumps[] = {{0, "big5.txt"}, {11, "ksx1001.txt"}, {13, "gb2312.txt"}};
    for (const auto& [n, file] : dumps) {
        std::ifstream in(std::string(QL_SOURCE_DIR) + "/tests/data/codesets/" + file);
        ASSERT_TRUE(in.good()) << file;
        std::vector<uint8_t> text;
        std::vector<uint8_t> internal;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            std::string code, icode;
            fields >> code >> icode;
            const unsigned c = std::stoul(code, nullptr, 16);
            const unsigned i = std::stoul(icode, nullptr, 16);
            text.push_back(static_cast<uint8_t>(c >> 8));
            text.push_back(static_cast<uint8_t>(c & 0xFF));
            internal.push_back(static_cast<uint8_t>(i >> 8));
            internal.push_back(static_cast<uint8_t>(i & 0xFF));
        }
        ASSERT_LE(text.size(), 0xFFFFu);
        std::vector<uint8_t> buffer = text;
        ASSERT_EQ(resident::ConvertBytes(n, 14, buffer.data(), buffer.size(), static_cast<uint16_t>(buffer.size())), 0)
            << file;
        EXPECT_TRUE(buffer == internal) << file;
        ASSERT_EQ(resident::ConvertBytes(14, n, buffer.data(), buffer.size(), static_cast<uint16_t>(buffer.size())), 0)
            << file;
        EXPECT_TRUE(buffer == text) << file;
    }
}

TEST(ResidentServices, DataAreaThroughPeekAndPoke) {
    qltest::TempResident resident;
    const uint16_t seg = resident::ResidentInfo().bx;
    ASSERT_EQ(seg, area::SEGMENT);
    EXPECT_EQ(resident::PeekByte(seg, resident::STATUS_BYTE_OFFSET), 0);
    const uint16_t descriptor = resident::PeekWord(seg, resident::HOTKEY_DESCRIPTOR_POINTER);
    ASSERT_EQ(descriptor, area::DESCRIPTOR);
    const uint16_t list1 = resident::PeekWord(seg, descriptor);
    EXPECT_EQ(resident::PeekWord(seg, descriptor + 2), 15);
    const uint16_t list2 = resident::PeekWord(seg, descriptor + 4);
    EXPECT_EQ(resident::PeekWord(seg, descriptor + 6), 8);
    EXPECT_EQ(resident::PeekWord(seg, list1), 0x6808); // ALT+F1
    EXPECT_EQ(resident::PeekWord(seg, list2), 0x5E04); // CTRL+F1
    resident::PokeWord(seg, list1 + 2, 0x9407);
    EXPECT_EQ(resident::PeekWord(seg, list1 + 2), 0x9407);
    EXPECT_EQ(resident::PeekByte(seg, list1 + 2), 0x07); // low byte first
    resident::PokeByte(seg, resident::STATUS_BYTE_OFFSET, 1);
    EXPECT_EQ(resident::PeekByte(seg, resident::STATUS_BYTE_OFFSET), 1);
    // A segment with nothing behind it reads 0 and takes no writes.
    EXPECT_EQ(machine::SegmentBase(0xB800), nullptr);
    resident::PokeWord(0xB800, 0, 0x1234);
    EXPECT_EQ(resident::PeekWord(0xB800, 0), 0);
    // A resolver of the test's own.
    std::vector<uint8_t> fake(0x10000, 0);
    fake[0x03BE] = 0x34;
    fake[0x03BF] = 0x12;
    machine::MemoryResolver old =
        machine::SetMemoryResolver([&fake](uint16_t s) { return s == 0x1000 ? fake.data() : nullptr; });
    EXPECT_FALSE(old);
    EXPECT_EQ(resident::PeekWord(0x1000, 0x03BE), 0x1234);
    EXPECT_EQ(resident::PeekWord(seg, 0x03BE), 0);
    machine::SetMemoryResolver(nullptr);
    EXPECT_EQ(resident::PeekWord(seg, 0x03BE), area::DESCRIPTOR);
}

TEST(ResidentServices, NoHotkeyTablesAndShortLists) {
    {
        qltest::ResidentOptions options;
        options.hotkeys = false;
        qltest::TempResident resident(options);
        EXPECT_EQ(resident::PeekWord(area::SEGMENT, resident::HOTKEY_DESCRIPTOR_POINTER), 0);
    }
    qltest::ResidentOptions options;
    options.list1_count = 20;
    options.list2_count = 3;
    options.status_byte = 0x01;
    qltest::TempResident resident(options);
    const uint16_t d = resident::PeekWord(area::SEGMENT, resident::HOTKEY_DESCRIPTOR_POINTER);
    EXPECT_EQ(resident::PeekWord(area::SEGMENT, d + 2), 20);
    EXPECT_EQ(resident::PeekWord(area::SEGMENT, d + 6), 3);
    const uint16_t list1 = resident::PeekWord(area::SEGMENT, d);
    EXPECT_EQ(resident::PeekWord(area::SEGMENT, list1 + 2 * 19), 0xFFFF);
    EXPECT_EQ(resident::PeekByte(area::SEGMENT, resident::STATUS_BYTE_OFFSET), 0x01);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The emulated resident's INT 10h services.
//
// The dispatcher unpacks the registers, calls the typed service and packs
// the result. While the resident is absent (unloaded, or its state file
// refused) no call is its own: every register stays as it was.
//
// Conversion failures set AX to one of the CONVERT_* codes below (never 0).
// A conversion is done into a scratch copy and only a complete one is
// copied to the destination, so a failed call leaves the buffer unchanged.
#include "quilan/services.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include "codesets/codesets.h"
#include "protocol/resident_calls.h"
#include "quilan/data_area.h"
#include "quilan/runs.h"
#include "quilan/state.h"

namespace quilan {
namespace {

using namespace codesets;

constexpr uint16_t CONVERT_OK = protocol::CONVERTED;
using protocol::CONVERT_BAD_INPUT;
using protocol::CONVERT_NO_EQUIVALENT;
using protocol::CONVERT_NO_TABLES;

// The code sets with tables, as bits.
constexpr uint32_t TABLE_SETS =
    1u << CODE_SET_BIG5 | 1u << CODE_SET_KOREAN | 1u << CODE_SET_GB | 1u << CODE_SET_INTERNAL;

// Both code sets have tables and are not marked unavailable (the internal
// code always is available).
[[gnu::always_inline]] inline bool Convertible(const uint8_t* area_base, uint8_t from, uint8_t to) {
    if ((from | to) > 15) {
        return false;
    }
    const uint32_t usable = (machine::LoadWord(area_base, area::AVAILABLE) | 1u << CODE_SET_INTERNAL) & TABLE_SETS;
    return ((usable >> from) & (usable >> to) & 1) != 0;
}

// Room for a converted copy on the stack.
constexpr std::size_t STACK_ROOM = 512;

// Room for a converted copy: on the stack for lines, else a buffer kept
// between calls.
class Scratch {
public:
    explicit Scratch(std::size_t size) {
        if (size > sizeof(local_)) {
            thread_local std::vector<uint8_t> kept;
            if (kept.size() < size) {
                kept.resize(size);
            }
            data_ = kept.data();
        }
    }
    uint8_t* data() { return data_; }

private:
    uint8_t local_[STACK_ROOM];
    uint8_t* data_ = local_;
};

// count bytes from src into out (keep: the codes stay as they are, only
// checked), single bytes passed through when `singles`. Returns
// CONVERT_OK or the failure.
template <bool keep>
[[gnu::always_inline]] inline uint16_t ConvertRun(const PairConversion& pair, const uint8_t* src, uint8_t* out,
                                                  std::size_t count, bool singles) {
    std::size_t i = 0;
    while (i < count) {
        const uint8_t lead = src[i];
        if (lead < 0x80) {
            if (!singles) {
                return CONVERT_BAD_INPUT; // a single byte where a character begins
            }
            if (!keep) {
                out[i] = lead; // ASCII, blanks and tabs pass unchanged
            }
            ++i;
            continue;
        }
        if (i + 1 >= count) {
            return CONVERT_BAD_INPUT; // a lead byte without its trail byte
        }
        const auto code = static_cast<uint16_t>((lead << 8) | src[i + 1]);
        if (keep) {
            if (!pair.Valid(code)) {
                return CONVERT_NO_EQUIVALENT;
            }
        } else {
            const uint16_t result = pair.Convert(code);
            if (result == 0) {
                return CONVERT_NO_EQUIVALENT;
            }
            out[i] = static_cast<uint8_t>(result >> 8);
            out[i + 1] = static_cast<uint8_t>(result & 0xFF);
        }
        i += 2;
    }
    return CONVERT_OK;
}

// The conversion of a pair of code sets (both 15 or below), made at the
// pair's first call (under a lock, so that threads converting at once make
// it once) and then found by one load. Signal handlers make no conversions.
[[gnu::noinline]] const PairConversion* ChoosePair(uint8_t from, uint8_t to);
std::atomic<const PairConversion*> g_pairs[256] = {};

[[gnu::always_inline]] inline const PairConversion& Pair(uint8_t from, uint8_t to) {
    const PairConversion* pair = g_pairs[from << 4 | to].load(std::memory_order_acquire);
    return pair != nullptr ? *pair : *ChoosePair(from, to);
}

const PairConversion* ChoosePair(uint8_t from, uint8_t to) {
    static std::mutex lock;
    static PairConversion made[256];
    const std::lock_guard<std::mutex> guard(lock);
    const int i = from << 4 | to;
    const PairConversion* pair = g_pairs[i].load(std::memory_order_relaxed);
    if (pair == nullptr) {
        made[i] = PairConversion(from, to);
        pair = &made[i];
        g_pairs[i].store(pair, std::memory_order_release);
    }
    return pair;
}

// The copy path: converted into scratch room, then to dst. Kept out of line,
// so that the checking path needs no stack room for it.
[[gnu::noinline]] uint16_t ConvertCopy(const PairConversion& pair, const uint8_t* src, uint8_t* dst, std::size_t n,
                                       bool singles) {
    Scratch out(n);
    const uint16_t ax = ConvertRun<false>(pair, src, out.data(), n, singles);
    if (ax == CONVERT_OK && n > 0) {
        std::memmove(dst, out.data(), n);
    }
    return ax;
}

// The n bytes at src converted to dst, which changes only when all convert.
[[gnu::always_inline]] inline uint16_t ConvertInto(uint8_t from, uint8_t to, const uint8_t* src, uint8_t* dst,
                                                   std::size_t n, bool singles) {
    const PairConversion& pair = Pair(from, to);
    if (!pair.KeepsCodes()) {
        return ConvertCopy(pair, src, dst, n, singles);
    }
    const uint16_t ax = ConvertRun<true>(pair, src, nullptr, n, singles);
    if (ax == CONVERT_OK && n > 0 && dst != src) {
        std::memmove(dst, src, n);
    }
    return ax;
}

// The position of the first CR, LF or NUL in the n bytes at src (n when
// there is none), looked for piece by piece, so that the search goes about
// as far as the line does.
std::size_t LineEnd(const uint8_t* src, std::size_t n) {
    constexpr std::size_t PIECE = 128;
    for (std::size_t start = 0; start < n; start += PIECE) {
        std::size_t end = n - start < PIECE ? n : start + PIECE;
        bool found = false;
        for (const int stop : {'\r', '\n', '\0'}) {
            if (const void* at = std::memchr(src + start, stop, end - start)) {
                end = static_cast<std::size_t>(static_cast<const uint8_t*>(at) - src);
                found = true;
            }
        }
        if (found) return end;
    }
    return n;
}

// The n bytes at src (n even) as characters of a pair that keeps the codes:
// each pair of bytes in one load and one look-up. No code below 8000h is
// valid, so a single byte where a character begins is found only when its
// character fails, and fails as before, in the order of the bytes.
[[gnu::always_inline]] inline uint16_t CheckCharacters(const PairConversion& pair, const uint8_t* src, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 2) {
        uint16_t bytes = 0;
        std::memcpy(&bytes, src + i, sizeof bytes);
        const uint16_t code = std::endian::native == std::endian::little ? __builtin_bswap16(bytes) : bytes;
        if (!pair.Valid(code)) [[unlikely]] {
            return code < 0x8000 ? CONVERT_BAD_INPUT : CONVERT_NO_EQUIVALENT;
        }
    }
    return CONVERT_OK;
}

// The n bytes at src (n even) as characters of a pair that changes codes,
// converted into scratch room and then to dst.
[[gnu::noinline]] uint16_t ConvertCharacters(const PairConversion& pair, const uint8_t* src, uint8_t* dst,
                                             std::size_t n) {
    Scratch out(n);
    for (std::size_t i = 0; i < n; i += 2) {
        uint16_t bytes = 0;
        std::memcpy(&bytes, src + i, sizeof bytes);
        const uint16_t code = std::endian::native == std::endian::little ? __builtin_bswap16(bytes) : bytes;
        if (code < 0x8000) {
            return CONVERT_BAD_INPUT; // a single byte where a character begins
        }
        const uint16_t result = pair.Convert(code);
        if (result == 0) {
            return CONVERT_NO_EQUIVALENT;
        }
        out.data()[i] = static_cast<uint8_t>(result >> 8);
        out.data()[i + 1] = static_cast<uint8_t>(result & 0xFF);
    }
    if (n > 0) {
        std::memmove(dst, out.data(), n);
    }
    return CONVERT_OK;
}

// A call of a pair that keeps the codes and has a destination of its own.
[[gnu::noinline]] uint16_t CheckedMove(const PairConversion& pair, const uint8_t* src, uint8_t* dst, std::size_t n) {
    const uint16_t ax = CheckCharacters(pair, src, n);
    if (ax == CONVERT_OK && n > 0) {
        std::memmove(dst, src, n);
    }
    return ax;
}

// The part of AX=9380h past the checks of the registers: every pair but one
// that keeps the codes in place, and the first call of a pair.
[[gnu::noinline]] void ConvertBytesOther(machine::Regs& r, uint8_t* dst, std::size_t count) {
    const PairConversion& pair = Pair(r.bl(), r.bh());
    if (!pair.KeepsCodes()) {
        r.ax = ConvertCharacters(pair, r.si, dst, count);
    } else if (dst != r.si) {
        r.ax = CheckedMove(pair, r.si, dst, count);
    } else {
        r.ax = CheckCharacters(pair, r.si, count);
    }
}

// AX=9380h: exactly `count` bytes of whole double-byte characters. In
// place through a pair that keeps the codes (the export of a table), the
// call is the check of its characters, with nothing to save around it.
[[gnu::always_inline]] inline void ConvertBytesService(const uint8_t* area_base, machine::Regs& r) {
    const uint8_t from = r.bl();
    const uint8_t to = r.bh();
    if (!Convertible(area_base, from, to)) {
        r.ax = CONVERT_NO_TABLES;
        return;
    }
    const std::size_t count = r.cx;
    uint8_t* dst = r.di != nullptr ? r.di : r.si;
    const std::size_t dst_size = r.di != nullptr ? r.di_size : r.si_size;
    if (count % 2 != 0 || (count > 0 && (r.si == nullptr || count > r.si_size || count > dst_size))) {
        r.ax = CONVERT_BAD_INPUT;
        return;
    }
    const PairConversion* pair = g_pairs[from << 4 | to].load(std::memory_order_acquire);
    if (pair == nullptr || !pair->KeepsCodes() || dst != r.si) {
        ConvertBytesOther(r, dst, count);
        return;
    }
    r.ax = CheckCharacters(*pair, r.si, count);
}

// CR, LF and NUL: the bytes that end a line.
[[gnu::always_inline]] inline bool IsLineStop(uint8_t byte) {
    constexpr uint32_t STOPS = 1u << '\r' | 1u << '\n' | 1u << 0;
    return byte <= '\r' && ((STOPS >> byte) & 1) != 0;
}

// The line at src (at most `size` bytes) converted into out (keep: the codes
// stay, only checked) in one pass, which finds its end too: the first CR,
// LF or NUL that is not the trail byte of a character. The end of a line
// that converts is left in `end`. A lead byte whose trail byte is past the
// line (beyond `size`, or a CR, LF or NUL) fails as one directly before the
// end, and failures come in the order of the bytes, as the search of the end
// followed by ConvertRun over it gives them. No character that converts has
// a trail byte below 40h, and no code below 8000h is valid, so the trail
// byte is looked at only when its character fails, and a valid pair of
// bytes is a character whatever its first byte.
template <bool keep>
[[gnu::always_inline]] inline uint16_t ConvertLineRun(const PairConversion& pair, const uint8_t* src, uint8_t* out,
                                                      std::size_t size, std::size_t& end) {
    std::size_t i = 0;
    const std::size_t last = size - 1; // size > 0: a byte with a byte after it is below last
    while (size > 0 && i < last) {
        uint16_t bytes = 0; // the lead and the trail byte in one load
        std::memcpy(&bytes, src + i, sizeof bytes);
        const uint16_t code = std::endian::native == std::endian::little ? __builtin_bswap16(bytes) : bytes;
        const auto lead = static_cast<uint8_t>(code >> 8);
        const auto trail = static_cast<uint8_t>(code & 0xFF);
        if (keep) {
            if (pair.Valid(code)) {
                i += 2;
                continue;
            }
            if (lead >= 0x80) {
                return IsLineStop(trail) ? CONVERT_BAD_INPUT : CONVERT_NO_EQUIVALENT;
            }
        } else if (lead >= 0x80) {
            const uint16_t result = pair.Convert(code);
            if (result == 0) {
                return IsLineStop(trail) ? CONVERT_BAD_INPUT : CONVERT_NO_EQUIVALENT;
            }
            out[i] = static_cast<uint8_t>(result >> 8);
            out[i + 1] = static_cast<uint8_t>(result & 0xFF);
            i += 2;
            continue;
        }
        if (IsLineStop(lead)) {
            end = i;
            return CONVERT_OK;
        }
        if (!keep) {
            out[i] = lead; // ASCII, blanks and tabs pass unchanged
        }
        ++i;
    }
    if (i < size) { // the last byte of the buffer
        const uint8_t last = src[i];
        if (last >= 0x80) {
            return CONVERT_BAD_INPUT; // a lead byte without its trail byte
        }
        if (!IsLineStop(last)) {
            if (!keep) {
                out[i] = last;
            }
            ++i;
        }
    }
    end = i;
    return CONVERT_OK;
}

// A line of a pair that keeps the codes: checked, then moved when it has a
// destination of its own.
[[gnu::noinline]] uint16_t ConvertLineKept(const PairConversion& pair, const uint8_t* src, uint8_t* dst,
                                           std::size_t size) {
    std::size_t end = 0;
    const uint16_t ax = ConvertLineRun<true>(pair, src, nullptr, size, end);
    if (ax == CONVERT_OK && end > 0 && dst != src) {
        std::memmove(dst, src, end);
    }
    return ax;
}

// A line of a pair that changes codes, through room on the stack.
[[gnu::noinline]] uint16_t ConvertLineCopy(const PairConversion& pair, const uint8_t* src, uint8_t* dst,
                                           std::size_t size) {
    uint8_t out[STACK_ROOM];
    std::size_t end = 0;
    const uint16_t ax = ConvertLineRun<false>(pair, src, out, size, end);
    if (ax == CONVERT_OK && end > 0) {
        std::memmove(dst, out, end);
    }
    return ax;
}

// Any other line: its end searched first, then converted up to it.
[[gnu::noinline]] uint16_t ConvertLineSearched(uint8_t from, uint8_t to, const uint8_t* src, std::size_t size,
                                               uint8_t* dst, std::size_t dst_size) {
    const std::size_t end = LineEnd(src, size);
    if (end > dst_size) {
        return CONVERT_BAD_INPUT;
    }
    return ConvertInto(from, to, src, dst, end, true);
}

// AX=9381h: up to the first CR, LF or NUL, never past it nor past the buffer.
[[gnu::always_inline]] inline uint16_t ConvertLineService(const uint8_t* area_base, machine::Regs& r) {
    const uint8_t from = r.bl();
    const uint8_t to = r.bh();
    if (!Convertible(area_base, from, to)) {
        return CONVERT_NO_TABLES;
    }
    if (r.si == nullptr) {
        return CONVERT_BAD_INPUT;
    }
    const std::size_t size = r.si_size;
    uint8_t* dst = r.di != nullptr ? r.di : r.si;
    const std::size_t dst_size = r.di != nullptr ? r.di_size : r.si_size;
    // Where the destination holds the whole source, a line that does not fit
    // cannot be: one pass finds the end and converts.
    if (dst_size >= size) {
        const PairConversion& pair = Pair(from, to);
        if (pair.KeepsCodes()) {
            return ConvertLineKept(pair, r.si, dst, size);
        }
        if (size <= STACK_ROOM) {
            return ConvertLineCopy(pair, r.si, dst, size);
        }
    }
    return ConvertLineSearched(from, to, r.si, size, dst, dst_size);
}

// AX=9382h: one character, DL first and DH second byte; 0000h: none.
uint16_t ConvertCharService(const uint8_t* area_base, uint8_t from, uint8_t to, uint8_t first, uint8_t second) {
    if (!Convertible(area_base, from, to)) {
        return protocol::NO_CHARACTER;
    }
    // One character: looked up directly, without the 64K tables of a pair
    // (the start of a run probes every code set this way).
    const uint16_t result = ConvertCode(from, to, static_cast<uint16_t>((first << 8) | second));
    // AL first byte, AH second byte.
    return static_cast<uint16_t>((result >> 8) | ((result & 0xFF) << 8));
}

// Every call but the conversions; out of line, so that a conversion's path
// is only its own.
[[gnu::noinline]] bool OtherInt10(machine::Regs& r) {
    const uint8_t ah = r.ah();
    const bool own = ah == protocol::INFO_AH || r.ax == protocol::LANGUAGE || r.ax == protocol::SET_CODE_SET_HIGH ||
                     r.ax == protocol::SET_CODE_SET_LOW || r.ax == protocol::CHINESE_MODE || ah == protocol::RUNS_AH;
    if (!own) {
        return false;
    }
    uint8_t* base = DataArea();
    if (base == nullptr || machine::LoadByte(base, area::LOADED) == 0) {
        return false; // absent: AX=9100h comes back 9100h, BX=0 comes back 0
    }
    if (ah == protocol::INFO_AH) {
        // resident info: AX version, BX data segment, DL high << 4 | low (DH kept)
        const uint8_t high = machine::LoadByte(base, area::CODE_SET_HIGH) & 0x0F;
        const uint8_t low = machine::LoadByte(base, area::CODE_SET_LOW) & 0x0F;
        r.ax = machine::LoadWord(base, area::VERSION);
        r.bx = area::SEGMENT;
        r.set_dl(static_cast<uint8_t>((high << 4) | low));
        return true;
    }
    if (ah == protocol::RUNS_AH) {
        RunService(base, r); // the code-set run record (runs.h)
        return true;
    }
    switch (r.ax) {
    case protocol::LANGUAGE: // language: DH = message language
        r.set_dh(machine::LoadByte(base, area::LANGUAGE));
        break;
    case protocol::SET_CODE_SET_HIGH: // set code set high: BH (a value above 15 is not a code set: no change)
        if (r.bh() <= protocol::LAST_CODE_SET_SETTING) {
            machine::StoreByte(base, area::CODE_SET_HIGH, r.bh());
        }
        break;
    case protocol::SET_CODE_SET_LOW: // set code set low: BH
        if (r.bh() <= protocol::LAST_CODE_SET_SETTING) {
            machine::StoreByte(base, area::CODE_SET_LOW, r.bh());
        }
        break;
    case protocol::CHINESE_MODE: // request the Chinese mode
        machine::StoreByte(base, area::CHINESE_MODE, 1);
        break;
    default: break;
    }
    return true;
}

// Each conversion in a short function of its own, so that neither pays for
// the registers of the other nor of the rest.
[[gnu::noinline]] void BytesCall(const uint8_t* base, machine::Regs& r) {
    ConvertBytesService(base, r);
}
[[gnu::noinline]] void LineCall(const uint8_t* base, machine::Regs& r) {
    r.ax = ConvertLineService(base, r);
}
[[gnu::noinline]] void CharCall(const uint8_t* base, machine::Regs& r) {
    r.ax = ConvertCharService(base, r.bl(), r.bh(), r.dl(), r.dh());
}

} // namespace

bool Int10(machine::Regs& r) {
    // The conversions first: one call per line, phrase or key.
    if (r.ax == protocol::CONVERT_BYTES || r.ax == protocol::CONVERT_LINE || r.ax == protocol::CONVERT_CHAR) {
        const uint8_t* base = DataArea();
        if (base == nullptr || machine::LoadByte(base, area::LOADED) == 0) {
            return false;
        }
        if (r.ax == protocol::CONVERT_BYTES) {
            BytesCall(base, r); // BL from, BH to, SI source, DI destination, CX count -> AX
        } else if (r.ax == protocol::CONVERT_LINE) {
            LineCall(base, r); // as 9380h, up to CR, LF or NUL -> AX
        } else {
            CharCall(base, r); // BL from, BH to, DL first, DH second -> AX (0 none)
        }
        return true;
    }
    return OtherInt10(r);
}

} // namespace quilan

// SPDX-License-Identifier: Apache-2.0
// Phrase lists: decompression to a bound, then one pass over the lines.
#include "qltab/phrase_list.h"

#include <bzlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "qltab/decimal.h"
#include "qltab/input.h"
#include "qltab/shared_library.h"
#include "qltab/text.h"
#include "qltab/tr.h"

namespace qltab {

namespace {

// Problems kept of one list; the rest are counted.
constexpr std::size_t MAX_PROBLEMS = 100;
// The output piece of both decompressors and the read size for files. The bound is tested after
// each piece, so at most this much is made past it before a list is refused.
constexpr std::size_t CHUNK = 65536;

// A whole number of MiB is shown as such, anything else in bytes: 67108864 gives "64 MiB", while
// 1500000 stays "1500000" with its unit.
std::string Bytes(std::size_t n) {
    if (n % (std::size_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " " + Tr("bytes");
}

// before: the bytes of the lists read before this one, which share the bound.
std::string ExpandsPast(std::size_t bound, std::size_t before) {
    return Fill(before == 0 ? Tr("expands past {1} when decompressed; refused")
                            : Tr("expands past {1} when decompressed, with the lists before it; refused"),
                {Bytes(bound)});
}

// The counterpart of ExpandsPast for input whose own bytes, not its expansion, pass the bound.
std::string LargerThan(std::size_t bound, std::size_t before) {
    return Fill(before == 0 ? Tr("larger than {1}; refused") : Tr("larger than {1}, with the lists before it; refused"),
                {Bytes(bound)});
}

// These three serve CutMagic, which tells a file cut inside its magic from one that is something
// else.
constexpr std::string_view GZIP_MAGIC{"\x1F\x8B\x08", 3};
constexpr std::string_view BZIP2_BLOCK{"\x31\x41\x59\x26\x53\x59", 6};
constexpr std::string_view BZIP2_END{"\x17\x72\x45\x38\x50\x90", 6};

// The bytes are a start of magic, short of its end (a file cut in it).
bool CutMagic(std::string_view b, std::string_view magic) {
    return !b.empty() && b.size() < magic.size() && magic.starts_with(b);
}

// The bytes are cast because char may be signed: 0x8B would then be negative and never equal the
// int 0x8B.
bool IsGzip(std::string_view b) {
    return b.size() >= 3 && static_cast<uint8_t>(b[0]) == 0x1F && static_cast<uint8_t>(b[1]) == 0x8B &&
           static_cast<uint8_t>(b[2]) == 0x08;
}

// "BZh" and a block size, then a block's or the stream end's magic.
bool IsBzip2(std::string_view b) {
    // Ten bytes are the 4 of the header and the 6 of the magic, so the reads below stay inside the
    // view.
    if (b.size() < 10 || b.substr(0, 3) != "BZh" || b[3] < '1' || b[3] > '9') return false;
    const std::string_view magic = b.substr(4, 6);
    return magic == "\x31\x41\x59\x26\x53\x59" || magic == "\x17\x72\x45\x38\x50\x90";
}

// zlib and bzip2, loaded by the first compressed list: a run that reads none
// loads neither. The headers give the types; the sonames are the ABIs built
// against.
struct Zlib {
    // Only the types of the zlib functions are taken here; the addresses come at run time.
    // LoadZlib fills the struct by position, so the order of these members must match its
    // initializer.
    decltype(&inflateInit2_) init = nullptr;
    decltype(&inflate) step = nullptr;
    decltype(&inflateEnd) end = nullptr;
    decltype(&inflateReset) reset = nullptr;
};

// Filled by position in LoadBzip2, as Zlib is in LoadZlib. It has no reset member, so Bunzip ends
// and starts the stream again between two streams.
struct Bzip2 {
    decltype(&BZ2_bzDecompressInit) init = nullptr;
    decltype(&BZ2_bzDecompress) step = nullptr;
    decltype(&BZ2_bzDecompressEnd) end = nullptr;
};

// Turns a looked-up address into a function pointer. Nothing checks F against the symbol, so the
// caller must pair each index with the right member's type.
template <class F>
F As(void* address) {
    return reinterpret_cast<F>(address);
}

// The library's functions, or null with the reason in error; the first
// attempt's outcome stands for the run.
const Zlib* LoadZlib(std::string& error) {
    static constexpr const char* SONAME = "libz.so.1";
    // A function-local static is initialized once, even with several threads, so a failed load is
    // remembered as well as a good one. An empty second means success.
    static const auto loaded = [] {
        // The position of a name here is its index in at below; a change of order must be made in
        // both places.
        static constexpr const char* NAMES[] = {"inflateInit2_", "inflate", "inflateEnd", "inflateReset"};
        void* at[std::size(NAMES)] = {};
        std::pair<Zlib, std::string> r;
        r.second = LoadSharedLibrary(SONAME, NAMES, at);
        if (r.second.empty()) {
            r.first = {As<decltype(Zlib::init)>(at[0]), As<decltype(Zlib::step)>(at[1]), As<decltype(Zlib::end)>(at[2]),
                       As<decltype(Zlib::reset)>(at[3])};
        }
        return r;
    }();
    // The message is built anew for each caller from the remembered reason, so every list that
    // needs the library reports it.
    if (!loaded.second.empty()) {
        error = Fill(Tr("{1} cannot be loaded ({2})"), {SONAME, loaded.second});
        return nullptr;
    }
    return &loaded.first;
}

const Bzip2* LoadBzip2(std::string& error) {
    static constexpr const char* SONAME = "libbz2.so.1.0";
    // Same scheme as in LoadZlib: one attempt for the run, with the names, the at indexes and the
    // member order kept in step.
    static const auto loaded = [] {
        static constexpr const char* NAMES[] = {"BZ2_bzDecompressInit", "BZ2_bzDecompress", "BZ2_bzDecompressEnd"};
        void* at[std::size(NAMES)] = {};
        std::pair<Bzip2, std::string> r;
        r.second = LoadSharedLibrary(SONAME, NAMES, at);
        if (r.second.empty()) {
            r.first = {As<decltype(Bzip2::init)>(at[0]), As<decltype(Bzip2::step)>(at[1]),
                       As<decltype(Bzip2::end)>(at[2])};
        }
        return r;
    }();
    if (!loaded.second.empty()) {
        error = Fill(Tr("{1} cannot be loaded ({2})"), {SONAME, loaded.second});
        return nullptr;
    }
    return &loaded.first;
}

// Inflates all members of in onto out. Returns an empty string on success and otherwise the
// message; out may then hold what was made before the error.
std::string Gunzip(std::string_view in, std::size_t bound, std::size_t before, std::string& out) {
    std::string error;
    const Zlib* zlib = LoadZlib(error);
    if (zlib == nullptr) return error;
    z_stream z{};
    // inflateInit2 is a macro over this function, so the version and struct size it would pass are
    // given by hand. 15 is the largest window, and the added 16 makes zlib take a gzip wrapper
    // only.
    if (zlib->init(&z, 15 + 16, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) return Tr("out of memory");
    // Made only once init has succeeded; from here each return, and an exception from a growing
    // string, frees the inflate state.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, zlib->end);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string buffer(CHUNK, '\0');
    for (;;) {
        // The same buffer is offered afresh each round, so avail_out tells how much this one step
        // made.
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        const int r = zlib->step(&z, Z_NO_FLUSH);
        const std::size_t made = buffer.size() - z.avail_out;
        // Tested before the append, so out never grows past the bound. With a bound of 100, before
        // 40 and 50 bytes in out, a step making 10 is kept (100) and one making 11 is refused
        // (101).
        if (before + out.size() + made > bound) return ExpandsPast(bound, before);
        out.append(buffer.data(), made);
        if (r == Z_STREAM_END) {
            // gzip allows members one after another.
            const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
            if (rest.empty()) return {};
            if (!IsGzip(rest)) return Tr("bytes after the end of the gzip data");
            // Reset keeps next_in and avail_in, so the next step goes on at the first byte of the
            // following member, and out keeps growing under the same bound.
            if (zlib->reset(&z) != Z_OK) return Tr("out of memory");
            continue;
        }
        // The step made no progress. With no input left, the stream's end can't come any more, so
        // the data is cut. A step that used the last input but still made output isn't caught
        // here: the next round decides.
        if (r == Z_BUF_ERROR || (r == Z_OK && z.avail_in == 0 && made == 0)) {
            if (z.avail_in == 0) return Tr("the gzip data is cut short");
            continue;
        }
        if (r == Z_MEM_ERROR) return Tr("out of memory");
        // Damaged data ends here, as does a stream asking for a preset dictionary. zlib may leave
        // msg null, hence the "?".
        if (r != Z_OK) return Fill(Tr("not valid gzip data ({1})"), {z.msg != nullptr ? z.msg : "?"});
    }
}

// The bzip2 twin of Gunzip, with the same contract for bound, before, out and the returned
// message.
std::string Bunzip(std::string_view in, std::size_t bound, std::size_t before, std::string& out) {
    std::string error;
    const Bzip2* bzip2 = LoadBzip2(error);
    if (bzip2 == nullptr) return error;
    bz_stream s{};
    // The zeros ask for no diagnostic output and for the faster of the two algorithms, which takes
    // more memory.
    if (bzip2->init(&s, 0, 0) != BZ_OK) return Tr("out of memory");
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, bzip2->end);
    s.next_in = const_cast<char*>(in.data());
    s.avail_in = static_cast<unsigned>(in.size());
    std::string buffer(CHUNK, '\0');
    for (;;) {
        s.next_out = buffer.data();
        s.avail_out = static_cast<unsigned>(buffer.size());
        const int r = bzip2->step(&s);
        const std::size_t made = buffer.size() - s.avail_out;
        if (before + out.size() + made > bound) return ExpandsPast(bound, before);
        out.append(buffer.data(), made);
        if (r == BZ_STREAM_END) {
            // Streams may follow one another, as bzip2 reads them.
            const std::string_view rest(s.next_in, s.avail_in);
            if (rest.empty()) return {};
            if (!IsBzip2(rest)) return Tr("bytes after the end of the bzip2 data");
            // bzip2 has no reset, so the state is freed and a new one made in the same struct. The
            // guard points at that struct and so frees the new state too; if init fails, it finds
            // a zeroed struct, which bzip2 turns down without freeing anything. rest points into
            // in, not into s, and outlives the clearing.
            bzip2->end(&s);
            s = bz_stream{};
            if (bzip2->init(&s, 0, 0) != BZ_OK) return Tr("out of memory");
            s.next_in = const_cast<char*>(rest.data());
            s.avail_in = static_cast<unsigned>(rest.size());
            continue;
        }
        if (r == BZ_OK) {
            // bzip2 answers BZ_OK even when it has run out of input, so a step with nothing left
            // to read and nothing made is the only sign of a cut stream; without this test the
            // loop would not end.
            if (s.avail_in == 0 && made == 0) return Tr("the bzip2 data is cut short");
            continue;
        }
        if (r == BZ_MEM_ERROR) return Tr("out of memory");
        return Tr("not valid bzip2 data");
    }
}

// Only space and tab separate fields. Other Unicode spaces, such as U+3000, are part of a phrase.
bool Blank(char32_t c) {
    return c == ' ' || c == '\t';
}

// One line's characters as Unicode scalars with their columns.
struct Unit {
    // Columns count characters from 1, not bytes, and a tab counts as one.
    char32_t c = 0;
    uint32_t column = 0;
};

// The reading of one list's lines.
class Reader {
public:
    // Keeps a reference, so the list must outlive the reader. The state gathered in Run is not
    // reset, so each list needs its own Reader.
    Reader(PhraseList& list) : list_(list) {}

    void Problem(uint32_t line, uint32_t column, std::string what) {
        if (list_.problems.size() < MAX_PROBLEMS) {
            list_.problems.push_back({line, column, std::move(what)});
        } else {
            ++more_;
        }
    }

    // Tries each line with Plain first where that is allowed, and otherwise passes it through
    // Decode and Line. A bad line is reported and skipped, and the reading goes on.
    void Run(std::string_view text, std::optional<Encoding> encoding) {
        const bool utf8 = !encoding || *encoding == Encoding::Utf8;
        if (utf8) text = text::StripBom(text);
        std::string converted;
        // A text with no CR at all needs no look for one in each line.
        const bool any_cr = text.find('\r') != std::string_view::npos;
        uint32_t number = 0;
        std::size_t at = 0;
        // Lines end in LF, CR LF or CR alone (a classic Mac OS text).
        std::size_t lf = 0; // the next LF from at on (text.size(): none)
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        while (at < text.size()) {
            // Plain works on raw UTF-8 and stops at LF only, so a text holding any CR can't take
            // this path. Nor can the first real line, which may be the "---" that opens a
            // dictionary, nor a dictionary's lines, which have their own columns.
            if (utf8 && !any_cr && started_ && !yaml_) {
                // The line read as it is found, its LF with it.
                const std::size_t end = Plain(number + 1, bytes + at, text.size() - at);
                if (end != NOT_PLAIN) {
                    ++number;
                    // Steps over the LF. A last line without one leaves at one past the size,
                    // which also ends the loop.
                    at += end + 1;
                    continue;
                }
            }
            // The LF found is kept while at has not passed it. Otherwise a text with CR alone
            // would be searched to its end again for each line. lf equal to at is an empty line
            // and still holds.
            if (at == 0 || lf < at) {
                lf = text.find('\n', at);
                if (lf == std::string_view::npos) lf = text.size();
            }
            std::size_t end = lf;
            std::size_t next = lf + 1;
            const std::size_t cr = any_cr ? text.substr(at, lf - at).find('\r') : std::string_view::npos;
            if (cr != std::string_view::npos) {
                end = at + cr;
                // A CR right before the LF ends the line together with it. In "a\r\nb" lf is 2 and
                // the CR is at 1, so the next line starts at 3; in "a\rb" the CR stands alone and
                // the next line starts at 2.
                next = end + 1 == lf ? lf + 1 : end + 1;
            }
            std::string_view line = text.substr(at, end - at);
            at = next;
            ++number;
            if (!utf8) {
                converted.clear();
                const text::TextError e = text::LegacyToUtf8(line, CodeSetOf(*encoding), converted);
                if (e) {
                    Problem(number, static_cast<uint32_t>(e.column),
                            Fill(Tr("not a character of {1}"), {EncodingName(*encoding)}));
                    continue;
                }
                line = converted;
            }
            // The second chance for lines cut or converted above. The line is already delimited,
            // so only success matters here, not the returned position.
            if (started_ && !yaml_ &&
                Plain(number, reinterpret_cast<const uint8_t*>(line.data()), line.size()) != NOT_PLAIN) {
                continue;
            }
            if (!Decode(number, line)) continue;
            Line(number);
        }
        // Without the closing line each later line was taken for header, so no entry was read at
        // all.
        if (yaml_ && !entries_) {
            Problem(0, 0, Tr("a dictionary whose header has no closing '...' line"));
        }
        // Said only when nothing else was, since an earlier problem already explains an empty
        // list.
        if (list_.problems.empty() && list_.phrases.empty()) Problem(0, 0, Tr("no phrases"));
        // Pushed straight into the list, because Problem would merely count it once the limit is
        // reached.
        if (more_ > 0) {
            list_.problems.push_back({0, 0, Fill(Tr("problems not shown: {1}"), {std::to_string(more_)})});
        }
    }

private:
    // A line of the most common form, `PHRASE` or `PHRASE<blanks>DIGITS`
    // (at most 15 digits: an exact double), added as Line would add it,
    // straight from its bytes. The line runs from `s` to the first LF or
    // `n`; where it ends, or npos for any other line, which Line reads.
    std::size_t Plain(uint32_t number, const uint8_t* s, std::size_t n) {
        // Blank lines, comments and indented phrases are left to Line. Whatever makes this method
        // give up, it does so before touching list_, so Line can read the same line from its
        // start.
        if (n == 0 || s[0] == ' ' || s[0] == '\t' || s[0] == '#' || s[0] == '\n') return NOT_PLAIN;
        // plain_ is scratch space whose size is its capacity; the length of the phrase is out
        // minus its start. It is kept between lines and only grows.
        if (plain_.empty()) plain_.resize(256);
        char32_t* out = plain_.data();
        char32_t* out_end = plain_.data() + plain_.size();
        std::size_t i = 0;
        while (i < n && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') {
            if (out == out_end) {
                // Resizing may move the characters, so both pointers are taken anew. out had
                // reached the end, so the old size is also the number of characters made so far.
                const std::size_t made = plain_.size();
                plain_.resize(2 * made);
                out = plain_.data() + made;
                out_end = plain_.data() + plain_.size();
            }
            // Three-byte sequences are decoded in place, the rest by DecodeUtf8. For E4 BD A0 the
            // parts are 0x4000, 0xF40 and 0x20, together U+4F60.
            const uint8_t b = s[i];
            if (b < 0x80) {
                *out++ = b;
                ++i;
            } else if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
                       (s[i + 2] & 0xC0) == 0x80) {
                // Three bytes with no overlong form or surrogate to rule out.
                *out++ = (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
                i += 3;
            } else {
                // A sequence's bytes after its first are never LF.
                const std::size_t k =
                    text::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(s), n), i, *out++);
                // Malformed UTF-8 is not reported here: Decode meets it again and knows its
                // column.
                if (k == 0) return NOT_PLAIN;
                i += k;
            }
        }
        while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
        // A phrase without a number weighs 1, also when only blanks follow it.
        double weight = 1;
        if (i < n && s[i] != '\n') {
            uint64_t value = 0;
            std::size_t digits = 0;
            for (; i < n && s[i] != '\n'; ++i) {
                // The cast wraps anything below '0' to a large value, so one test catches all
                // non-digits: '.' gives 254. A sign, a fraction, a blank after the number or a
                // third column thus goes to Line.
                const auto d = static_cast<uint8_t>(s[i] - '0');
                if (d > 9 || ++digits > 15) return NOT_PLAIN;
                value = value * 10 + d;
            }
            weight = static_cast<double>(value);
        }
        Phrase p;
        // A phrase is an offset and a length in the shared pool, not a pointer, so the pool may
        // move as it grows.
        p.offset = static_cast<uint32_t>(list_.pool.size());
        p.length = static_cast<uint32_t>(out - plain_.data());
        list_.pool.append(plain_.data(), p.length);
        p.weight = weight;
        p.line = number;
        // A line starting with a blank was turned away above, so the phrase begins in column 1.
        p.column = 1;
        list_.phrases.push_back(p);
        return i;
    }
    static constexpr std::size_t NOT_PLAIN = std::string_view::npos;

    // Fills units_ for Line. One malformed sequence drops the whole line and is reported at its
    // character: in "ab" followed by a byte FF, column 3.
    bool Decode(uint32_t number, std::string_view line) {
        units_.clear();
        uint32_t column = 0;
        for (std::size_t i = 0; i < line.size();) {
            char32_t c = 0;
            const std::size_t n = text::DecodeUtf8(line, i, c);
            ++column;
            if (n == 0) {
                Problem(number, column, Tr("not valid UTF-8"));
                return false;
            }
            units_.push_back({c, column});
            i += n;
        }
        return true;
    }

    // The fields of the line: runs of characters between separators (tabs
    // alone in a dictionary, whose fields may hold blanks).
    struct Field {
        // Indexes into units_, from included and to excluded. They hold only until the next Decode
        // refills units_.
        std::size_t from = 0, to = 0;
    };
    void Split(bool tabs_only) {
        fields_.clear();
        // Empty fields are kept, so that each later one stays in its column: x, two tabs and 5
        // give {0,1}, {2,2} and {3,4}. The loop runs one step past the last unit to close the last
        // field.
        if (tabs_only) {
            std::size_t from = 0;
            for (std::size_t i = 0; i <= units_.size(); ++i) {
                if (i == units_.size() || units_[i].c == '\t') {
                    fields_.push_back({from, i});
                    from = i + 1;
                }
            }
            return;
        }
        // Here a run of blanks is one separator and blanks at the ends give nothing, so no field
        // is empty.
        std::size_t i = 0;
        while (i < units_.size()) {
            while (i < units_.size() && Blank(units_[i].c)) ++i;
            if (i == units_.size()) break;
            const std::size_t from = i;
            while (i < units_.size() && !Blank(units_[i].c)) ++i;
            fields_.push_back({from, i});
        }
    }

    std::string Utf8Of(const Field& f) const {
        std::string s;
        char buffer[4];
        for (std::size_t i = f.from; i < f.to; ++i) {
            const char32_t c = units_[i].c;
            // Characters past the BMP are written by hand as four bytes: U+20000 becomes F0 A0 80
            // 80.
            if (c < 0x10000) {
                s.append(buffer, text::EncodeUtf8(c, buffer));
            } else {
                s += static_cast<char>(0xF0 | (c >> 18));
                s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return s;
    }

    // A weight: a number of at least 0 (a percentage where allowed).
    bool Weight(uint32_t number, const Field& f, bool percent, double& weight) {
        std::string s = Utf8Of(f);
        double scale = 1;
        // "50%" becomes 50 with a scale of 0.01, so 0.5. A lone "%" leaves an empty string, which
        // is refused below.
        if (percent && !s.empty() && s.back() == '%') {
            s.pop_back();
            scale = 0.01;
        }
        double value = 0;
        const Decimal read = ParseDecimal(s, value);
        // A negative number out of range falls through to the next test, whose message about "at
        // least 0" fits it better.
        if (read == Decimal::OutOfRange && s[0] != '-') {
            // A number, too large or too small for a double (1e400, 1e-400).
            Problem(number, units_[f.from].column,
                    Fill(Tr("weight '{1}' is a number out of range"), {text::ShownLine(Utf8Of(f))}));
            return false;
        }
        // The finite test also refuses infinities and NaN, should the parser read such words as
        // numbers.
        if (s.empty() || read != Decimal::Number || !std::isfinite(value) || value < 0) {
            Problem(number, units_[f.from].column,
                    Fill(percent ? Tr("weight '{1}' is no number of at least 0 nor a percentage")
                                 : Tr("weight '{1}' is no number of at least 0"),
                         {text::ShownLine(Utf8Of(f))}));
            return false;
        }
        // weight is written on success only; on false the caller must drop the line.
        weight = value * scale;
        return true;
    }

    // The field must not be empty, as its first unit gives the column. Split(false) makes no empty
    // fields, and Entry tests for one before it calls.
    void Add(uint32_t number, const Field& f, double weight) {
        Phrase p;
        p.offset = static_cast<uint32_t>(list_.pool.size());
        p.length = static_cast<uint32_t>(f.to - f.from);
        for (std::size_t i = f.from; i < f.to; ++i) list_.pool.push_back(units_[i].c);
        p.weight = weight;
        p.line = number;
        p.column = units_[f.from].column;
        list_.phrases.push_back(std::move(p));
    }

    // The text of the line without blanks at its ends, as UTF-8.
    std::string Trimmed() const {
        std::size_t from = 0, to = units_.size();
        while (from < to && Blank(units_[from].c)) ++from;
        while (to > from && Blank(units_[to - 1].c)) --to;
        return Utf8Of({from, to});
    }

    void Line(uint32_t number) {
        std::size_t first = 0;
        while (first < units_.size() && Blank(units_[first].c)) ++first;
        const bool blank = first == units_.size();
        // The header comes first, as its lines follow rules of their own; "..." and list items
        // must not be taken for phrases.
        if (yaml_ && !entries_) return Header(number, blank);
        if (blank || units_[first].c == '#') return;
        // Only the first line that is neither blank nor a comment can open a dictionary; a later
        // "---" is an ordinary phrase. Setting started_ also opens the way for Plain in Run.
        if (!yaml_ && !started_) {
            started_ = true;
            if (Trimmed() == "---") {
                yaml_ = true;
                return;
            }
        }
        if (yaml_) return Entry(number);
        Split(false);
        // Reported at the third field: for "ab 5 x" that is column 6. The line is dropped, not
        // read as a phrase with blanks in it.
        if (fields_.size() > 2) {
            Problem(number, units_[fields_[2].from].column,
                    Tr("a third column: a list's line is a phrase, or a phrase and its weight"));
            return;
        }
        double weight = 1;
        if (fields_.size() == 2 && !Weight(number, fields_[1], false, weight)) return;
        Add(number, fields_[0], weight);
    }

    // The dictionary's header: its `columns:` list, until the `...` line.
    void Header(uint32_t number, bool blank) {
        // Must come first: below, the first character of the line and of its trimmed text is read
        // unchecked.
        if (blank) return;
        const std::string line = Utf8Of({0, units_.size()});
        const std::string trimmed = Trimmed();
        if (trimmed == "...") {
            entries_ = true;
            if (std::find(columns_.begin(), columns_.end(), "text") == columns_.end()) {
                Problem(columns_line_, 0, Tr("the dictionary's columns name no text column"));
                // Makes Entry pass over all the lines that follow, so one bad header gives one
                // problem and not one per entry.
                failed_header_ = true;
            }
            return;
        }
        if (trimmed[0] == '#') return;
        const bool indented = Blank(units_[0].c);
        // An item of the list, indented or at the key's own indentation
        // (both YAML), with or without a comment after it.
        if (in_columns_ && trimmed[0] == '-' &&
            (trimmed.size() == 1 || Blank(static_cast<unsigned char>(trimmed[1])))) {
            std::string name = trimmed.substr(1);
            // With nothing but blanks after the dash, the search gives npos and the whole name is
            // erased.
            name.erase(0, name.find_first_not_of(" \t"));
            // A quoted name runs to the matching quote, and whatever follows is ignored; without a
            // closing quote it runs to the end of the line.
            if (!name.empty() && (name.front() == '"' || name.front() == '\'')) {
                const std::size_t close = name.find(name.front(), 1);
                name = name.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            } else {
                for (std::size_t at = 1; at < name.size(); ++at) {
                    // A '#' opens a comment only after a blank: "text  # main" gives "text" once
                    // the blanks are trimmed too, while "a#b" stays whole.
                    if (name[at] == '#' && Blank(static_cast<unsigned char>(name[at - 1]))) {
                        name.resize(at);
                        break;
                    }
                }
                while (!name.empty() && Blank(static_cast<unsigned char>(name.back()))) name.pop_back();
            }
            columns_.push_back(name); // an empty item still takes its column
            return;
        }
        // Any other unindented line ends the list, so the items of a later key are not taken for
        // columns.
        if (!indented) in_columns_ = false;
        // Only an unindented key counts, not one nested under another. Clearing drops the default
        // columns, so the header's own list replaces them.
        if (!indented && line.starts_with("columns:")) {
            in_columns_ = true;
            columns_.clear();
            columns_line_ = number;
            std::string rest = line.substr(8);
            const std::size_t open = rest.find('[');
            // The bracketed form, [text, weight], is read from this line alone, so the item mode
            // is switched off again.
            if (open != std::string::npos) {
                in_columns_ = false;
                const std::size_t close = rest.find(']', open);
                std::string inner =
                    rest.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
                std::size_t at = 0;
                // For "text, code" the names are cut at 0 to 4 and 5 to 10, then at is 11 and the
                // loop ends. An empty inner gives one empty name, which is not added.
                while (at <= inner.size()) {
                    std::size_t comma = inner.find(',', at);
                    if (comma == std::string::npos) comma = inner.size();
                    std::string name = inner.substr(at, comma - at);
                    name.erase(0, name.find_first_not_of(" \t\"'"));
                    name.erase(name.find_last_not_of(" \t\"'") + 1);
                    if (!name.empty()) columns_.push_back(name);
                    at = comma + 1;
                }
            }
        }
    }

    // Takes the text and weight columns of a dictionary line and ignores the others.
    void Entry(uint32_t number) {
        if (failed_header_) return;
        // The columns are looked up once, at the first entry, when the header is complete. If a
        // name occurs twice, the last one counts.
        if (!indexed_) {
            indexed_ = true;
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                if (columns_[i] == "text") text_column_ = i;
                if (columns_[i] == "weight") weight_column_ = i;
            }
        }
        Split(true);
        // Covers both a line with too few tabs and one whose text field is empty; the count is
        // tested first, so the index stays in range.
        if (text_column_ >= fields_.size() || fields_[text_column_].from == fields_[text_column_].to) {
            Problem(number, 0, Tr("no text in the dictionary's text column"));
            return;
        }
        double weight = 1;
        // A missing or empty weight field is no problem and leaves 1. Percentages are allowed
        // here, unlike in a plain list.
        if (weight_column_ < fields_.size() && fields_[weight_column_].from < fields_[weight_column_].to &&
            !Weight(number, fields_[weight_column_], true, weight)) {
            return;
        }
        Add(number, fields_[text_column_], weight);
    }

    PhraseList& list_;
    std::size_t more_ = 0;
    // Refilled by each Decode; kept as a member so that its memory is reused from line to line.
    std::vector<Unit> units_;
    std::vector<char32_t> plain_; // a plain line's characters
    std::vector<Field> fields_;
    bool started_ = false; // a line that is neither blank nor a comment was seen
    bool yaml_ = false;
    bool entries_ = false; // past the dictionary's header
    // Within a `columns:` key whose items stand on lines of their own.
    bool in_columns_ = false;
    bool failed_header_ = false;
    bool indexed_ = false;
    uint32_t columns_line_ = 0;
    // The columns of a dictionary whose header has no `columns:` key.
    std::vector<std::string> columns_{"text", "code", "weight"};
    std::size_t text_column_ = 0;
    // No weight column: the largest size_t is never below a field count, so Entry keeps the
    // default weight.
    std::size_t weight_column_ = static_cast<std::size_t>(-1);
};

} // namespace

// Gives "words.txt:12:5: ..." for a problem with a place, "words.txt:12: ..." without a column and
// "words.txt: ..." for one of the whole list.
std::string DescribeProblem(const PhraseList& list, const ListProblem& problem) {
    std::string s = list.name;
    if (problem.line != 0) {
        s += ':' + std::to_string(problem.line);
        if (problem.column != 0) s += ':' + std::to_string(problem.column);
    }
    return s + ": " + problem.what;
}

std::string Decompress(std::string_view bytes, std::size_t bound, std::string& out, std::size_t before) {
    out.clear();
    // With the bound already used up, before equals it and the first further byte is refused; the
    // clamp also keeps the sums below small.
    if (before > bound) before = bound;
    try {
        if (IsGzip(bytes)) return Gunzip(bytes, bound, before, out);
        if (IsBzip2(bytes)) return Bunzip(bytes, bound, before, out);
        if (before + bytes.size() > bound) return LargerThan(bound, before);
        out.assign(bytes);
    } catch (const std::bad_alloc&) {
        // Memory may run out while out grows; the partial text is dropped here, and the stream
        // guards have already freed the library's state.
        out.clear();
        return Tr("out of memory");
    }
    return {};
}

PhraseList ReadPhraseList(std::string name, std::string_view bytes, const ListOptions& options) {
    PhraseList list;
    list.name = std::move(name);
    std::string decompressed;
    std::string_view text = bytes;
    // Plain bytes are read where they are; Decompress would copy them.
    const bool plain =
        !IsGzip(bytes) && !IsBzip2(bytes) && std::min(options.before, options.bound) + bytes.size() <= options.bound;
    // Plain bytes over the bound come here too, for Decompress to word the refusal. decompressed
    // lives to the end of the function, so the view into it stays valid while Reader runs.
    if (!plain) {
        if (std::string e = Decompress(bytes, options.bound, decompressed, options.before); !e.empty()) {
            list.problems.push_back({0, 0, std::move(e)});
            return list;
        }
        text = decompressed;
    }
    // Tested after decompression, so a compressed table is recognized as well.
    if (IsTableBytes(text)) {
        list.problems.push_back({0, 0, Tr("a table, not a phrase list (export --format=phrases makes one of it)")});
        return list;
    }
    // The size after decompression. A list refused above returns before it is set.
    list.size = text.size();
    // Room for the most the text can give (a character a byte, a phrase a
    // line), reserved but touched only as used: no growth by doubling.
    try {
        list.pool.reserve(text.size());
        std::size_t lines = 1;
        for (const char c : text) lines += c == '\n' ? 1 : 0;
        list.phrases.reserve(lines);
    } catch (const std::bad_alloc&) {
        // The lists then grow as they go.
    }
    Reader(list).Run(text, options.encoding);
    return list;
}

// "-" reads standard input, which is left open at the end. Each failure comes back as a list with
// no phrases and one problem, never as an exception for lack of memory while reading.
PhraseList ReadPhraseListFile(const std::string& path, const ListOptions& options) {
    const bool standard_input = path == "-";
    std::FILE* f = standard_input ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        PhraseList list;
        list.name = path;
        list.problems.push_back({0, 0, Fill(Tr("cannot open: {1}"), {ErrorText(errno)})});
        return list;
    }
    // Compressed bytes are bounded as plain ones are (one byte past tells).
    std::string bytes;
    std::string failure;
    try {
        // A regular file's size, to read it without regrowing (the bound
        // still decides: one byte past it tells).
        struct stat st {};
        // Pipes, and files that report a size of 0, skip this and simply grow as they are read.
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const auto size = static_cast<std::size_t>(st.st_size);
            // Compared first, since an unsigned difference below zero would wrap to a huge
            // reservation.
            const std::size_t room = options.bound > options.before ? options.bound - options.before : 0;
            bytes.reserve(std::min(size, room) + CHUNK);
        }
        std::string buffer(CHUNK, '\0');
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
            bytes.append(buffer.data(), n);
            // Stops at the first piece past the bound, so an endless input can't fill the memory.
            if (options.before + bytes.size() > options.bound) {
                failure = LargerThan(options.bound, options.before);
                break;
            }
            // fread gives a short count only at the end of the input or on an error, and ferror
            // tells which.
            if (n < buffer.size()) {
                if (std::ferror(f)) failure = Fill(Tr("cannot read: {1}"), {ErrorText(errno)});
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        failure = Tr("out of memory");
    }
    if (!standard_input) std::fclose(f);
    // A name that promises compression the bytes lack is a mistake, not a list.
    if (failure.empty() && path.ends_with(".gz") && !IsGzip(bytes)) {
        // One or two right bytes count as cut; an empty file is simply not gzip data.
        failure = CutMagic(bytes, GZIP_MAGIC) ? Tr("the gzip data is cut short") : Tr("named .gz but not gzip data");
    }
    if (failure.empty() && path.ends_with(".bz2") && !IsBzip2(bytes)) {
        // What follows "BZh" and the size digit. With "BZh9" and the bytes 31 41 59 it is a start
        // of the block magic, so the file is cut; with "BZh9hello" it matches neither magic and
        // the name is wrong.
        const std::string_view rest = bytes.size() >= 4 ? std::string_view(bytes).substr(4) : std::string_view();
        const bool cut = bytes.size() >= 4 && bytes.starts_with("BZh") && bytes[3] >= '1' && bytes[3] <= '9' &&
                         (rest.empty() || CutMagic(rest, BZIP2_BLOCK) || CutMagic(rest, BZIP2_END));
        // The second test is for files that end within "BZh" itself; an empty file is not called
        // cut.
        failure = cut || (!bytes.empty() && bytes.size() <= 3 && std::string_view("BZh").starts_with(bytes))
                      ? Tr("the bzip2 data is cut short")
                      : Tr("named .bz2 but not bzip2 data");
    }
    if (!failure.empty()) {
        PhraseList list;
        list.name = path;
        list.problems.push_back({0, 0, std::move(failure)});
        return list;
    }
    // bytes may still be compressed here; ReadPhraseList holds the expanded text to the same
    // bound.
    return ReadPhraseList(path, bytes, options);
}

} // namespace qltab

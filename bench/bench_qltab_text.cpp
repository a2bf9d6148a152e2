// SPDX-License-Identifier: Apache-2.0
// Throughput of qltab's text codecs on a Big5 table text of 1 MiB: every
// cp950 character in lines of 20, legacy -> UTF-8 and back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "codesets/unicode.h"
#include "qltab/text.h"

namespace {

namespace cs = codesets;

// Built on the first call and kept for the process, so both benchmarks read the same bytes and the
// building stays outside their timed loops.
const std::string& Big5Text() {
    static const std::string text = [] {
        std::string line, out;
        std::size_t in_line = 0;
        while (out.size() < (1u << 20)) {
            // The size is tested before each character, so a pass can stop midway; the text ends
            // at most three bytes over 1 MiB.
            for (uint32_t code = 0xA140; code <= 0xF9FE && out.size() < (1u << 20); ++code) {
                if (cs::ToUnicode(cs::CODE_SET_BIG5, static_cast<uint16_t>(code)) == 0) {
                    continue;
                }
                out += static_cast<char>(code >> 8);
                out += static_cast<char>(code);
                // The count runs on across passes, so a line may join the end of one pass to the
                // start of the next.
                out += ++in_line % 20 == 0 ? "\r\n" : " ";
            }
        }
        return out;
    }();
    return text;
}

void BM_QltabLegacyToUtf8(benchmark::State& state) {
    const std::string& text = Big5Text();
    std::string out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations can reuse the buffer.
        out.clear();
        benchmark::DoNotOptimize(qltab::text::LegacyToUtf8(text, cs::CODE_SET_BIG5, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QltabLegacyToUtf8);

void BM_QltabUtf8ToLegacy(benchmark::State& state) {
    std::string utf8;
    qltab::text::LegacyToUtf8(Big5Text(), cs::CODE_SET_BIG5, utf8);
    std::string out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(qltab::text::Utf8ToLegacy(utf8, cs::CODE_SET_BIG5, out));
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts UTF-8 input bytes, not Big5 ones, so it does not compare directly with the
    // other direction's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_QltabUtf8ToLegacy);

} // namespace

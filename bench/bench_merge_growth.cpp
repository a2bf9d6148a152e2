// SPDX-License-Identifier: Apache-2.0
// The merge's growth: N lines of one key (three phrases of one to three
// characters each, as in a real text) put into a new table by the engine, in
// process; the time per line should not grow with N. Beside it the same
// lines with the documented walk (tests/support/merge_reference.h) for
// comparison.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "table/engine.h"
#include "tests/support/merge_reference.h"

namespace {

std::vector<std::string> OneKeyLines(int n) {
    std::mt19937 rng(15);
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
        std::string text;
        for (int p = 0; p < 3; ++p) {
            if (p > 0) text += ' ';
            const int chars = 1 + static_cast<int>(rng() % 3);
            for (int c = 0; c < chars; ++c) text += qlbench::Big5Char(static_cast<int>(rng() % 5401));
        }
        text += "\r\n";
        text.push_back('\0');
        lines.push_back(text);
    }
    return lines;
}

void MergeOneKey(benchmark::State& state, bool literal) {
    const auto lines = OneKeyLines(static_cast<int>(state.range(0)));
    const std::string key = qlbench::Big5Char(100);
    for (auto _ : state) {
        table::Engine e;
        if (literal) e.repeat_search = &qltest::LiteralRepeats;
        if (e.StartNewTable() != table::Error::None) state.SkipWithError("no block");
        for (const std::string& text : lines) {
            std::array<uint8_t, table::LINE_BUFFER_SIZE> line{static_cast<uint8_t>(key[0]),
                                                              static_cast<uint8_t>(key[1])};
            uint16_t n = table::ParsePhraseList(reinterpret_cast<const uint8_t*>(text.data()), line.data() + 2);
            if (e.StoreLine(table::TableType::Phrases, line.data(), n) != table::Error::None) {
                state.SkipWithError("store full");
            }
        }
        benchmark::DoNotOptimize(e.store.block_used[0]);
    }
    state.counters["per_line"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MergeOneKey(benchmark::State& state) {
    MergeOneKey(state, false);
}
void BM_MergeOneKeyDocumentedWalk(benchmark::State& state) {
    MergeOneKey(state, true);
}

BENCHMARK(BM_MergeOneKey)->RangeMultiplier(2)->Range(50, 800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeOneKeyDocumentedWalk)->RangeMultiplier(2)->Range(50, 800)->Unit(benchmark::kMicrosecond);

} // namespace

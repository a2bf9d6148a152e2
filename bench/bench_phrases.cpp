// SPDX-License-Identifier: Apache-2.0
// qltab's import of the real phrase lists, fitted: rime-essay's essay.txt to
// a Big5 phrases table, ibus-table's phrase.txt.bz2 to a GB 2312 one (the
// list read and decompressed, the table built and written to memory). The
// counters give the room used of each table. Skipped where a list is not
// installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "qltab/import.h"
#include "qltab/phrase_list.h"

namespace {

void ImportFitted(benchmark::State& state, const char* path, uint8_t code_set) {
    if (std::FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        state.SkipWithError("the list is not installed");
        return;
    }
    qltab::ImportOptions options;
    options.type = table::TableType::Phrases;
    options.code_set = code_set;
    options.fit = true;
    std::size_t used = 0, entries = 0;
    for (auto _ : state) {
        const std::vector<qltab::PhraseList> lists{qltab::ReadPhraseListFile(path)};
        const qltab::ImportResult r = qltab::ImportPhrases(lists, options);
        used = r.counts.needed;
        entries = r.counts.entries_kept;
        benchmark::DoNotOptimize(r.table.data());
    }
    state.counters["room_used"] = static_cast<double>(used);
    state.counters["entries_kept"] = static_cast<double>(entries);
}

void BM_ImportEssayBig5(benchmark::State& state) {
    ImportFitted(state, "/usr/share/rime-data/essay.txt", 0);
}
BENCHMARK(BM_ImportEssayBig5)->Unit(benchmark::kMillisecond);

void BM_ImportIbusPhrasesGb(benchmark::State& state) {
    ImportFitted(state, "/usr/share/ibus-table/data/phrase.txt.bz2", 13);
}
BENCHMARK(BM_ImportIbusPhrasesGb)->Unit(benchmark::kMillisecond);

} // namespace

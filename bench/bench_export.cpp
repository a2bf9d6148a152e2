// SPDX-License-Identifier: Apache-2.0
// Export of a maximal table (three blocks of 61183 bytes: 2865 records of a
// key and 30 characters), as a whole process and in process (Run, every
// global state reset before each run).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"

namespace {

using qlbench::Big5Char;

constexpr int RECORDS = 2865;

// A scratch directory with a resident of its own and the maximal table.
struct Scratch : qlbench::ScratchDir {
    std::string table;
    std::string text;
    std::size_t table_bytes = 0;

    Scratch() {
        std::string bytes = std::string("QL\x10\x00\x00\x00", 6) + std::string(10, '\0');
        for (int i = 0; i < RECORDS; ++i) {
            const std::string key = Big5Char(i);
            bytes += static_cast<char>(key[0] & 0x7F);
            bytes += key[1];
            bytes += static_cast<char>(60);
            bytes += '\0';
            for (int c = 0; c < 30; ++c) bytes += Big5Char((i * 7 + c) % 5000);
        }
        bytes += std::string(2, '\0');
        table = dir + "/max.tab";
        text = dir + "/max.txt";
        table_bytes = bytes.size();
        qlbench::Spit(table, bytes);
    }
};

Scratch& Files() {
    static Scratch scratch;
    return scratch;
}

void BM_ExportWholeProcess(benchmark::State& st) {
    Scratch& s = Files();
    for (auto _ : st) {
        if (!qlbench::SpawnLexvan(s.table, s.text)) {
            st.SkipWithError("lexvan failed");
            break;
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.table_bytes));
    st.counters["records"] = RECORDS;
}
BENCHMARK(BM_ExportWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportInProcess(benchmark::State& st) {
    Scratch& s = Files();
    int status = 0;
    {
        qlbench::Quiet quiet;
        for (auto _ : st) {
            status = qlbench::RunLexvan(s.table, s.text);
            if (status != 0) break;
        }
    }
    if (status != 0) st.SkipWithError("lexvan failed");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.table_bytes));
    st.counters["records"] = RECORDS;
}
BENCHMARK(BM_ExportInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

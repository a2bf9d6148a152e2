// SPDX-License-Identifier: Apache-2.0
// Import and merge at the store's size: a text of new keys read into a new
// table, and the same text merged into the table it makes (every line merges
// into a record), for texts filling one, two and three blocks; in process
// (Run) and, for three blocks, as a whole process. Beside
// them the lookup of a key: the record map against a walk of the store.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "lexvan/state.h"

namespace {

using qlbench::Big5Char;
using qlbench::RunLexvan;
using qlbench::Slurp;
using qlbench::Spit;

// 1640 records of a key and 16 characters (36 bytes) fill a block to 59040.
constexpr int RECORDS_PER_BLOCK = 1640;
constexpr int CHARS_PER_RECORD = 16;

// A scratch directory with a resident of its own, and for 1 to 3 blocks the
// text and the table it makes.
struct Scratch : qlbench::ScratchDir {
    std::string text[4];
    std::string table_bytes[4];

    Scratch() {
        for (int blocks = 1; blocks <= 3; ++blocks) {
            std::string t = "/IC0 /TF0\r\n";
            std::string table = std::string("QL\x10\x00\x00\x00", 6) + std::string(10, '\0');
            for (int i = 0; i < blocks * RECORDS_PER_BLOCK; ++i) {
                const std::string key = Big5Char(i);
                std::string data;
                for (int c = 0; c < CHARS_PER_RECORD; ++c) data += Big5Char((i * 7 + c * 11) % 5000);
                t += key + " " + data + "\r\n";
                table += static_cast<char>(key[0] & 0x7F);
                table += key[1];
                table += static_cast<char>(data.size());
                table += '\0';
                table += data;
            }
            table += std::string(2, '\0');
            text[blocks] = dir + "/t" + std::to_string(blocks) + ".txt";
            Spit(text[blocks], t);
            table_bytes[blocks] = table;
        }
    }
};

Scratch& Files() {
    static Scratch scratch;
    return scratch;
}

void BM_ImportNewTable(benchmark::State& st) {
    Scratch& f = Files();
    const int blocks = static_cast<int>(st.range(0));
    const std::string target = f.dir + "/new.tab";
    int status = 0;
    {
        qlbench::Quiet quiet;
        for (auto _ : st) {
            st.PauseTiming();
            std::filesystem::remove(target);
            st.ResumeTiming();
            status = RunLexvan(f.text[blocks], target);
            if (status != 0) break;
        }
    }
    if (status != 0 || Slurp(target) != f.table_bytes[blocks]) st.SkipWithError("import failed or differs");
    st.counters["records"] = blocks * RECORDS_PER_BLOCK;
}
BENCHMARK(BM_ImportNewTable)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeIntoTable(benchmark::State& st) {
    Scratch& f = Files();
    const int blocks = static_cast<int>(st.range(0));
    const std::string target = f.dir + "/merge.tab";
    int status = 0;
    {
        qlbench::Quiet quiet;
        for (auto _ : st) {
            st.PauseTiming();
            Spit(target, f.table_bytes[blocks]);
            st.ResumeTiming();
            status = RunLexvan(f.text[blocks], target);
            if (status != 0) break;
        }
    }
    // Every line repeats its record: the table comes back unchanged.
    if (status != 0 || Slurp(target) != f.table_bytes[blocks]) st.SkipWithError("merge failed or differs");
    st.counters["records"] = blocks * RECORDS_PER_BLOCK;
}
BENCHMARK(BM_MergeIntoTable)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void SpawnLexvan(benchmark::State& st, const std::string& source, const std::string& target) {
    if (!qlbench::SpawnLexvan(source, target)) st.SkipWithError("lexvan failed");
}

void BM_ImportWholeProcess(benchmark::State& st) {
    Scratch& f = Files();
    const std::string target = f.dir + "/new-wp.tab";
    for (auto _ : st) {
        st.PauseTiming();
        std::filesystem::remove(target);
        st.ResumeTiming();
        SpawnLexvan(st, f.text[3], target);
    }
}
BENCHMARK(BM_ImportWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeWholeProcess(benchmark::State& st) {
    Scratch& f = Files();
    const std::string target = f.dir + "/merge-wp.tab";
    for (auto _ : st) {
        st.PauseTiming();
        Spit(target, f.table_bytes[3]);
        st.ResumeTiming();
        SpawnLexvan(st, f.text[3], target);
    }
}
BENCHMARK(BM_MergeWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store of the three-block table, loaded in process.
void LoadThreeBlocks() {
    Scratch& f = Files();
    const std::string path = f.dir + "/lookup.tab";
    Spit(path, f.table_bytes[3]);
    lexvan::ResetState();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    lexvan::state.table_type = 0;
    lexvan::LoadTable(in);
    std::fclose(in);
}

// The lookup as a walk of every record in store order (the way without the
// record map), for comparison.
int16_t FindRecordByWalk(uint8_t k0, uint8_t k1) {
    const auto& st = lexvan::state.engine.store;
    for (int16_t b = 0; b <= st.last_block; ++b) {
        const uint8_t* p = st.blocks[static_cast<std::size_t>(b)].get();
        for (uint32_t o = 0; o < st.block_used[static_cast<std::size_t>(b)]; o += 4 + (p[o + 2] | p[o + 3] << 8)) {
            if (p[o] == k0 && p[o + 1] == k1) return 1;
        }
    }
    return 0;
}

void BM_LookupRecordMap(benchmark::State& st) {
    LoadThreeBlocks();
    int i = 0;
    for (auto _ : st) {
        const std::string key = Big5Char(i++ % (3 * RECORDS_PER_BLOCK));
        lexvan::state.line_buffer[0] = static_cast<uint8_t>(key[0]);
        lexvan::state.line_buffer[1] = static_cast<uint8_t>(key[1]);
        benchmark::DoNotOptimize(lexvan::FindRecord());
    }
    lexvan::ResetState();
}
BENCHMARK(BM_LookupRecordMap);

void BM_LookupStoreWalk(benchmark::State& st) {
    LoadThreeBlocks();
    int i = 0;
    for (auto _ : st) {
        const std::string key = Big5Char(i++ % (3 * RECORDS_PER_BLOCK));
        benchmark::DoNotOptimize(FindRecordByWalk(static_cast<uint8_t>(key[0] & 0x7F), static_cast<uint8_t>(key[1])));
    }
    lexvan::ResetState();
}
BENCHMARK(BM_LookupStoreWalk);

} // namespace

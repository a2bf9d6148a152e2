// SPDX-License-Identifier: Apache-2.0
// Throughput of the resident's line conversion (AX=9381h) on table text
// lines as the import reads them: a key, then phrases, in Big5 or GB 2312,
// converted in place into the internal code. Runs on a state file of its
// own in a scratch directory, never the user's resident.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "codesets/codesets.h"
#include "quilan/state.h"
#include "resident/resident.h"

namespace {

// Phrase lines of an association table, one key character and its phrases.
const std::vector<const char32_t*> TRADITIONAL = {
    U"中 中文 中國 中心 中間 中央 中學 中華 中午 中秋", U"學 學生 學校 學習 學問 學者 學術 學期 學年 學會",
    U"電 電話 電腦 電視 電影 電子 電力 電梯 電池 電車", U"經 經濟 經過 經驗 經理 經營 經常 經典 經費 經歷",
    U"發 發展 發現 發生 發明 發表 發揮 發出 發行 發言", U"國 國家 國際 國民 國內 國外 國王 國語 國旗 國會",
    U"時 時間 時候 時代 時期 時常 時事 時刻 時機 時尚", U"開 開始 開發 開放 開會 開心 開關 開車 開門 開學",
};
const std::vector<const char32_t*> SIMPLIFIED = {
    U"中 中文 中国 中心 中间 中央 中学 中华 中午 中秋", U"学 学生 学校 学习 学问 学者 学术 学期 学年 学会",
    U"电 电话 电脑 电视 电影 电子 电力 电梯 电池 电车", U"经 经济 经过 经验 经理 经营 经常 经典 经费 经历",
    U"发 发展 发现 发生 发明 发表 发挥 发出 发行 发言", U"国 国家 国际 国民 国内 国外 国王 国语 国旗 国会",
    U"时 时间 时候 时代 时期 时常 时事 时刻 时机 时尚", U"开 开始 开发 开放 开会 开心 开关 开车 开门 开学",
};

std::map<char32_t, uint16_t> EncoderFor(uint8_t code_set) {
    std::map<char32_t, uint16_t> encoder;
    for (uint32_t code = 0x8140; code <= 0xFEFE; ++code) {
        const char32_t u = codesets::ToUnicode(code_set, static_cast<uint16_t>(code));
        if (u != 0) {
            encoder.emplace(u, static_cast<uint16_t>(code)); // the first code of a doubled character
        }
    }
    return encoder;
}

// The lines in a code set, each ended by CR LF NUL as the line reader leaves them.
std::vector<std::vector<uint8_t>> LinesIn(uint8_t code_set) {
    const std::map<char32_t, uint16_t> encoder = EncoderFor(code_set);
    std::vector<std::vector<uint8_t>> lines;
    for (const char32_t* text : code_set == codesets::CODE_SET_GB ? SIMPLIFIED : TRADITIONAL) {
        std::vector<uint8_t> line;
        for (const char32_t* p = text; *p != 0; ++p) {
            if (*p < 0x80) {
                line.push_back(static_cast<uint8_t>(*p));
                continue;
            }
            const auto it = encoder.find(*p);
            if (it == encoder.end()) {
                std::fprintf(stderr, "bench: no code for U+%04X\n", static_cast<unsigned>(*p));
                std::exit(1);
            }
            line.push_back(static_cast<uint8_t>(it->second >> 8));
            line.push_back(static_cast<uint8_t>(it->second & 0xFF));
        }
        line.insert(line.end(), {'\r', '\n', '\0'});
        lines.push_back(line);
    }
    return lines;
}

// A state file of the benchmark's own, removed at exit.
class ScratchResident {
public:
    ScratchResident() {
        char templ[] = "/tmp/ql-bench-XXXXXX";
        if (::mkdtemp(templ) == nullptr) {
            std::perror("bench: mkdtemp");
            std::exit(1);
        }
        dir_ = templ;
        path_ = dir_ + "/resident";
        ::setenv("QL_RESIDENT", path_.c_str(), 1);
        quilan::ResetDataArea();
        std::string error;
        if (!quilan::LoadResident(path_, quilan::Settings{}, error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            std::exit(1);
        }
    }
    ~ScratchResident() {
        quilan::ResetDataArea();
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }

private:
    std::string dir_;
    std::string path_;
};

void EnsureResident() {
    static ScratchResident resident;
}

void ConvertLines(benchmark::State& state, uint8_t from, uint8_t to, uint8_t text_set) {
    EnsureResident();
    const std::vector<std::vector<uint8_t>> source = LinesIn(text_set);
    std::vector<std::vector<uint8_t>> work = source;
    if (from != text_set) {
        for (auto& line : work) {
            if (resident::ConvertLine(text_set, from, line.data(), line.size()) != 0) {
                state.SkipWithError("lines do not convert");
                return;
            }
        }
    }
    const std::vector<std::vector<uint8_t>> input = work;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < work.size(); ++i) {
            work[i] = input[i];
            const uint16_t ax = resident::ConvertLine(from, to, work[i].data(), work[i].size());
            benchmark::DoNotOptimize(ax);
            bytes += work[i].size() - 3;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ConvertLineBig5ToInternal(benchmark::State& state) {
    ConvertLines(state, 0, 14, 0);
}
void BM_ConvertLineGbToInternal(benchmark::State& state) {
    ConvertLines(state, 13, 14, 13);
}
void BM_ConvertLineInternalToGb(benchmark::State& state) {
    ConvertLines(state, 14, 13, 13);
}

// Each line copied into a buffer of the line buffer's size (258 bytes) and
// converted there in place, Big5 to the internal code, as lexvan's import does.
void ConvertInLineBuffer(benchmark::State& state, const std::vector<std::vector<uint8_t>>& lines) {
    std::vector<uint8_t> buffer(258, 0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& line : lines) {
            std::memcpy(buffer.data(), line.data(), line.size());
            const uint16_t ax = resident::ConvertLine(0, 14, buffer.data(), buffer.size());
            benchmark::DoNotOptimize(ax);
            bytes += line.size() - 3;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// AX=9381h as lexvan's import makes it: each line in a buffer of the line
// buffer's size (258 bytes), the line converted in place up to its CR.
void BM_ConvertLineBig5InLineBuffer(benchmark::State& state) {
    EnsureResident();
    const std::vector<std::vector<uint8_t>> lines = LinesIn(0);
    ConvertInLineBuffer(state, lines);
}

// The same over 5,000 lines that differ, as a table text's do (a key, then
// four to eight phrases of two to four characters of code page 950, made
// from a fixed seed), so that no branch learns the lines by heart.
void BM_ConvertLineBig5ManyLines(benchmark::State& state) {
    EnsureResident();
    std::vector<uint16_t> codes;
    for (unsigned code = 0xA440; code <= 0xC67E; ++code) {
        if (codesets::ConvertCode(0, 14, static_cast<uint16_t>(code)) != 0)
            codes.push_back(static_cast<uint16_t>(code));
    }
    uint32_t seed = 26;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const auto put = [&](std::vector<uint8_t>& line) {
        const uint16_t code = codes[next(static_cast<uint32_t>(codes.size()))];
        line.push_back(static_cast<uint8_t>(code >> 8));
        line.push_back(static_cast<uint8_t>(code & 0xFF));
    };
    std::vector<std::vector<uint8_t>> lines(5000);
    for (std::vector<uint8_t>& line : lines) {
        put(line);
        for (uint32_t phrases = 4 + next(5); phrases > 0; --phrases) {
            line.push_back(' ');
            for (uint32_t n = 2 + next(3); n > 0; --n) put(line);
        }
        line.insert(line.end(), {'\r', '\n', '\0'});
    }
    ConvertInLineBuffer(state, lines);
}

// AX=9380h as the export makes it, from the internal code into Big5: each
// line's characters in one call (a record of characters), or one call per
// phrase (a record of phrases).
void ConvertBytesRuns(benchmark::State& state, bool per_phrase) {
    EnsureResident();
    std::vector<std::vector<uint8_t>> runs;
    for (const std::vector<uint8_t>& line : LinesIn(0)) {
        std::vector<uint8_t> run;
        for (std::size_t i = 0; i < line.size() && line[i] != '\r'; ++i) {
            if (line[i] == ' ') {
                if (per_phrase && !run.empty()) runs.push_back(run), run.clear();
                continue;
            }
            run.push_back(line[i]);
        }
        if (!run.empty()) runs.push_back(run);
    }
    std::vector<std::vector<uint8_t>> work = runs;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < work.size(); ++i) {
            std::memcpy(work[i].data(), runs[i].data(), runs[i].size());
            const uint16_t ax =
                resident::ConvertBytes(14, 0, work[i].data(), work[i].size(), static_cast<uint16_t>(work[i].size()));
            benchmark::DoNotOptimize(ax);
            bytes += work[i].size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ConvertBytesLinesInternalToBig5(benchmark::State& state) {
    ConvertBytesRuns(state, false);
}
void BM_ConvertBytesPhrasesInternalToBig5(benchmark::State& state) {
    ConvertBytesRuns(state, true);
}

BENCHMARK(BM_ConvertBytesLinesInternalToBig5);
BENCHMARK(BM_ConvertBytesPhrasesInternalToBig5);
BENCHMARK(BM_ConvertLineBig5ToInternal);
BENCHMARK(BM_ConvertLineGbToInternal);
BENCHMARK(BM_ConvertLineInternalToGb);
BENCHMARK(BM_ConvertLineBig5InLineBuffer);
BENCHMARK(BM_ConvertLineBig5ManyLines);

} // namespace

int main(int argc, char** argv) {
    qlbench::InstallMachine();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
// Runs that overlap, real processes against a temporary resident: each run
// switches the code-set settings; whatever the order in which they end, and
// when some are killed with SIGKILL, the settings end as before the first
// began, and a run that ends while others live puts nothing back. And a
// resident that becomes absent while a run waits at the output-code-set
// question stops the run with the absence message, the target unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lexvan/catalogue.h"
#include "lexvan/report.h"
#include "tests/e2e/lexvan_export_fixture.h"

namespace {

using namespace lxtest;

// A lexvan run whose standard input and output are pipes of the test.
class PipedRun {
public:
    PipedRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& cwd) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> store{QL_LEXVAN_BIN};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~PipedRun() {
        if (pid_ > 0) Kill();
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
    }
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    // Reads standard output until it holds `text`; false at its end first.
    bool WaitFor(const std::string& text) {
        while (out_text_.find(text) == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return false;
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            out_text_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Types `input`, ends standard input and waits for the end; the exit status.
    int Answer(const std::string& input) {
        if (!input.empty() && write(in_, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
        close(in_);
        in_ = -1;
        char buf[4096];
        ssize_t n = 0;
        while ((n = read(out_, buf, sizeof buf)) > 0) out_text_.append(buf, static_cast<std::size_t>(n));
        return Wait();
    }

    // SIGKILL; true when the run ended by it.
    bool Kill() {
        kill(pid_, SIGKILL);
        const int status = Wait();
        return status == 128 + SIGKILL;
    }

    const std::string& out() const { return out_text_; }

private:
    int Wait() {
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string out_text_;
};

// The question for a table of code set 0, as language 0 shows it.
std::string Question() {
    return lexvan::ComposeMessage(lexvan::catalogue::CODE_SET_QUESTION, {0});
}

const std::string ABSENT_TEXT = "\nQL.COM must load first,(or version of QL.COM too old)\n\n\a";

class Overlap : public LexvanRun {
protected:
    // A low setting of 11 makes a table of code set 0 ask its question.
    void SetUp() override {
        qltest::ResidentOptions o;
        o.code_set_high = 13;
        o.code_set_low = 11;
        Start(o);
        Put("in.tab", Table(0, 0, {{B5("中"), B5("文國")}, {B5("大"), B5("學家")}}));
    }
    std::unique_ptr<PipedRun> Waiting(const std::string& target) {
        auto run =
            std::make_unique<PipedRun>(std::vector<std::string>{"in.tab", target}, resident().env(), dir_.path());
        EXPECT_TRUE(run->WaitFor(Question())) << "the run did not reach the question";
        return run;
    }
    void ExpectSettings(int high, int low, const std::string& when) {
        EXPECT_EQ(resident().code_set_high(), high) << when;
        EXPECT_EQ(resident().code_set_low(), low) << when;
    }
};

TEST_F(Overlap, EightRunsEndWithTheSettingsOfBeforeTheFirst) {
    // The text of a run alone, for comparison.
    ASSERT_EQ(Lexvan({"in.tab", "alone.txt"}, "\r").status, 0);
    ExpectSettings(13, 11, "after a run alone");
    const std::string alone = Get("alone.txt");

    const struct {
        const char* name;
        std::vector<int> killed; // positions in the order of ending that end by SIGKILL
    } trials[] = {
        {"all end normally", {}},
        {"some killed, the last among them", {0, 3, 7}},
        {"all killed", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"some killed, the last ends normally", {1, 2, 5}},
    };
    std::mt19937 random(20260101);
    for (const auto& trial : trials) {
        std::vector<std::unique_ptr<PipedRun>> runs;
        for (int i = 0; i < 8; ++i) runs.push_back(Waiting("out" + std::to_string(i) + ".txt"));
        ExpectSettings(0, 0, std::string(trial.name) + ": while the runs wait");
        std::vector<int> order{0, 1, 2, 3, 4, 5, 6, 7};
        std::shuffle(order.begin(), order.end(), random);
        for (int position = 0; position < 8; ++position) {
            PipedRun& run = *runs[static_cast<std::size_t>(order[static_cast<std::size_t>(position)])];
            const bool kill = std::count(trial.killed.begin(), trial.killed.end(), position) != 0;
            if (kill) {
                EXPECT_TRUE(run.Kill()) << trial.name;
            } else {
                EXPECT_EQ(run.Answer("\r"), 0) << trial.name;
                EXPECT_EQ(Get("out" + std::to_string(order[static_cast<std::size_t>(position)]) + ".txt"), alone)
                    << trial.name << ": the text as a run alone makes it";
            }
            if (position < 7) ExpectSettings(0, 0, std::string(trial.name) + ": others still live");
        }
        ExpectSettings(13, 11, std::string(trial.name) + ": after the last");
    }
}

TEST_F(Overlap, ARunStartedAfterOthersSeesTheSettingsOfBefore) {
    // A table with no code set recorded (15) exports in the high setting the
    // user had, even when another run has switched it meanwhile.
    Put("native.tab", Table(0, 15, {{B5("中"), B5("文")}}));
    auto first = Waiting("first.txt");
    ASSERT_EQ(Lexvan({"native.tab", "second.txt"}).status, 0);
    EXPECT_EQ(Get("second.txt").substr(0, 10), "/IC13 /TF0");
    ExpectSettings(0, 0, "the first still waits");
    EXPECT_EQ(first->Answer("\r"), 0);
    ExpectSettings(13, 11, "after both");
}

TEST_F(Overlap, AResidentGoneAtTheQuestionStopsTheRunAndKeepsTheTarget) {
    const struct {
        const char* name;
        bool existing_target;
    } cases[] = {{"an existing target", true}, {"a new target", false}};
    for (const auto& c : cases) {
        SetUp(); // a loaded resident again
        if (c.existing_target)
            Put("out.txt", "old text\r\n");
        else
            std::filesystem::remove(File("out.txt"));
        const std::vector<std::string> before = DirEntries(dir_.path());
        auto run = Waiting("out.txt");
        resident().Unload();
        EXPECT_EQ(run->Answer("\r"), 1) << c.name;
        const std::string& out = run->out();
        ASSERT_GE(out.size(), ABSENT_TEXT.size()) << c.name;
        EXPECT_EQ(out.substr(out.size() - ABSENT_TEXT.size()), ABSENT_TEXT) << c.name;
        EXPECT_EQ(DirEntries(dir_.path()), before) << c.name << ": nothing new, no temporary file";
        if (c.existing_target) {
            EXPECT_EQ(Get("out.txt"), "old text\r\n") << c.name;
        }
    }
}

// The resident unloaded while a run is held (SIGSTOP at a fault point before
// the first conversion): the export, the new table and the merge each stop
// at their first conversion with the absence message and status 1, the
// target as it was and no temporary file left.
TEST_F(Overlap, AResidentGoneBeforeTheFirstConversionStopsEveryKindOfRun) {
    const std::string k = B5("中"), x = B5("文");
    const struct {
        const char* name;
        std::string source;
        std::string target;
        bool existing_target;
        const char* hold; // QL_FAULT
    } cases[] = {
        {"export into an existing text", "in11.tab", "out.txt", true, "stop:made:1"},
        {"export into a new text", "in11.tab", "out.txt", false, "stop:made:1"},
        {"import into a new table", "in.txt", "new.tab", false, "stop:made:1"},
        {"merge into a table", "in.txt", "old.tab", true, "stop:lock:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Put("in11.tab", Table(0, 11, {{k, x}})); // code set 11 is the low setting: no question
        Put("in.txt", "/IC0 /TF0\r\n" + k + x + "\r\n");
        const std::string old = c.target == "old.tab" ? Table(0, 0, {{k, B5("國")}}) : std::string("old text\r\n");
        std::filesystem::remove(File("out.txt"));
        std::filesystem::remove(File("new.tab"));
        if (c.existing_target) Put(c.target, old);
        const std::vector<std::string> before = DirEntries(dir_.path());

        qltest::TempDir scratch;
        const std::string out_path = scratch.file("out");
        auto env = resident().env();
        env["QL_FAULT"] = c.hold;
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(out, 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out, 1);
            close(0);
            for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
            if (chdir(dir_.path().c_str()) != 0) _exit(126);
            const std::string lexvan = qltest::FaultCopy(QL_LEXVAN_BIN); // it obeys QL_FAULT
            execl(lexvan.c_str(), lexvan.c_str(), c.source.c_str(), c.target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the run was not held: " << status;
        resident().Unload();
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string shown = qltest::ReadFile(out_path);
        ASSERT_GE(shown.size(), ABSENT_TEXT.size());
        EXPECT_EQ(shown.substr(shown.size() - ABSENT_TEXT.size()), ABSENT_TEXT);
        EXPECT_EQ(DirEntries(dir_.path()), before) << "nothing new, no temporary file";
        if (c.existing_target) {
            EXPECT_EQ(Get(c.target), old);
        }
    }
}

} // namespace

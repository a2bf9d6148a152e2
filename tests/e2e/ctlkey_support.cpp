// SPDX-License-Identifier: Apache-2.0
#include "tests/e2e/ctlkey_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "machine/regs.h"
#include "pc/screen.h"
#include "resident/resident.h"
#include "terminal/screen_text.h"
#include "tests/support/golden.h"

// Supports the ctlkey tests in three ways: it runs the program and cuts its screen dump into
// screens, finds text in a screen by row and column, and reads or writes the hotkey lists in the
// resident's memory. RunCtlkey is for scripts known beforehand; Interactive keeps a child process
// on a pipe, so a test can send keys and watch their effect in between. With Interactive, status_
// stays negative until the child has been waited for, and its methods rely on that to wait only
// once.
extern char** environ;

namespace ctlkey_e2e {

namespace {

// A screen runs from the line after its mark to the next mark, or to the end of the dump. Anything
// before the first mark is dropped, and a dump without marks gives no screens.
std::vector<std::string> SplitScreens(const std::string& dump) {
    std::vector<std::string> screens;
    const std::string mark = "=== screen ";
    std::size_t at = dump.find(mark);
    while (at != std::string::npos) {
        const std::size_t body = dump.find('\n', at) + 1;
        const std::size_t next = dump.find(mark, body);
        screens.push_back(dump.substr(body, next == std::string::npos ? std::string::npos : next - body));
        at = next;
    }
    return screens;
}

// Only lines closed by a line feed count: "a\nb" gives just "a". Empty lines are kept, so indexes
// stay equal to rows.
std::vector<std::string> Lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < screen.size()) {
        const std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// UTF-8 to scalars.
std::u32string Decode(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length, and each further byte adds six bits. For E4 B8 AD, n is
        // 3 and c goes from 4 to 138h to 4E2Dh. The input is taken to be well-formed UTF-8.
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

std::string Encode(const std::u32string& s) {
    std::string out;
    for (const char32_t c : s) terminal::AppendUtf8(out, c);
    return out;
}

// Asked anew on every call, so the answer follows the resident that is loaded now.
uint16_t Segment() {
    return resident::ResidentInfo(0x9100, 0).bx;
}
uint16_t Descriptor() {
    return resident::PeekWord(Segment(), resident::HOTKEY_DESCRIPTOR_POINTER);
}

} // namespace

CtlkeyRun RunCtlkey(const qltest::TempResident& resident, const std::string& input,
                    const std::vector<std::string>& args, const std::string& cwd) {
    const std::string dump = resident.dir().file("screens.txt");
    // Runs on one resident share this file name, so an old dump could otherwise be taken for the
    // screens of this run.
    std::filesystem::remove(dump);
    qltest::RunOptions options;
    options.input = input;
    options.env = resident.env();
    options.env["QL_SCREEN_DUMP"] = dump;
    options.cwd = cwd.empty() ? resident.dir().path() : cwd; // a stray save never lands in the source tree
    options.timeout_seconds = 20;
    CtlkeyRun run;
    run.result = qltest::Run(QL_CTLKEY_BIN, args, options);
    run.screens = SplitScreens(qltest::ReadFile(dump));
    return run;
}

void ExpectGolden(const std::string& name, const std::string& screen) {
    qltest::ExpectGoldenFile("ctlkey/" + name + ".txt", screen);
}

// Rows count from 0; a row past the last line gives an empty string.
std::string ScreenLine(const std::string& screen, int row) {
    const auto lines = Lines(screen);
    return row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : std::string();
}

std::string AttributeLine(const std::string& screen, int row) {
    const auto lines = Lines(screen);
    // The attribute rows come after the text rows and one line between them, hence the + 1.
    const std::size_t at = static_cast<std::size_t>(pc::SCREEN_ROWS + 1 + row);
    return at < lines.size() ? lines[at] : std::string();
}

namespace {

// The scalars of a row and the column each begins at.
void RowColumns(const std::string& screen, int row, std::u32string& text, std::vector<int>& columns) {
    text = Decode(ScreenLine(screen, row));
    columns.clear();
    int column = 0;
    // A wide character moves the column by two: for "中a" the columns are 0 and 2, and the closing
    // entry is 3. That extra entry gives even an empty row a valid columns[0].
    for (const char32_t c : text) {
        columns.push_back(column);
        column += terminal::TerminalWidth(c);
    }
    columns.push_back(column);
}

} // namespace

// Gives the screen column of the first match, not its index in the string, or -1 if the row lacks
// the text.
int ColumnOf(const std::string& screen, int row, const std::string& text) {
    std::u32string line;
    std::vector<int> columns;
    RowColumns(screen, row, line, columns);
    const std::size_t at = line.find(Decode(text));
    return at == std::u32string::npos ? -1 : columns[at];
}

std::string TextAt(const std::string& screen, int row, int column, int width) {
    std::u32string line;
    std::vector<int> columns;
    RowColumns(screen, row, line, columns);
    std::u32string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A character belongs to the range if it begins there. A wide one that begins just before
        // the range is left out, and one that begins in its last column is taken whole.
        if (columns[i] >= column && columns[i] < column + width) out.push_back(line[i]);
    }
    return Encode(out);
}

// Looks only for the title on row 4; the rest of the screen is left to the golden files.
bool IsMainMenu(const std::string& screen) {
    return ScreenLine(screen, 4).find("中 文 系 統 控 制 鍵 設 定") != std::string::npos;
}

std::vector<uint16_t> ResidentList(int list) {
    const uint16_t segment = Segment(), descriptor = Descriptor();
    // The descriptor holds offset 1, count 1, offset 2 and count 2 at bytes 0, 2, 4 and 6.
    const uint16_t offset = resident::PeekWord(segment, static_cast<uint16_t>(descriptor + (list == 1 ? 0 : 4)));
    const uint16_t count = resident::PeekWord(segment, static_cast<uint16_t>(descriptor + (list == 1 ? 2 : 6)));
    std::vector<uint16_t> words;
    // Stops at 20 words even if a test has set a larger count.
    for (uint16_t i = 0; i < count && i < 20; ++i)
        words.push_back(resident::PeekWord(segment, static_cast<uint16_t>(offset + 2 * i)));
    return words;
}

// Leaves the count alone, so the caller passes as many words as the list has; more would run into
// the memory behind it.
void SetResidentList(int list, const std::vector<uint16_t>& words) {
    const uint16_t segment = Segment(), descriptor = Descriptor();
    const uint16_t offset = resident::PeekWord(segment, static_cast<uint16_t>(descriptor + (list == 1 ? 0 : 4)));
    for (std::size_t i = 0; i < words.size(); ++i)
        resident::PokeWord(segment, static_cast<uint16_t>(offset + 2 * i), words[i]);
}

void SetDescriptorCount(int list, uint16_t count) {
    resident::PokeWord(Segment(), static_cast<uint16_t>(Descriptor() + (list == 1 ? 2 : 6)), count);
}

Interactive::Interactive(const qltest::TempResident& resident, const std::vector<std::string>& args) {
    int in_pipe[2] = {-1, -1};
    if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        const auto eq = s.find('=');
        if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    // The resident's settings replace inherited ones of the same name, as the map keeps one value
    // per name.
    for (const auto& [k, v] : resident.env()) env[k] = v;
    env.erase("QL_SCREEN_DUMP");
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers refer into env_strings, which therefore must not change before execve.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{QL_CTLKEY_BIN};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string cwd = resident.dir().path();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(in_pipe[0], 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        close(in_pipe[0]);
        // The child has to give up its copy of the write end, or it would never see the end of its
        // own input.
        close(in_pipe[1]);
        close(null_fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    in_fd_ = in_pipe[1];
    // A write to a child that has ended now fails in Send instead of killing the test process. The
    // setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
}

Interactive::~Interactive() {
    if (in_fd_ >= 0) close(in_fd_);
    // A child already waited for is left alone, since its process number may belong to another
    // process by now.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Repeats after a partial write and gives up silently when the pipe fails, for instance because
// the child has ended.
void Interactive::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(in_fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

bool Interactive::Running() {
    if (status_ >= 0) return false;
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        // A child ended by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        return false;
    }
    return true;
}

bool Interactive::WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, in case the condition came true during the final sleep.
    return done();
}

// Closing the pipe gives the child its end of input, then the wait blocks until it ends. A second
// call returns the stored status.
int Interactive::Finish() {
    if (in_fd_ >= 0) {
        close(in_fd_);
        in_fd_ = -1;
    }
    if (status_ < 0) {
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    return status_;
}

} // namespace ctlkey_e2e

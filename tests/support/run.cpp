// SPDX-License-Identifier: Apache-2.0
#include "tests/support/run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Starts a program with pipes on its three standard streams, feeds and drains them in one poll
// loop until both outputs close or the deadline passes, then reaps it and reports output and
// status. Around this stand the helpers a test needs for such runs: the choice of a
// fault-injecting copy, scratch directories, shell quoting, a null device and whole-file access.
// Run changes the process-wide SIGPIPE action while it works and puts it back before it returns.
extern char** environ;

namespace qltest {

// The copies are built in test-bin/ beside bin/ (tests/CMakeLists.txt).
std::string FaultCopy(const std::string& program) {
#if defined(QL_PROGRAM_DIR) && defined(QL_FAULT_PROGRAM_DIR)
    // The trailing slash makes the prefix test stop at a directory boundary: with /b/bin, the path
    // /b/bin2/x does not match.
    const std::string dir = QL_PROGRAM_DIR "/";
    if (program.compare(0, dir.size(), dir) != 0) return program;
    const std::string copy = QL_FAULT_PROGRAM_DIR "/" + program.substr(dir.size());
    return access(copy.c_str(), X_OK) == 0 ? copy : program;
#else
    return program;
#endif
}

namespace {

std::string FaultCopyFor(const std::string& program, const std::map<std::string, std::string>& env) {
    // Presence counts, not the value: a variable set to the empty string selects the copy too.
    return env.count("QL_FAULT") == 0 && env.count("QL_FAULT_TRACE") == 0 ? program : FaultCopy(program);
}

} // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings;
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s = *e;
        auto eq = s.find('=');
        if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    // Written over the inherited entries, so an option wins and each name appears once.
    for (const auto& [k, v] : options.env) env[k] = v;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into env_strings, so it must be complete first: a later push_back could
    // move the strings.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // The merged environment is asked, so a QL_FAULT inherited from the test's own process selects
    // the copy as well.
    std::vector<std::string> argv_strings{FaultCopyFor(program, env)};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its copy of in_pipe's write end, or it would never see the end of
        // its own input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd > 2) close(fd);
        // The program starts as from a shell: SIGPIPE's default action (the
        // parent ignores it while it feeds the pipe), no signal blocked.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.uid >= 0 && (setgroups(0, nullptr) != 0 ||
                                 setgid(static_cast<gid_t>(options.gid >= 0 ? options.gid : options.uid)) != 0 ||
                                 setuid(static_cast<uid_t>(options.uid)) != 0)) {
            _exit(125);
        }
        // Done after the user switch, so that user must be able to enter cwd. A relative program
        // path is then resolved from cwd.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(argv_strings[0].c_str(), argv.data(), envp.data());
        // Setup failures show only as a status: 125 for the user switch, 126 for the directory,
        // 127 for execve.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held the write ends of the output pipes, its reads would never reach end of
    // file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A program that stops reading its input early is no error of the test:
    // SIGPIPE ignored while this run feeds it, then as it was.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &before);

    RunResult result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write could deadlock: the program stuck on a full output pipe, this loop
        // stuck on a full input pipe and not draining.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool killed = false;
    // Ends when both outputs are closed, not when the program exits: a background process that
    // keeps stdout open holds the loop until the deadline.
    while (out_fd >= 0 || err_fd >= 0) {
        std::vector<pollfd> fds;
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
        if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
        // Computed anew each round, so steady output does not extend the time allowed.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // Also keeps a negative timeout from poll, which would wait without limit.
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        int n = poll(fds.data(), fds.size(), left);
        // After a signal revents holds no results. A timeout gives n = 0 with every revents zero,
        // and the next round kills the program.
        if (n < 0 && errno == EINTR) continue;
        for (auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in_fd) {
                ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // EAGAIN means a full pipe, tried again later. Another error, such as EPIPE when
                // the program has closed its input, gives up the rest by counting it as written.
                if (w < 0 && errno != EAGAIN) written = options.input.size();
                if (written >= options.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
            } else {
                char buf[65536];
                ssize_t r = read(p.fd, buf, sizeof buf);
                if (r > 0) {
                    (p.fd == out_fd ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
                } else if (r == 0 || errno != EINTR) {
                    close(p.fd);
                    (p.fd == out_fd ? out_fd : err_fd) = -1;
                }
            }
        }
    }
    // Still open when the program closed its outputs before taking all its input, or was killed.
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    sigaction(SIGPIPE, &before, nullptr);
    // The timeout comes first: 128 + 9 = 137, whatever the wait status says.
    if (killed)
        result.status = 128 + SIGKILL;
    else if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    return result;
}

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    // A quote closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ScratchParent() {
    const char* tmpdir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

TempDir::TempDir(const std::string& base) {
    const std::string parent = !base.empty() ? base : ScratchParent();
    std::string tmpl = parent + "/qltest-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it gets a writable, zero-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore write access so that read-only fixtures can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator yields a directory before descending into it, so the new mode is in place
        // in time. Symlinks are passed over because chmod would change their target.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

std::string MakeNullDevice(const std::string& path) {
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        return std::string("cannot make a device node here (mknod needs root): ") + std::strerror(errno);
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        // The message is built before unlink, which may overwrite errno.
        const std::string why = std::string("cannot open a device node here (a nodev mount?): ") + std::strerror(errno);
        unlink(path.c_str());
        return why;
    }
    close(fd);
    return {};
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
    // lstat does not follow links, so a dangling symlink counts as existing.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

} // namespace qltest

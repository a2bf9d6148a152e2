// SPDX-License-Identifier: Apache-2.0
// Running a built program in a test: arguments, environment, standard input
// bytes; standard output bytes and exit status back.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qltest {

struct RunResult {
    std::string out; // standard output, byte for byte
    std::string err; // standard error
    int status = -1; // exit status, or 128 + signal number
};

struct RunOptions {
    std::string input;                      // standard input (closed after it)
    std::map<std::string, std::string> env; // added to / replacing the environment
    std::string cwd;                        // working directory (empty: unchanged)
    int timeout_seconds = 60;               // killed after that (status 128 + 9)
    int uid = -1;                           // run as this user (and group); -1: unchanged
    int gid = -1;                           // with uid: this group instead of the uid's number
};

// Run with QL_FAULT or QL_FAULT_TRACE in its environment, a program of the
// build runs as its test-only copy (FaultCopy), the only one that obeys them.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// The test-only copy of a program of the build, with the file layer's fault
// injection (QL_FAULT, QL_FAULT_TRACE); the program itself when it has none.
std::string FaultCopy(const std::string& program);

// s as one word of a POSIX shell command line (single-quoted).
std::string ShellQuote(const std::string& s);

// Where scratch directories are made by default: TMPDIR, or /tmp.
std::string ScratchParent();

// A scratch directory removed with its contents at the end of its scope.
class TempDir {
public:
    // A new directory in base (empty: TMPDIR, or /tmp).
    explicit TempDir(const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes path a character device like /dev/null (1, 3); empty when it can be
// written, else why not (mknod needs root; a nodev mount refuses to open it).
std::string MakeNullDevice(const std::string& path);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

} // namespace qltest

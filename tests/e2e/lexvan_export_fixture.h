// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the converter's end-to-end tests: texts in Big5 or GB 2312
// written as readable UTF-8, table files built from records, and runs of the
// built program against a temporary resident.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/run.h"
#include "tests/support/table_builder.h"
#include "tests/support/temp_resident.h"

namespace lxtest {

inline std::string Encode(const std::string& utf8, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) ADD_FAILURE() << "iconv " << to;
    std::string in = utf8;
    std::string out(in.size() * 2 + 8, '\0');
    char* ip = in.data();
    std::size_t il = in.size();
    char* op = out.data();
    std::size_t ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) ADD_FAILURE() << "cannot encode " << utf8;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// Big5 (code set 0, and the internal code for every Big5 character).
inline std::string B5(const std::string& utf8) {
    return Encode(utf8, "CP950");
}
// GB 2312 (EUC-CN).
inline std::string GB(const std::string& utf8) {
    return Encode(utf8, "GB2312");
}

inline const std::string NOTICE = "2026 表格工具開發團隊 版權所有";
inline const std::string NOTICE_GB = "2026 表格工具开发团队 版权所有";

// The mode banner in language 0 (Big5), 1 (GB) or 2 (blanks), with the
// type name and words 2 to 4 of its mode line given in Unicode.
inline std::string Banner(int language, const std::string& type_name, const std::string& words) {
    if (language == 0) {
        return B5("\nLEXVAN  版本 1.04  1/21/91\n\n[ " + type_name + " : " + words + " ]\n\n(C) " + NOTICE +
                  "\n\n 檔案轉換中，請稍候...\n");
    }
    if (language == 1) {
        return GB("\nLEXVAN  版本 1.04  1/21/91\n\n[ " + type_name + " : " + words + " ]\n\n(C) " + NOTICE_GB +
                  "\n\n正在转换中; 请稍候 !\n");
    }
    return "\nLEXVAN  " + std::string(4, ' ') + " 1.04  1/21/91\n\n[ " + std::string(6, ' ') + " : " +
           std::string(words.size(), ' ') + " ]\n\n(C) " + std::string(30, ' ') + "\n\n" + std::string(6, ' ') + "\n";
}

// Language 2 mode line: words given by their width in bytes.
inline std::string BlankBanner(std::size_t word_bytes) {
    return Banner(2, "", std::string(word_bytes, ' '));
}

// The closing of every fatal stop.
inline std::string Fatal(int language, const std::string& text) {
    if (language == 0) return B5("\n!!! " + text + " !!!\n\a");
    if (language == 1) return GB("\n!!! " + text + " !!!\n\a");
    return "\n!!! " + text + " !!!\n\a"; // text already blanks
}

// Records and tables: tests/support/table_builder.h.
using Record = qltest::TableRecord;
inline std::string Table(int type, int code_set, const std::vector<Record>& records, bool terminator = true) {
    return qltest::TableBytes(type, code_set, records, terminator);
}
inline std::string Phrase(const std::string& big5) {
    return qltest::StoredPhrase(big5);
}
using qltest::Big5Char;
inline std::string Chars(int first, int count) {
    return qltest::Big5Chars(first, count);
}

// Runs lexvan in cwd with standard input and output on the descriptors given
// (-1: closed); the wait status.
inline int RunOnStreams(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        const std::string& cwd, int in, int out) {
    std::vector<std::string> argv_store{QL_LEXVAN_BIN};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd : {0, 1}) {
            const int from = fd == 0 ? in : out;
            if (from < 0)
                close(fd);
            else if (from != fd)
                dup2(from, fd);
        }
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        signal(SIGPIPE, SIG_DFL);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "cannot run lexvan";
    return status;
}

inline std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LexvanRun : public ::testing::Test {
protected:
    void Start(const qltest::ResidentOptions& options = {}) {
        resident_ = std::make_unique<qltest::TempResident>(options);
    }
    qltest::TempResident& resident() {
        if (!resident_) Start();
        return *resident_;
    }
    std::string File(const std::string& name) const { return dir_.file(name); }
    void Put(const std::string& name, const std::string& bytes) const { qltest::WriteFile(File(name), bytes); }
    std::string Get(const std::string& name) const { return qltest::ReadFile(File(name)); }

    qltest::RunResult Lexvan(const std::vector<std::string>& args, const std::string& input = {},
                             const std::map<std::string, std::string>& extra_env = {}) {
        qltest::RunOptions o;
        o.env = resident().env();
        for (const auto& [k, v] : extra_env) o.env[k] = v;
        o.input = input;
        o.cwd = dir_.path();
        o.timeout_seconds = 30;
        auto r = qltest::Run(QL_LEXVAN_BIN, args, o);
        EXPECT_EQ(r.err, "") << "standard error of lexvan"; // also catches sanitizer reports
        return r;
    }

    // Why LexvanUnprivileged cannot run here, or empty: as root the other
    // user must be able to reach the scratch directories and to execute
    // lexvan (or a copy of it); as any other user nothing is missing.
    std::string UnprivilegedMissing() {
        if (geteuid() != 0) return {};
        if (std::string why = qltest::CannotRunAs(qltest::OTHER_USER, {qltest::ScratchParent()}); !why.empty())
            return why;
        if (qltest::ProgramFor(qltest::OTHER_USER, QL_LEXVAN_BIN).empty())
            return "uid " + std::to_string(qltest::OTHER_USER) + " cannot execute lexvan nor a copy of it";
        return {};
    }

    // A run where permissions count: as root (which ignores them) it runs as
    // qltest::OTHER_USER, with the scratch directory, its files and the
    // resident's state file handed over for the run and the resident given
    // back after it; as any other user a plain run. Callers skip first when
    // UnprivilegedMissing says why it cannot run.
    qltest::RunResult LexvanUnprivileged(const std::vector<std::string>& args) {
        if (geteuid() != 0) return Lexvan(args);
        const uid_t user = qltest::OTHER_USER;
        auto give_all = [&](uid_t uid) {
            for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
                EXPECT_EQ(lchown(e.path().c_str(), uid, uid), 0) << e.path();
            }
            EXPECT_EQ(chown(dir_.path().c_str(), uid, uid), 0);
            EXPECT_EQ(chown(resident().dir().path().c_str(), uid, uid), 0);
            EXPECT_EQ(chown(resident().path().c_str(), uid, uid), 0);
        };
        give_all(user);
        qltest::RunOptions o;
        o.env = resident().env();
        o.cwd = dir_.path();
        o.timeout_seconds = 30;
        o.uid = static_cast<int>(user);
        auto r = qltest::Run(qltest::ProgramFor(user, QL_LEXVAN_BIN), args, o);
        give_all(0);
        EXPECT_EQ(r.err, "") << "standard error of lexvan";
        return r;
    }

    qltest::TempDir dir_;
    std::unique_ptr<qltest::TempResident> resident_;
};

} // namespace lxtest

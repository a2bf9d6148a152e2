// SPDX-License-Identifier: Apache-2.0
// The resident's state file under faults: cut short while mapped (SIGBUS),
// and a signal while the file is being made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "host/cleanup.h"
#include "quilan/data_area.h"
#include "quilan/state.h"
#include "resident/resident.h"
#include "tests/support/child.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace {

namespace area = quilan::area;

using qltest::InChild;

void Say(const char* text) {
    (void)::write(1, text, std::char_traits<char>::length(text));
}

// A cleanup action as the programs' own: it puts a code set back through the
// resident and pokes the data area. After a SIGBUS both must find the
// resident absent (registers unchanged) instead of the lost pages.
void RestoreThroughTheResident() {
    resident::SetCodeSetHigh(13);
    resident::PokeWord(area::SEGMENT, area::LIST1, 0x1234);
    Say(resident::ResidentInfo(0x9100, 0).ax == 0x9100 && resident::PeekWord(area::SEGMENT, area::LIST1) == 0
            ? "restore: resident absent\n"
            : "restore: resident present\n");
}

void TerminalBack() {
    Say("terminal restored\n");
}

TEST(ResidentFault, StateFileCutShortWhileMappedEndsWithStatusOne) {
    qltest::TempResident resident;
    struct Case {
        const char* name;
        off_t size; // the file is cut to this many bytes
        std::function<void()> call;
    };
    const Case cases[] = {
        {"a service call", 0, [] { resident::ResidentInfo(); }},
        {"a peek of a later page", 4096, [] { resident::PeekWord(area::SEGMENT, 0x8000); }},
        {"a poke", 0, [] { resident::PokeWord(area::SEGMENT, area::LIST1, 0xFFFF); }},
    };
    for (const Case& c : cases) {
        ::unlink(resident.path().c_str()); // made anew, whole
        std::string error;
        ASSERT_TRUE(quilan::LoadResident(resident.path(), quilan::Settings{}, error)) << error;
        const qltest::ChildEnd ended = InChild([&] {
            host::RegisterCleanup(&TerminalBack);
            host::RegisterCleanup(&RestoreThroughTheResident);
            host::InstallSignalHandlers();
            if (resident::ResidentInfo().bx != area::SEGMENT) {
                return 2;
            }
            if (::truncate(resident.path().c_str(), c.size) != 0) {
                return 3;
            }
            c.call();
            return 4;
        });
        EXPECT_EQ(ended.status, 1) << c.name << "\n" << ended.err;
        EXPECT_EQ(ended.out, "restore: resident absent\nterminal restored\n") << c.name;
        EXPECT_EQ(ended.err, std::string(program_invocation_short_name) + ": the resident's state file " +
                                 resident.path() + " changed under the program (cut short while in use)\n")
            << c.name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

std::string g_cut_path;
void CutTheStateFile() {
    (void)::truncate(g_cut_path.c_str(), 0);
}

// A state file cut short between its mapping and its first read (the check
// of its mark, the recovery of dead runs) ends the same way: one line,
// status 1, for the programs' mapping and for qlemu's.
TEST(ResidentFault, StateFileCutShortWhileItIsCheckedEndsWithStatusOne) {
    for (const bool programs : {true, false}) {
        SCOPED_TRACE(programs ? "DataArea" : "MapArea");
        qltest::TempResident resident;
        std::string error;
        ASSERT_TRUE(quilan::LoadResident(resident.path(), quilan::Settings{}, error)) << error;
        g_cut_path = resident.path();
        const qltest::ChildEnd ended = InChild([&] {
            quilan::SetMappedHook(&CutTheStateFile);
            if (programs) {
                quilan::ResetDataArea();
                resident::ResidentInfo();
            } else {
                std::string refused;
                quilan::MapArea(resident.path(), refused);
            }
            return 4;
        });
        EXPECT_EQ(ended.status, 1) << ended.err;
        EXPECT_EQ(ended.err, std::string(program_invocation_short_name) + ": the resident's state file " +
                                 resident.path() + " changed under the program (cut short while in use)\n");
    }
}

// A file-size limit below the state file's size is a refusal that says so,
// not a death by SIGXFSZ; no temporary file is left.
TEST(ResidentFault, FileSizeLimitBelowTheStateFileIsARefusal) {
    qltest::TempDir dir;
    const std::string path = dir.file("state");
    const qltest::ChildEnd ended = InChild([&] {
        host::InstallSignalHandlers();
        const struct rlimit limit { 4096, 4096 };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        std::string error;
        return quilan::MapArea(path, error) == nullptr && error.find("File too large") != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing left behind";
}

// A SIGBUS that is no fault on the mapping keeps its default action.
TEST(ResidentFault, OtherBusErrorsKeepTheirDefaultAction) {
    qltest::TempResident resident;
    const qltest::ChildEnd ended = InChild([] {
        if (SANITIZED) {
            // The sanitizer's own SIGBUS handler would be the action before.
            ::signal(SIGBUS, SIG_DFL);
        }
        if (resident::ResidentInfo().bx != area::SEGMENT) {
            return 2;
        }
        ::raise(SIGBUS);
        return 3;
    });
    EXPECT_EQ(ended.status, 128 + SIGBUS);
    EXPECT_EQ(ended.err, "");
}

int g_creation_signal = 0;
void SignalInTheCreationWindow() {
    ::raise(g_creation_signal);
}

// A signal while the state file is made under its temporary name waits
// until that name is gone: the signal still ends the process, and the
// directory holds the whole state file alone.
TEST(ResidentFault, SignalWhileTheFileIsMadeLeavesNoTemporaryFile) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        qltest::TempDir dir;
        const std::string path = dir.file("state");
        const qltest::ChildEnd ended = InChild([&] {
            ::setenv("QL_RESIDENT", path.c_str(), 1);
            host::InstallSignalHandlers();
            g_creation_signal = sig;
            quilan::SetCreationHook(&SignalInTheCreationWindow);
            resident::ResidentInfo();
            return 2;
        });
        EXPECT_EQ(ended.status, 128 + sig) << sig;
        EXPECT_EQ(qltest::Run("/bin/ls", {"-A", dir.path()}).out, "state\n") << sig;
        EXPECT_EQ(qltest::ReadFile(path).size(), area::SIZE) << sig;
    }
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' shared scratch directory, resident and checks.
#include "fuzz/support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "ctlkey/ctlkey.h"
#include "host/cleanup.h"
#include "host/safe_file.h"
#include "lexvan/catalogue.h"
#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "qltab/qltab.h"
#include "quilan/state.h"
#include "resident/resident.h"
#include "startup/startup.h"
#include "terminal/console.h"
#include "tests/support/run.h"
#include "tests/support/temp_resident.h"

namespace qlfuzz {

namespace {

// Gives fuzz targets a process-wide setup made once and a set of wrappers that run the programs
// in-process and abort on a broken expectation. The first call that needs the scratch directory or
// the resident goes through GetProcess, which builds both, silences the standard streams and warms
// up global registrations. Each program wrapper then builds a writable argument array, takes a
// Kept snapshot, runs the program and compares the snapshot afterwards. Failed checks end in Fail,
// which does not return, so later code may rely on what was checked. CheckWrittenTable joins the
// two halves: a byte-level scan of a table, then a real export of it.
constexpr const char* RESIDENT_NAME = "resident";
constexpr const char* MEMORY_DIR = "/dev/shm";

struct Process {
    std::unique_ptr<qltest::TempResident> resident;
};

// Standard error is left alone, so failure messages stay visible. Descriptors 0 and 1 may be
// closed on entry, and then open itself returns one of them; the comparisons below keep that
// descriptor in place instead of closing it again.
void Silence() {
    if (std::getenv("QL_FUZZ_VERBOSE") != nullptr) return;
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return;
    // Flushed before the switch, so that text already buffered reaches the real output rather than
    // /dev/null.
    std::fflush(stdout);
    if (null_fd != 0) ::dup2(null_fd, 0);
    if (null_fd != 1) ::dup2(null_fd, 1);
    if (null_fd > 2) ::close(null_fd);
}

// The scratch directory goes on the memory file system when there is one:
// every run syncs its target file and the directory, which costs nothing
// there. Elsewhere it is made where the tests make theirs.
std::unique_ptr<qltest::TempResident> MakeResident() {
    struct stat st {};
    if (::stat(MEMORY_DIR, &st) == 0 && S_ISDIR(st.st_mode) && ::access(MEMORY_DIR, W_OK | X_OK) == 0) {
        qltest::ResidentOptions in_memory;
        in_memory.dir_base = MEMORY_DIR;
        try {
            return std::make_unique<qltest::TempResident>(in_memory);
        } catch (const std::exception&) {
            // not usable after all (no room for the state file): the usual place
        }
    }
    return std::make_unique<qltest::TempResident>();
}

Process& GetProcess() {
    // A function-local static runs this setup exactly once, at the first call, and the resident
    // then lives until the process exits.
    static Process process = [] {
        Process p;
        ::setenv("QL_DISPLAY", "raw", 1);
        ::unsetenv("QL_FAULT");
        ::unsetenv("QL_SCREEN_DUMP");
        if (!startup::StartMachine("fuzz")) std::abort();
        p.resident = MakeResident();
        Silence();
        // What the first run would register once for the whole process (the
        // console's and the temporary files' cleanup actions), so that every
        // run starts from the same state.
        terminal::console::Init(terminal::console::Layout::Stream);
        host::SafeFile warm_up;
        if (warm_up.Open(p.resident->dir().file("warm-up"))) warm_up.Abandon();
        // The console took the terminating signals for its cleanup; libFuzzer
        // installs its own only where none is (its timer is SIGALRM).
        for (const int sig : {SIGALRM, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGXFSZ}) std::signal(sig, SIG_DFL);
        return p;
    }();
    return process;
}

void NoCleanup() {}

// The lowest free file descriptor and cleanup slot: a run that leaves a file
// open or a cleanup action registered moves them up.
int LowestFreeDescriptor() {
    // POSIX open returns the lowest unused number: with 0 to 4 open the probe gives 5, and if a
    // run leaves 5 open the next probe gives 6.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

int LowestFreeCleanupSlot() {
    // Registered and removed at once, so the probe itself holds no slot; the action does nothing
    // in case it is ever run in between.
    int slot = host::RegisterCleanup(&NoCleanup);
    host::UnregisterCleanup(slot);
    return slot;
}

// What a run must not keep: open files, cleanup actions, changed code-set
// settings of the resident. Taken before a run and compared after it.
struct Kept {
    // The initialisers run when the object is constructed, so a Kept must be declared before the
    // program is started. The comparison is for equality, so a lower number fails as well as a
    // higher one.
    int fd = LowestFreeDescriptor();
    int slot = LowestFreeCleanupSlot();
    uint8_t code_sets = resident::ResidentInfo().dl();

    void Check(const char* program) const {
        // Qualified because this member function has the same name as the free Check and hides it
        // here.
        qlfuzz::Check(LowestFreeDescriptor() == fd, std::string(program) + " left a file open");
        qlfuzz::Check(LowestFreeCleanupSlot() == slot, std::string(program) + " left a cleanup action registered");
        qlfuzz::Check(resident::ResidentInfo().dl() == code_sets,
                      std::string(program) + " left the code-set settings changed");
    }
};

} // namespace

const std::string& ScratchDir() {
    return GetProcess().resident->dir().path();
}

std::string ScratchFile(const std::string& name) {
    return ScratchDir() + "/" + name;
}

void ResetResident(const quilan::Settings& settings) {
    std::string error;
    if (!quilan::LoadResident(GetProcess().resident->path(), settings, error)) {
        Fail("cannot reset the resident: " + error);
    }
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n", what.c_str());
    // Flushed by hand because abort need not write out buffered streams.
    std::fflush(stderr);
    std::abort();
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create " + path);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of zero counts as failure too, which keeps the loop from spinning.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) Fail("cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string ReadBytes(const std::string& path) {
    return qltest::ReadFile(path);
}

bool Exists(const std::string& path) {
    return qltest::FileExists(path);
}

void Remove(const std::string& path) {
    ::unlink(path.c_str());
}

std::vector<std::string> ScratchEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ScratchDir())) {
        std::string name = e.path().filename().string();
        if (name != RESIDENT_NAME) names.push_back(name);
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Works one way only: an expected name that is absent passes.
void CheckOnlyEntries(const std::vector<std::string>& expected) {
    for (const std::string& name : ScratchEntries()) {
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            Fail("left behind in the scratch directory: " + name);
        }
    }
}

bool IsTable(const uint8_t* data, std::size_t size) {
    return size >= 4 && data[0] == 'Q' && data[1] == 'L' && data[2] == 0x10 && data[3] == 0x00;
}

int RunLexvan(const std::string& source, const std::string& target) {
    std::string a0 = "lexvan";
    std::string a1 = source;
    std::string a2 = target;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    const Kept before;
    const int status = lexvan::Run(3, argv);
    lexvan::ResetState(); // nothing of the run is kept until the next one
    before.Check("lexvan");
    // The type-0 name renamed for a table without a code set is back.
    for (int16_t language = 0; language <= 2; ++language) {
        // Each language is selected just for the comparison and set back to 0 before Check.
        lexvan::state.language = language;
        const bool same = lexvan::TypeName(0) == lexvan::catalogue::TYPE_NAMES[static_cast<std::size_t>(language)][0];
        lexvan::state.language = 0;
        Check(same, "the renamed type-0 name was kept");
    }
    return status;
}

QltabRun RunQltab(const std::vector<std::string>& args) {
    std::vector<std::string> store{"qltab"};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once store is complete, since a later insertion could move the
    // strings and leave them dangling.
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);

    char* caught = nullptr;
    std::size_t caught_size = 0;
    FILE* memory = open_memstream(&caught, &caught_size);
    if (memory == nullptr) Fail("open_memstream");
    FILE* const saved = stderr;
    stderr = memory; // the sanitizers' reports still reach descriptor 2
    const Kept before;
    QltabRun run;
    run.status = qltab::Main(static_cast<int>(store.size()), argv.data());
    // Restored before the checks below, so that a failure message goes to the real stream and not
    // into the buffer.
    stderr = saved;
    // The buffer pointer and size are valid only after a flush or close, hence this comes before
    // the copy; the caller then owns the buffer and frees it.
    std::fclose(memory);
    run.err.assign(caught, caught_size);
    std::free(caught);
    if (std::getenv("QL_FUZZ_VERBOSE") != nullptr) std::fputs(run.err.c_str(), stderr);
    std::fflush(stdout);
    before.Check("qltab");
    // The message is built even when the check passes, so args must hold at least one element.
    Check(run.status >= 0 && run.status <= 2, "qltab " + args[0] + ": exit status " + std::to_string(run.status));
    return run;
}

int RunCtlkey(const std::string& control_file) {
    std::string a0 = "ctlkey";
    std::string a1 = control_file;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    const Kept before;
    const int status = ctlkey::Run(2, argv);
    before.Check("ctlkey");
    return status;
}

// Walks the records with `at` as the offset of the next one, and tests the bounds before each
// read. A table with one record of 4 data bytes has it at 16, moves to 16 + 4 + 4 = 24, finds the
// terminator there and must be 26 bytes long.
std::string TableFault(std::string_view t, int type) {
    if (t.size() < 18) return "shorter than a header and a terminator";
    // The length is given explicitly because the fourth byte is zero and would end a plain C
    // string early.
    if (t.substr(0, 4) != std::string_view("QL\x10\x00", 4)) return "no table magic";
    if (static_cast<uint8_t>(t[4]) != type) return "table type " + std::to_string(static_cast<uint8_t>(t[4]));
    const auto code_set = static_cast<uint8_t>(t[5]);
    if (code_set != 0 && code_set != 11 && code_set != 13) return "code set " + std::to_string(code_set);
    for (std::size_t i = 6; i < 16; ++i) {
        if (t[i] != 0) return "reserved header byte not zero";
    }
    std::size_t at = 16;
    for (;;) {
        if (at + 2 > t.size()) return "no terminator";
        const auto k0 = static_cast<uint8_t>(t[at]);
        const auto k1 = static_cast<uint8_t>(t[at + 1]);
        // Tested before the four-byte record head is required, as a terminator has only two bytes
        // left after `at`.
        if (k0 == 0 && k1 == 0) break;
        if ((k0 & 0x80) != 0) return "key byte with bit 7 set at " + std::to_string(at);
        if (at + 4 > t.size()) return "record head cut at " + std::to_string(at);
        // Low byte first: 04 01 gives 4 + 256 = 260.
        const std::size_t n =
            static_cast<uint8_t>(t[at + 2]) | static_cast<std::size_t>(static_cast<uint8_t>(t[at + 3])) << 8;
        // Data comes in two-byte units, so an even length also keeps the loop below on first
        // bytes. With n at least 2, `at` always advances and the walk ends.
        if (n == 0 || n % 2 != 0) return "record data length " + std::to_string(n) + " at " + std::to_string(at);
        if (at + 4 + n > t.size()) return "record data cut at " + std::to_string(at);
        const std::string_view data = t.substr(at + 4, n);
        for (std::size_t i = 0; i < n; i += 2) {
            // Type 0 needs bit 7 on every unit's first byte; type 1 needs it clear on the first
            // unit and accepts either on later ones.
            const bool lead_set = (static_cast<uint8_t>(data[i]) & 0x80) != 0;
            if (type == 0 && !lead_set) return "character without bit 7 at " + std::to_string(at);
            if (type == 1 && i == 0 && lead_set)
                return "phrase data that does not begin a phrase at " + std::to_string(at);
        }
        at += 4 + n;
    }
    if (at + 2 != t.size()) return "bytes after the terminator";
    return {};
}

// The bytes are scanned as passed and the export reads the path, so the caller must pass that
// file's own content.
void CheckWrittenTable(const std::string& path, std::string_view bytes, int type) {
    const std::string fault = TableFault(bytes, type);
    Check(fault.empty(), "the table written is not well formed: " + fault);
    const std::string text = ScratchFile("check.txt");
    // Clears any earlier export first; Remove ignores a file that does not exist.
    Remove(text);
    const int status = RunLexvan(path, text);
    Check(status == 0, "the table written does not export again (status " + std::to_string(status) + ")");
    Remove(text);
}

} // namespace qlfuzz

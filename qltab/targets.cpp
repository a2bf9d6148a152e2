// SPDX-License-Identifier: Apache-2.0
#include "qltab/targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "qltab/input.h"
#include "qltab/progress.h"
#include "qltab/tr.h"

namespace qltab {

namespace {

// A regular file that a write of the name replaces: not one reached through
// the name of a descriptor or a device (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N), which is written through, at its end or offset.
bool IsReplacedText(const std::string& path) {
    if (path == "-") return false;
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        const std::string dir = at.find('/') == std::string::npos ? "." : at.substr(0, at.find_last_of('/') + 1);
        char real[PATH_MAX];
        if (realpath(dir.c_str(), real) == nullptr) return false;
        const std::string_view r(real);
        if (r == "/proc" || r.rfind("/proc/", 0) == 0 || r == "/dev" || r.rfind("/dev/", 0) == 0) return false;
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) return false;
        if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode);
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        at = link[0] == '/' ? std::string(link) : (dir == "." ? std::string() : dir) + link;
    }
    return false;
}

// Whether a regular file holds other bytes than `bytes` (nothing else is
// opened to be read, and a file of another size is not read at all).
bool DiffersFrom(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    std::string old;
    bool differs = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        differs = static_cast<std::size_t>(st.st_size) != bytes.size() ||
                  (ReadBounded(fd, old) == ReadResult::Done && old != bytes);
    }
    close(fd);
    return differs;
}

} // namespace

// The written bytes made the target, or why not said.
bool CommitTarget(const std::string& path, host::SafeFile& writer, Report& report) {
    if (!writer.Commit()) {
        report.Fail(path, std::string(Tr("cannot write")) + ": " + WriteProblem(writer));
        if (writer.damaged()) {
            // The handled signals are held from the failed restore on, so
            // this is said before a signal can end the run; nothing more is
            // written after it.
            report.Fail(path, writer.kept_copy().empty()
                                  ? std::string(Tr("the file is damaged: its old contents could not be put back, "
                                                   "and no side copy of them could be made"))
                                  : Tr("the file is damaged: its old contents could not be put back; they are "
                                       "kept in") +
                                        std::string(" ") + writer.kept_copy());
            report.MarkDamaged();
        }
        return false;
    }
    return true;
}

TargetStream::TargetStream(const std::string& path, bool keep_edited, host::DirectorySyncs* syncs) : path_(path) {
    writer_.SyncDirectoryLater(syncs);
    opened_ = writer_.Open(path);
    if (!opened_ || !keep_edited || !IsReplacedText(path)) return;
    // As DiffersFrom: a text of another size differs; one of the same size
    // is read when it is no larger than an input may be.
    old_fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (old_fd_ >= 0 && (fstat(old_fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(old_fd_);
        old_fd_ = -1;
    }
    if (old_fd_ < 0) return;
    old_size_ = static_cast<std::size_t>(st.st_size);
    compare_ = old_size_ <= MAX_INPUT_BYTES;
}

TargetStream::~TargetStream() {
    if (old_fd_ >= 0) close(old_fd_);
}

bool TargetStream::Streams(const std::string& path) {
    return path != "-" && (IsReplacedText(path) || !Exists(path));
}

void TargetStream::Write(std::string_view chunk) {
    if (!opened_) return;
    if (compare_ && !differs_) {
        if (written_ + chunk.size() > old_size_) {
            differs_ = true;
        } else {
            old_chunk_.resize(chunk.size());
            std::size_t got = 0;
            while (got < chunk.size()) {
                const ssize_t n =
                    pread(old_fd_, old_chunk_.data() + got, chunk.size() - got, static_cast<off_t>(written_ + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got < chunk.size()) {
                compare_ = false; // unread: taken as the same, as DiffersFrom does
            } else if (std::memcmp(old_chunk_.data(), chunk.data(), chunk.size()) != 0) {
                differs_ = true;
            }
        }
    }
    written_ += chunk.size();
    writer_.Write(chunk.data(), chunk.size());
}

void TargetStream::Abandon() {
    writer_.Abandon();
    opened_ = false;
}

bool TargetStream::Finish(Report& report) {
    if (!opened_) {
        report.Fail(path_, std::string(Tr("cannot write")) + ": " + WriteProblem(writer_));
        return false;
    }
    if (old_fd_ >= 0 && (written_ != old_size_ || (compare_ && differs_))) {
        writer_.Abandon();
        report.Drop(path_, Tr("kept: the text there differs from the table's (edited?); --force replaces it"));
        return false;
    }
    return CommitTarget(path_, writer_, report);
}

bool IsTableFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[4] = {};
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = pread(fd, head, sizeof head, 0);
    close(fd);
    return n > 0 && IsTableBytes(std::string_view(head, static_cast<std::size_t>(n)));
}

// Whether an input and a target are one file, by any name; "-" is standard
// input as the input, standard output as the target.
bool SameFile(const std::string& input, const std::string& target) {
    struct stat sa {};
    struct stat sb {};
    if ((input == "-" ? fstat(0, &sa) : stat(input.c_str(), &sa)) != 0) return false;
    if ((target == "-" ? fstat(1, &sb) : stat(target.c_str(), &sb)) != 0) return false;
    // Standard input and output may well be one terminal or socket.
    if ((input == "-" || target == "-") && (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string WriteProblem(const host::SafeFile& writer) {
    switch (writer.problem()) {
    case host::FileProblem::UntrustedFile: return Tr("another user's file in a shared directory");
    case host::FileProblem::UntrustedFifo: return Tr("another user's FIFO in a shared directory");
    case host::FileProblem::UntrustedLink: return Tr("another user's symbolic link in a shared directory");
    case host::FileProblem::SizeLimit: return Tr("over the file size limit (ulimit -f)");
    case host::FileProblem::TooLarge:
        return Tr("a file over 64 MiB that is neither a table nor a text, not written over");
    case host::FileProblem::NoSideCopy:
        return std::string(Tr("a file over 64 MiB without room beside it for a copy of its old contents")) + " (" +
               ErrorText(writer.error()) + ")";
    case host::FileProblem::System:
    case host::FileProblem::None: break;
    }
    return ErrorText(writer.error());
}

bool WriteTarget(const std::string& path, const std::string& bytes, Report& report,
                 std::unique_ptr<host::SafeFile> writer, bool keep_edited) {
    if (path == "-") {
        Progress::ClearLine();
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
        if (!ok) report.Fail(Tr("standard output"), std::string(Tr("cannot write")) + ": " + ErrorText(errno));
        return ok;
    }
    if (!writer) writer = std::make_unique<host::SafeFile>();
    if (!writer->Open(path)) {
        report.Fail(path, std::string(Tr("cannot write")) + ": " + WriteProblem(*writer));
        return false;
    }
    if (keep_edited && IsReplacedText(path)) {
        if (DiffersFrom(path, bytes)) {
            writer->Abandon();
            report.Drop(path, Tr("kept: the text there differs from the table's (edited?); --force replaces it"));
            return false;
        }
    }
    writer->Write(bytes.data(), bytes.size());
    return CommitTarget(path, *writer, report);
}

std::string InDirectory(const std::string& dir, const std::string& name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string Renamed(const std::string& input, std::string_view from, std::string_view to) {
    std::string base = input.substr(input.find_last_of('/') + 1);
    if (base.size() > from.size()) {
        std::string ext = base.substr(base.size() - from.size());
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == from) base.resize(base.size() - from.size());
    }
    return base + std::string(to);
}

std::optional<std::pair<std::size_t, std::size_t>> InputThatIsATarget(const std::vector<std::string>& inputs,
                                                                      const std::vector<std::string>& targets) {
    // SameFile of every pair, each name looked at once: the first input of
    // each file (by device and inode), and standard input's, which matches
    // only a regular file (standard input and output may be one terminal).
    using Id = std::pair<dev_t, ino_t>;
    std::map<Id, std::size_t> first_input;
    std::optional<std::size_t> stdin_at;
    struct stat stdin_st {};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        struct stat st {};
        if (inputs[i] == "-") {
            if (!stdin_at && fstat(0, &stdin_st) == 0 && S_ISREG(stdin_st.st_mode)) stdin_at = i;
        } else if (stat(inputs[i].c_str(), &st) == 0) {
            first_input.try_emplace(Id{st.st_dev, st.st_ino}, i);
        }
    }
    for (std::size_t t = 0; t < targets.size(); ++t) {
        struct stat st {};
        if ((targets[t] == "-" ? fstat(1, &st) : stat(targets[t].c_str(), &st)) != 0) continue;
        std::optional<std::size_t> found;
        if (targets[t] != "-" || S_ISREG(st.st_mode)) {
            if (const auto it = first_input.find(Id{st.st_dev, st.st_ino}); it != first_input.end()) found = it->second;
        }
        if (stdin_at && S_ISREG(st.st_mode) && stdin_st.st_dev == st.st_dev && stdin_st.st_ino == st.st_ino) {
            found = found ? std::min(*found, *stdin_at) : *stdin_at;
        }
        if (found) return std::pair{*found, t};
    }
    return std::nullopt;
}

} // namespace qltab

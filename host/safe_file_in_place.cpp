// SPDX-License-Identifier: Apache-2.0
// SafeFile's in-place mode (safe_file.h): a target that a rename would not
// keep as the user has it, written over at Commit with its old contents kept
// beside it (and in memory when small) and put back on any failure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "host/cleanup.h"
#include "host/fault.h"
#include "host/file_io.h"
#include "host/file_names.h"
#include "host/safe_file.h"

namespace host {

using namespace file_names;
using namespace file_io;

// An existing regular file written over in place at Commit. Nothing of the
// old contents is read yet but, for a large target, its first bytes: one
// that is neither a table nor a text is not written over.
bool SafeFile::OpenInPlace(const std::string& dir, const std::string& base, const struct stat& st) {
    int fd = OpenChecked(target_path_, O_RDWR, st);
    if (fd < 0) return Refuse(FileProblem::System, errno);
    struct stat now {};
    if (fstat(fd, &now) != 0 || (now.st_size > LARGE_TARGET_SIZE && !LooksLikeTableOrText(fd))) {
        close(fd);
        return Refuse(FileProblem::TooLarge, EFBIG);
    }
    fd_ = fd;
    in_place_ = true;
    regular_ = true;
    side_dir_ = dir;
    side_base_ = base;
    temp_path_.clear();
    size_guard_ = std::make_unique<FileSizeSignalIgnored>();
    return true;
}

// The new bytes over the old ones; on any failure the old ones back.
bool SafeFile::CommitInPlace() {
    const off_t new_size = static_cast<off_t>(buffer_.size());
    struct stat st {};
    if (fstat(fd_, &st) != 0) return Refuse(FileProblem::System, errno);
    const off_t old_size = st.st_size;
    const bool in_memory = old_size <= LARGE_TARGET_SIZE;

    // The space first, so that a full disk or the size limit fails before
    // the first byte of the target changes.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(new_size) > limit.rlim_cur) {
        return Refuse(FileProblem::SizeLimit, EFBIG);
    }
    if (InjectFault(FaultOp::Reserve)) return Refuse(FileProblem::System, ENOSPC);
    if (new_size > old_size && fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, new_size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        return Refuse(FileProblem::System, errno);
    }

    // The old contents: in memory when they are small; and a side copy where
    // the directory allows one, for a write cut by SIGKILL or a power loss
    // (for a large target, the copy that puts them back).
    if (in_memory && !ReadAll(fd_, old_)) return Refuse(FileProblem::System, errno);
    std::string side;
    int side_slot = -1;
    int side_fd = MakeTracked(SideTemplate(side_dir_, side_base_, ".old"), side, side_slot);
    int side_error = errno;
    if (side_fd >= 0) {
        bool kept = CopyContents(fd_, side_fd, old_size, false) && fsync(side_fd) == 0;
        side_error = errno;
        if (in_memory) {
            kept = close(side_fd) == 0 && kept;
            side_fd = -1;
        }
        if (!kept) {
            if (side_fd >= 0) close(side_fd);
            side_fd = -1;
            unlink(side.c_str());
            UntrackTemp(side_slot);
            side.clear();
        }
    }
    if (!in_memory && side_fd < 0) return Refuse(FileProblem::NoSideCopy, side_error);

    bool ok = false;
    bool restored = false;
    int write_error = 0;
    {
        SignalBlock block;
        auto cut = [&](off_t size) {
            if (InjectFault(FaultOp::Truncate)) {
                errno = EIO;
                return false;
            }
            return ftruncate(fd_, size) == 0;
        };
        ok = lseek(fd_, 0, SEEK_SET) == 0 && WriteAllOrFault(fd_, buffer_.data(), buffer_.size()) && SyncFd(fd_) &&
             cut(new_size) && SyncFd(fd_);
        if (!ok) {
            write_error = errno;
            auto put_back = [&] {
                if (in_memory) return lseek(fd_, 0, SEEK_SET) == 0 && WriteAllOrFault(fd_, old_.data(), old_.size());
                return ftruncate(fd_, 0) == 0 && CopyContents(side_fd, fd_, old_size, true);
            };
            restored = !InjectFault(FaultOp::Restore) && put_back() && ftruncate(fd_, old_size) == 0 && fsync(fd_) == 0;
        }
        if (side_fd >= 0) close(side_fd);
        // Off the cleanup list before a signal can come: when the target is
        // damaged the side copy is all that is left of the old contents, and
        // the signals wait until the program has said so.
        if (!side.empty()) {
            UntrackTemp(side_slot);
            if (ok || restored) unlink(side.c_str());
        }
        if (!ok && !restored) {
            damaged_ = true;
            kept_copy_ = side;
            block.HoldPastScope();
        }
    }
    return ok || Refuse(FileProblem::System, write_error != 0 ? write_error : EIO);
}

} // namespace host

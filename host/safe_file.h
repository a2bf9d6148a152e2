// SPDX-License-Identifier: Apache-2.0
// Replacing a file without ever losing it.
//
// A SafeFile writes the new contents of a target into a temporary file in the
// target's own directory (created exclusively, named ".NAME.XXXXXX.tmp", or
// ".qlXXXXXX.tmp" when the long name would pass the name limit), and Commit
// makes it the target: flush, fsync, close (each result checked), rename over
// the target, fsync of the directory (or, for a batch of targets, once at
// its end: DirectorySyncs). Until then the target is exactly as it
// was; Abandon (or destruction without Commit) removes the temporary file.
// A target that is a symbolic link is replaced where the link points, so the
// link stays a link; the new file keeps the old one's permission bits, and a
// new target gets what a plain create gives (the umask, or the directory's
// default ACL).
//
// The rename is used only where it keeps what the user has: a new file, or a
// regular file of the effective user with one link, without a POSIX ACL or
// a user.* extended attribute (which a new file would not have; the
// security.* labels the system gives every new file do not count). Any
// other target (hard links, another owner, a group the user cannot give a
// new file, no write access to the directory, an ACL) is written in place at
// Commit: its old contents are kept in a side copy ".NAME.XXXXXX.old" where
// the directory allows one (a reflink, or copy_file_range with the holes
// kept), and in memory too when they are at most LARGE_TARGET_SIZE; the
// space is reserved, the new bytes are written over the old ones from the
// start, synced, and the file is cut to the new length and synced again,
// with the handled signals blocked from the first write through the last
// sync. Any failure puts the old contents back. A target over
// LARGE_TARGET_SIZE that begins neither as a table nor as a table text is
// refused before anything else of it is read, and one that size without
// room beside it for the side copy is refused at Commit.
//
// A device, a FIFO or a terminal is written through, opened by the name the
// user gave; a socket is written through a connection to it. The name of an
// open descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is
// written through that descriptor, at its offset and with its append mode,
// whatever it is open on: never replaced. Another process's descriptor
// (/proc/PID/fd/N) is opened by its name, a regular file at its end.
//
// An existing target the user may not write is refused. In a sticky
// world-writable directory (/tmp) a symbolic link is followed only when it
// belongs to the user or to the directory's owner, and an existing FIFO or
// regular file that belongs to neither is refused, whatever the system's
// protected_* settings say. problem() tells why Open or Commit failed.
//
// The temporary file's name is registered with the cleanup actions (with the
// handled signals blocked from its creation on), so that a signal removes it
// where the program installed the handlers (InstallSignalHandlers); SafeFile
// installs none itself.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/cleanup.h"
#include "host/fault.h"

namespace host {

// Why an Open or a Commit failed.
enum class FileProblem {
    None,
    System, // error() holds the system's error number
    // Another user's name in a shared (sticky, world-writable) directory:
    UntrustedFile,
    UntrustedFifo, // a FIFO or a socket
    UntrustedLink, // a symbolic link on the way
    SizeLimit,     // the new contents would pass the file size limit (ulimit -f)
    TooLarge,      // an in-place target over LARGE_TARGET_SIZE that is neither a table nor a text
    NoSideCopy,    // an in-place target over LARGE_TARGET_SIZE without room beside it for its old contents
};

// The directories of a batch of targets, each synced once after the last
// rename into it (SafeFile::SyncDirectoryLater) instead of after every
// rename: each file is still synced before its rename, so a crash before
// Sync leaves every target of the batch the old file or the complete new
// one. The destructor syncs what is left.
class DirectorySyncs {
public:
    DirectorySyncs() = default;
    ~DirectorySyncs() { Sync(); }
    DirectorySyncs(const DirectorySyncs&) = delete;
    DirectorySyncs& operator=(const DirectorySyncs&) = delete;

    // Without the memory to note it, dir is synced at once.
    void Add(const std::string& dir) noexcept;
    // Each directory added since the last Sync, once (the dirsync fault point).
    void Sync();

private:
    std::vector<std::string> dirs_;
};

// The file layer's fault point for readers of input files (fault op read,
// fault.h): true when the read is to fail; "stop:read:n" holds the run there.
// It lives with SafeFile so that it is live wherever the file layer's fault
// injection is, and nowhere else.
bool InputReadFault();

// For a host process that keeps signal handlers of its own which only note a
// signal (an interpreter's): a write of the file layer that a signal cuts
// short (EINTR, or fewer bytes written) and the wait for a lock ask `check`,
// and fail with EINTR when it answers true, so that the caller can act on
// the signal at once instead of when a FIFO's reader or a lock's holder lets
// go. The target is then as a failed Commit leaves it. nullptr (the
// default): such writes and waits go on.
using InterruptCheck = bool (*)();
void SetInterruptCheck(InterruptCheck check);
// The check in force says to stop (false without one).
bool Interrupted();

class SafeFile {
public:
    // The largest in-place target whose old contents are kept in memory.
    static constexpr std::int64_t LARGE_TARGET_SIZE = std::int64_t{64} << 20;

    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Start writing a replacement for path. false: it cannot be written.
    // A lock taken by LockExisting is kept.
    bool Open(const std::string& path);

    // Before Open: open the existing target for reading and take a write
    // lock on it (an OFD lock) that is held until Commit or Abandon, so that
    // another run locking the same name waits; when the name has meanwhile
    // come to name another file, that one is locked instead. A lock held by
    // another process (another run, or any reader's) is waited for 10 s at
    // most, said on standard error after a second. Returns a descriptor for
    // reading the target (the caller's to close), or -1 when it cannot be
    // opened, written or locked (errno EAGAIN: the wait ran out, said;
    // EINTR: the interrupt check stopped the wait, SetInterruptCheck).
    int LockExisting(const std::string& path);
    bool is_open() const { return fd_ >= 0; }

    // Buffered writes; false once any write has failed (sticky).
    bool Write(const void* data, std::size_t n);
    bool WriteByte(uint8_t b) { return Write(&b, 1); }

    // Make the written bytes the target. false on any failure; the target is
    // then as it was (when a temporary file was used) and the temporary file
    // is gone.
    bool Commit();
    // Before Commit, where two files are to be replaced together: the
    // written bytes flushed (and, in a temporary file, synced), so that a
    // failed write shows before either is committed. false on any failure
    // (problem() says why); Commit then fails too. An in-place regular target
    // is written only at Commit.
    bool Flush();

    // Drop what was written; the target stays as it was.
    void Abandon();

    // Each later Commit that renames leaves its directory's sync to `batch`
    // (nullptr, the default: synced right after the rename).
    void SyncDirectoryLater(DirectorySyncs* batch) { later_ = batch; }

    // After a failed Commit in place whose restore failed too: the target is
    // damaged, and kept_copy() names the side copy that holds its old
    // contents (empty: none could be made). The handled signals then stay
    // blocked until ReleaseHeldSignals (cleanup.h), so that the program can
    // say so before a signal ends it.
    bool damaged() const { return damaged_; }
    const std::string& kept_copy() const { return kept_copy_; }

    bool in_place() const { return in_place_; }
    // After a failed Open or Commit: why (and errno as it was then).
    FileProblem problem() const { return problem_; }
    int error() const { return error_; }
    const std::string& temp_path() const { return temp_path_; }
    const std::string& target_path() const { return target_path_; }

private:
    bool FlushBuffer();
    bool FlushBufferWith(const char* data, std::size_t n);
    bool CommitInPlace();
    void Drop(); // Abandon, but any lock is kept
    void ReleaseLock();
    bool OpenDescriptor(const std::string& path, int fd, bool own);
    bool OpenThrough(const std::string& path, const struct stat& given);
    bool OpenRenamed(const std::string& dir, const std::string& base, const struct stat* old);
    bool OpenInPlace(const std::string& dir, const std::string& base, const struct stat& st);
    bool Refuse(FileProblem problem, int error);

    int fd_ = -1;
    int lock_fd_ = -1;     // the open file description that holds the lock
    bool regular_ = false; // in place: a regular file (kept and restored)
    std::string old_;      // in place: the old contents, when they are kept in memory
    std::string side_dir_; // in place: where a side copy may be made
    std::string side_base_;
    std::unique_ptr<FileSizeSignalIgnored> size_guard_; // while a target is written
    bool in_place_ = false;
    bool failed_ = false;
    bool damaged_ = false;  // in place: neither the new nor the old contents
    std::string kept_copy_; // then the side copy with the old ones
    FileProblem problem_ = FileProblem::None;
    int error_ = 0;
    int cleanup_slot_ = -1;
    std::string target_path_; // where the rename goes (the link's target)
    std::string temp_path_;
    std::string buffer_;
    DirectorySyncs* later_ = nullptr;
};

} // namespace host

// Replacing a file without ever losing it.
//
// A SafeFile writes the new contents of a target into a temporary file in the
// target's own directory (created exclusively, named ".NAME.XXXXXX.tmp"),
// and Commit makes it the target: flush, fsync, close (each result checked),
// rename over the target, fsync of the directory. Until then the target is
// exactly as it was; Abandon (or destruction without Commit) removes the
// temporary file. A target that is a symbolic link is replaced where the
// link points, so the link stays a link; the new file keeps the old one's
// permission bits. When no temporary file can be made in the directory (no
// write access there), the target itself is written in place: its bytes are
// held until Commit, so a stop before Commit still leaves it as it was. A
// target that is a device or a FIFO is written through in the same way.
//
// The temporary file's name is also registered with the cleanup actions, so
// that a signal removes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Start writing a replacement for path. false: it cannot be written.
    bool Open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }

    // Buffered writes; false once any write has failed (sticky).
    bool Write(const void* data, std::size_t n);
    bool WriteByte(uint8_t b) { return Write(&b, 1); }

    // Make the written bytes the target. false on any failure; the target is
    // then as it was (when a temporary file was used) and the temporary file
    // is gone.
    bool Commit();

    // Drop what was written; the target stays as it was.
    void Abandon();

    bool in_place() const { return in_place_; }
    const std::string& temp_path() const { return temp_path_; }
    const std::string& target_path() const { return target_path_; }

private:
    bool FlushBuffer();

    int fd_ = -1;
    bool in_place_ = false;
    bool created_in_place_ = false; // in place, and the target did not exist before
    bool failed_ = false;
    int cleanup_slot_ = -1;
    std::string target_path_; // where the rename goes (the link's target)
    std::string temp_path_;
    std::string buffer_;
};

// Fault injection for tests. QL_FAULT is a comma-separated list of items:
//   "op:n"      the n-th such operation of a SafeFile fails;
//   "kill:op:n" the process raises SIGKILL when it reaches the n-th such
//               operation (before doing it); "int:op:n" and "term:op:n"
//               raise SIGINT and SIGTERM there instead (their handlers run
//               the cleanup actions, then the signal ends the process).
// op is one of write (one write(2) of buffered bytes), sync (fsync of the
// file), close, rename (of the temporary file over the target), dirsync
// (fsync of the directory after the rename; its failure is ignored, so it
// serves as the point after the rename). One item per op. When
// QL_FAULT_TRACE names a file, every operation appends its op name and a
// line feed to it, so that a test can count the points of a run. Both are
// read once.
enum class FaultOp { Write, Sync, Close, Rename, DirSync };
bool InjectFault(FaultOp op);
// Replace the plan read from QL_FAULT (tests); counts start again. The trace
// file is not changed.
void SetFaultPlan(const char* plan);

} // namespace platform

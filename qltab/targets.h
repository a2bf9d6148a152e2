// SPDX-License-Identifier: Apache-2.0
// The targets of export and build and the table of merge: what is there
// already, and the bytes written to it safely.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/safe_file.h"
#include "qltab/report.h"

namespace qltab {

// An existing regular file that begins as a table does. Nothing else is
// opened: a FIFO or a pipe (/dev/stdout | cat) would wait for a writer.
bool IsTableFile(const std::string& path);
// Whether an input and a target are one file, by any name; "-" is standard
// input as the input, standard output as the target.
bool SameFile(const std::string& input, const std::string& target);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);

// Why a target could not be written.
std::string WriteProblem(const host::SafeFile& writer);
// The bytes to the target: standard output for "-", else a safe replacement.
// keep_edited: an existing text there that differs from bytes (it may hold
// edits) is kept and named (a loss, status 2), once the target has passed
// the checks of its opening (their refusals name the real reason first).
// The written bytes of an open writer committed to path, or why not said
// (the damage of a failed replacement too).
bool CommitTarget(const std::string& path, host::SafeFile& writer, Report& report);
bool WriteTarget(const std::string& path, const std::string& bytes, Report& report,
                 std::unique_ptr<host::SafeFile> writer = nullptr, bool keep_edited = false);

// A text written into its target as it is made: a regular file (or a new
// name) replaced through a temporary file, with WriteTarget's checks and
// messages, said at Finish in WriteTarget's order. Streams(path): whether a
// target is written so (else the text is made whole first, for
// WriteTarget).
class TargetStream {
public:
    static bool Streams(const std::string& path);

    // Opens the target (a failure is said at Finish). syncs: the batch that
    // syncs the target's directory, nullptr for at once.
    TargetStream(const std::string& path, bool keep_edited, host::DirectorySyncs* syncs);
    ~TargetStream();
    TargetStream(const TargetStream&) = delete;
    TargetStream& operator=(const TargetStream&) = delete;

    void Write(std::string_view chunk);
    // The text is whole: the target replaced, or why not said.
    bool Finish(Report& report);
    // Nothing is written; the target stays as it was.
    void Abandon();

private:
    std::string path_;
    host::SafeFile writer_;
    bool opened_ = false;
    // keep_edited: the text already there, compared with the new one as it goes.
    int old_fd_ = -1;
    std::size_t old_size_ = 0;
    std::size_t written_ = 0;
    bool compare_ = false; // the old text's bytes are compared
    bool differs_ = false;
    std::string old_chunk_;
};

// NAME in the directory DIR, one slash between them ("d/" gives "d/NAME").
std::string InDirectory(const std::string& dir, const std::string& name);
// The file name of input with its extension `from` (any case) replaced by
// `to`, or `to` added: NAME.tab -> NAME.txt, NAME -> NAME.txt.
std::string Renamed(const std::string& input, std::string_view from, std::string_view to);
// The first input that is a target (by any name): its index, the target's.
std::optional<std::pair<std::size_t, std::size_t>> InputThatIsATarget(const std::vector<std::string>& inputs,
                                                                      const std::vector<std::string>& targets);

} // namespace qltab

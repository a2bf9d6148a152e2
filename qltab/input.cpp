// SPDX-License-Identifier: Apache-2.0
#include "qltab/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/safe_file.h"
#include "qltab/tr.h"
#include "table/format.h"

namespace qltab {

namespace {

// What a read that did not end Done says, for a message.
std::string ReadProblem(ReadResult r, int err) {
    // Only a failed read needs err; the other problems return their own text before it is looked
    // at.
    switch (r) {
    case ReadResult::TooLarge:
        return std::string(Tr("larger than the limit of an input")) + ", " + MAX_INPUT_TEXT + " (" +
               Tr("no table or text is that large") + "); " + Tr("not read");
    case ReadResult::NoMemory: return Tr("out of memory");
    case ReadResult::Failed:
    case ReadResult::Done: break;
    }
    return std::string(Tr("cannot read")) + ": " + ErrorText(err);
}

} // namespace

ReadResult ReadBounded(int fd, std::string& out) {
    out.clear();
    struct stat st {};
    // Only a regular file's size says how much there is to read. Pipes and terminals are held to
    // the bound by the check in the loop.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(MAX_INPUT_BYTES)) {
        return ReadResult::TooLarge;
    }
    try {
        // Read straight into the string: no bounce buffer, and the pages
        // zeroed by resize are the ones the reads then write.
        constexpr std::size_t CHUNK = 65536;
        // The extra byte gives the last read, the one that finds the end, room without growing the
        // string. A file of 100 bytes gets 101: one read returns 100, the next asks for 1 and gets
        // 0, and the string is cut to 100.
        if (S_ISREG(st.st_mode) && st.st_size > 0) out.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t used = 0;
        for (;;) {
            // Reached by inputs of no known size, and by a file that grew after fstat.
            if (used == out.size()) out.resize(used + CHUNK);
            const ssize_t n = read(fd, out.data() + used, std::min(out.size() - used, CHUNK));
            if (n < 0) {
                if (errno == EINTR) continue;
                out.resize(used);
                return ReadResult::Failed;
            }
            if (n == 0) {
                out.resize(used);
                return ReadResult::Done;
            }
            // Tested before used moves, so exactly MAX_INPUT_BYTES is accepted and one byte more
            // is not. The swap gives the memory back, which clear would not have to do.
            if (used + static_cast<std::size_t>(n) > MAX_INPUT_BYTES) {
                std::string().swap(out);
                return ReadResult::TooLarge;
            }
            used += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        std::string().swap(out);
        return ReadResult::NoMemory;
    }
}

std::string Shown(const std::string& path) {
    return path == "-" ? Tr("(standard input)") : path;
}

bool ReadDescriptor(int fd, const std::string& name, std::string& out, Report& report) {
    const ReadResult r = ReadBounded(fd, out);
    if (r == ReadResult::Done) return true;
    // Nothing may come between ReadBounded and this use of errno, or the reason for a failed read
    // could be lost.
    report.Fail(name, ReadProblem(r, errno));
    return false;
}

bool ReadInput(const std::string& path, std::string& out, Report& report) {
    out.clear();
    if (path == "-") return ReadDescriptor(0, Shown(path), out, report);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report.Fail(path, std::string(Tr("cannot open")) + ": " + ErrorText(errno));
        return false;
    }
    struct stat st {};
    bool ok = false;
    // Opening a directory for reading succeeds, so it has to be told apart here to get a message
    // of its own.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        report.Fail(path, Tr("is a directory"));
    } else if (host::InputReadFault()) {
        report.Fail(path, std::string(Tr("cannot read")) + ": " + ErrorText(EIO));
    } else {
        ok = ReadDescriptor(fd, path, out, report);
    }
    close(fd);
    return ok;
}

bool IsTableBytes(std::string_view bytes) {
    // The size is compared first, so memcmp does not run past the end of a short or empty input.
    return bytes.size() >= table::TableMagic.size() &&
           std::memcmp(bytes.data(), table::TableMagic.data(), table::TableMagic.size()) == 0;
}

} // namespace qltab

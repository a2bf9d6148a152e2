// SPDX-License-Identifier: Apache-2.0
// The program: its command line parsed, the command run.
#include "qltab/qltab.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "host/reserve.h"
#include "qltab/commands.h"
#include "qltab/options.h"
#include "qltab/tr.h"

namespace qltab {

int Main(int argc, char** argv) {
    int status = EXIT_FAILED;
    try {
        Options o;
        const std::optional<int> ended = ParseOptions(argc, argv, o);
        status = ended                   ? *ended
                 : o.command == "export" ? Export(o)
                 : o.command == "build"  ? Build(o)
                 : o.command == "merge"  ? Merge(o)
                 : o.command == "check"  ? Check(o)
                 : o.command == "info"   ? Info(o)
                 : o.command == "diff"   ? Diff(o)
                 : o.command == "import" ? Import(o)
                                         : Lookup(o);
    } catch (const std::bad_alloc&) {
        // The files being written are gone with the unwinding (their
        // temporary files removed); what held the memory is freed.
        host::ReleaseMemoryReserve();
        std::fprintf(stderr, "qltab: %s\n", Tr("out of memory"));
        return EXIT_FAILED;
    }
    // What went to standard output reached it, or the run fails (diff: trouble); once named.
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed) return status;
    const int err = errno;
    const int trouble = argc > 1 && std::string_view(argv[1]) == "diff" ? EXIT_PARTIAL : EXIT_FAILED;
    if (status == trouble) return status; // the command said so itself
    Print(stderr, "qltab: %s: %s: %s\n", Tr("standard output"), Tr("cannot write"), ErrorText(err));
    return trouble;
}

} // namespace qltab

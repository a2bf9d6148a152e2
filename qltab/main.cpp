// SPDX-License-Identifier: Apache-2.0
// The table tool.
#include <fcntl.h>
#include <unistd.h>

#include "host/cleanup.h"
#include "host/reserve.h"
#include "qltab/qltab.h"

int main(int argc, char** argv) {
    // No file opened later may take a closed standard descriptor's number.
    // A closed output is held by /dev/null open for reading only, so that a
    // text written there fails and is reported (never lost as a success).
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int null = open("/dev/null", O_RDONLY);
            if (null < 0) return 1;
            if (null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
    host::InstallSignalHandlersWithFirstCleanup(); // a signal removes the temporary files, from the first one made
    if (!host::KeepMemoryReserve()) {              // out of memory is a message, not an abort
        static const char message[] = "qltab: out of memory\n";
        const ssize_t shown = write(2, message, sizeof message - 1);
        (void)shown; // nothing more to do where even that fails
        return 1;
    }
    // The locale and the catalogues are set up by the first message shown.
    return qltab::Main(argc, argv);
}

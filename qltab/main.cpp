// SPDX-License-Identifier: Apache-2.0
// The table tool.
#include <fcntl.h>
#include <unistd.h>

#include "machine/cleanup.h"
#include "machine/reserve.h"
#include "qltab/qltab.h"

int main(int argc, char** argv) {
    // No file opened later may take a closed standard descriptor's number.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null < 0) return 1;
            if (null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
    platform::InstallSignalHandlers(); // a signal removes the temporary files
    platform::KeepMemoryReserve();     // out of memory is a message, not an abort
    // The locale and the catalogues are set up by the first message shown.
    return qltab::Main(argc, argv);
}

// The table converter.
#include <fcntl.h>
#include <unistd.h>

#include "lexvan/lexvan.h"

int main(int argc, char** argv) {
    // A closed standard descriptor gets /dev/null, so that no file opened later
    // (a table, its temporary file) takes its number and receives the messages.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) == -1) return 1;
    }
    return lexvan::Run(argc, argv);
}

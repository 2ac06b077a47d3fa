#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quenlith::platform {

void KeepStandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one.
        const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (opened > 2) close(opened);   // should not happen: `fd` was free
        if (opened == fd) fcntl(fd, F_SETFD, 0);   // inherited by helpers as a standard stream is
    }
}

}  // namespace quenlith::platform

#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace quenlith::platform {

Result<std::string> RandomBytes(std::size_t size) {
    std::string out(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = getrandom(out.data() + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(std::string("getrandom failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace quenlith::platform

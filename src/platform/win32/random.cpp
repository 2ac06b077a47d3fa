#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

namespace quenlith::platform {

Result<std::string> RandomBytes(std::size_t size) {
    std::string out(size, '\0');
    NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(size),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "BCryptGenRandom failed: NTSTATUS 0x%08lX",
                      static_cast<unsigned long>(status));
        return Fail(text);
    }
    return out;
}

}  // namespace quenlith::platform

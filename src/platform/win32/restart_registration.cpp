#include "platform/restart_registration.h"

#include <windows.h>

namespace quenlith::platform {

void RegisterForRestart() {
    RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
}

}  // namespace quenlith::platform

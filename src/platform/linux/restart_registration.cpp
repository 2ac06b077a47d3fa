#include "platform/restart_registration.h"

namespace quenlith::platform {

// Package managers on Linux replace files under a running program.
void RegisterForRestart() {}

}  // namespace quenlith::platform

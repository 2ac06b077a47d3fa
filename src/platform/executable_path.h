// Where the running executable lives.
#pragma once

#include <string>

#include "base/result.h"

namespace quenlith::platform {

// The folder holding the running executable, in the system's own spelling
// (backslashes on Windows). Fails with the system's message and
// " (os error <code>)" when the system cannot tell.
Result<std::string> ExecutableFolder();

}  // namespace quenlith::platform

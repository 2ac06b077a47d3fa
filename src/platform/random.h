// Random bytes from the operating system's generator.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace quenlith::platform {

// Fills `size` bytes from the system random generator (getrandom / BCryptGenRandom).
Result<std::string> RandomBytes(std::size_t size);

}  // namespace quenlith::platform

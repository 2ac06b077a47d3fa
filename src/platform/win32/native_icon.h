// A native icon made from RGBA pixels (rows top to bottom), as the window
// shell gives its windows the compiled-in default icon: the program loads
// none of its own icon resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace quenlith::platform::win32 {

// A 32-bit icon with the colours reordered to blue, green, red, alpha; null
// when the pixels do not fill width x height or the system refuses. The
// caller destroys it (DestroyIcon).
HICON IconFromRgba(std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace quenlith::platform::win32

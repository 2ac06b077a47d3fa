// The text of a Windows error code, as every failure of the Win32 layer
// reports it: "<system message> (os error <code>)".
#pragma once

#include <cstdint>
#include <string>

namespace quenlith::platform::win32 {

std::string OsErrorText(std::uint32_t code);

// The text of GetLastError(), read at once.
std::string LastOsErrorText();

}  // namespace quenlith::platform::win32

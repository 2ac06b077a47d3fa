// One argument of a Windows command line, quoted so that the program's
// CommandLineToArgvW-style parser gives back exactly the original text.
#pragma once

#include <string>
#include <string_view>

namespace quenlith::platform::windows {

// Always enclosed in double quotes; an embedded quote and the backslashes
// just before it are escaped, and trailing backslashes are doubled so the
// closing quote stays a quote.
std::string QuoteWindowsArgument(std::string_view argument);

}  // namespace quenlith::platform::windows

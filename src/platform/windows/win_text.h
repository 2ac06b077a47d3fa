// UTF-8 <-> UTF-16 for the texts handed to the Windows shell. Kept portable
// so the launch records can be built and tested on every target.
#pragma once

#include <string>
#include <string_view>

namespace quenlith::platform::windows {

// Ill-formed input becomes U+FFFD; Windows would refuse it anyway.
std::u16string WidenUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string NarrowUtf16(std::u16string_view text);

}  // namespace quenlith::platform::windows

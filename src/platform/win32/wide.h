// Text at the Win32 boundary: UTF-8 inside the program, UTF-16 for the API.
#pragma once

#include <string>
#include <string_view>

#include "platform/windows/win_text.h"

namespace quenlith::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::wstring Wide(std::string_view utf8) { return Wide(windows::WidenUtf8(utf8)); }
inline std::u16string Utf16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }
inline std::string Narrow(std::wstring_view text) { return windows::NarrowUtf16(Utf16(text)); }

}  // namespace quenlith::platform::win32

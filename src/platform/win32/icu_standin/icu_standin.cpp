// Windows stand-ins for what the URL code takes from ICU: UTS #46 ToASCII
// through IdnToAscii, identifier properties and case folding through the NLS
// character functions. Differences from ICU: IdnToAscii always verifies DNS
// lengths and follows the Unicode version of the running Windows.
#include <windows.h>

#include <string>

#include "unicode/uchar.h"
#include "url/idna.h"

namespace {

std::u16string Utf16Of(UChar32 c) {
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    const auto v = static_cast<std::uint32_t>(c) - 0x10000;
    return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

bool TypeOf(UChar32 c, DWORD info, WORD& type) {
    const std::u16string s = Utf16Of(c);
    WORD types[2] = {};
    if (!GetStringTypeW(info, reinterpret_cast<LPCWCH>(s.data()), static_cast<int>(s.size()), types)) return false;
    type = types[0];
    return true;
}

}  // namespace

UBool u_hasBinaryProperty(UChar32 c, UProperty which) {
    if (c < 0 || c > 0x10FFFF) return 0;
    if (c < 0x80) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (which == UCHAR_ID_START) return letter;
        return letter || (c >= '0' && c <= '9') || c == '_';
    }
    WORD ctype1 = 0, ctype3 = 0;
    if (!TypeOf(c, CT_CTYPE1, ctype1)) return 0;
    const bool alpha = ctype1 & C1_ALPHA;
    if (which == UCHAR_ID_START) return alpha;
    TypeOf(c, CT_CTYPE3, ctype3);
    return alpha || (ctype1 & C1_DIGIT) || (ctype3 & (C3_NONSPACING | C3_DIACRITIC | C3_VOWELMARK));
}

UChar32 u_foldCase(UChar32 c, std::uint32_t) {
    if (c < 0 || c > 0x10FFFF) return c;
    const std::u16string s = Utf16Of(c);
    wchar_t out[4] = {};
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, reinterpret_cast<LPCWSTR>(s.data()),
                                static_cast<int>(s.size()), out, 4, nullptr, nullptr, 0);
    if (n == 1) return out[0];
    if (n == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF) return 0x10000 + ((out[0] - 0xD800) << 10) + (out[1] - 0xDC00);
    return c;
}

namespace quenlith::url {

Result<void> Uts46ToAscii(std::string_view domain, bool be_strict, std::string& out) {
    if (domain.empty()) return Ok();
    // Flags 0: ill-formed UTF-8 becomes U+FFFD, which UTS #46 then refuses.
    std::wstring in(domain.size(), L'\0');
    in.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, domain.data(), static_cast<int>(domain.size()),
                                                            in.data(), static_cast<int>(in.size()))));
    const DWORD flags = be_strict ? IDN_USE_STD3_ASCII_RULES : 0;
    wchar_t buffer[512];
    const int n = IdnToAscii(flags, in.data(), static_cast<int>(in.size()), buffer,
                             static_cast<int>(std::size(buffer)));
    if (n <= 0) return Fail("domain to ASCII failed (os error " + std::to_string(GetLastError()) + ")");
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(buffer[i]));
    return Ok();
}

}  // namespace quenlith::url

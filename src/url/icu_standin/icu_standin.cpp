// Windows stand-ins for what the URL code takes from ICU: UTS #46 ToASCII,
// the identifier properties and simple case folding.
//
// Windows 10 1903 and later carry ICU as icu.dll. When it loads it answers,
// opened with the options the Linux build gives ICU, so the two builds agree
// up to the Unicode version each system carries. Without it (older Windows,
// Wine) the answers are put together from NLS:
// - ToASCII: IdnToAscii processes transitionally (ß becomes "ss"), drops the
//   joiners, refuses empty and long labels and checks neither joiners nor
//   bidi, so it is not used. IdnToNameprepUnicode maps one code point at a
//   time; the deviation characters, labels, Punycode and the hyphen, joiner,
//   bidi and length rules are done here.
// - NLS types UTF-16 units, so code points above U+FFFF have no character
//   types: their identifier properties are missing and their bidi classes and
//   marks approximated (tests/unit/url lists what that changes).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "joining_types.h"
#include "unicode/uchar.h"
#include "url/idna.h"

namespace quenlith::icu_standin {
namespace {

// icu.dll, declared here as uidna.h and uchar.h have it.
using UErrorCode = int;
constexpr UErrorCode kBufferOverflowError = 15;
struct UIDNA;
struct UIDNAInfo {
    std::int16_t size;
    std::int8_t is_transitional_different;
    std::int8_t reserved_b3;
    std::uint32_t errors;
    std::int32_t reserved_i2;
    std::int32_t reserved_i3;
};
// uidna.h's option bits, and the errors that belong to the checks URLs leave
// off (empty label, label or name too long, the three hyphen rules).
constexpr std::uint32_t kUseStd3Rules = 0x2, kCheckBidi = 0x4, kCheckContextJ = 0x8,
                        kNontransitionalToAscii = 0x10, kNontransitionalToUnicode = 0x20;
constexpr std::uint32_t kErrorsOffForUrls = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;

struct SystemIcu {
    UBool (*has_binary_property)(UChar32, UProperty) = nullptr;
    UChar32 (*fold_case)(UChar32, std::uint32_t) = nullptr;
    UIDNA* (*open_uts46)(std::uint32_t, UErrorCode*) = nullptr;
    std::int32_t (*name_to_ascii)(const UIDNA*, const char16_t*, std::int32_t, char16_t*, std::int32_t, UIDNAInfo*,
                                  UErrorCode*) = nullptr;
    const UIDNA* lenient = nullptr;
    const UIDNA* strict = nullptr;
};

template <typename F>
bool Resolve(HMODULE module, const char* name, F& f) {
    const FARPROC address = GetProcAddress(module, name);
    f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}

// The system's ICU, or nullptr. Loaded once and kept for the process; the
// UTS #46 objects are immutable and shared between threads.
const SystemIcu* System() {
    static const SystemIcu* const icu = []() -> const SystemIcu* {
        const HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return nullptr;
        static SystemIcu found;
        const bool resolved = Resolve(module, "u_hasBinaryProperty", found.has_binary_property) &&
                              Resolve(module, "u_foldCase", found.fold_case) &&
                              Resolve(module, "uidna_openUTS46", found.open_uts46) &&
                              Resolve(module, "uidna_nameToASCII", found.name_to_ascii);
        if (!resolved) {
            FreeLibrary(module);
            return nullptr;
        }
        const std::uint32_t options = kCheckBidi | kCheckContextJ | kNontransitionalToAscii | kNontransitionalToUnicode;
        UErrorCode lenient = 0, strict = 0;
        found.lenient = found.open_uts46(options, &lenient);
        found.strict = found.open_uts46(options | kUseStd3Rules, &strict);
        const bool opened = lenient <= 0 && strict <= 0 && found.lenient != nullptr && found.strict != nullptr;
        return opened ? &found : nullptr;
    }();
    return icu;
}

Result<void> SystemToAscii(const SystemIcu& icu, std::u16string_view domain, bool be_strict, std::string& out) {
    std::u16string dest(std::max<std::size_t>(domain.size() * 4, 64), u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info{};
        info.size = sizeof(UIDNAInfo);
        UErrorCode status = 0;
        const std::int32_t length = icu.name_to_ascii(be_strict ? icu.strict : icu.lenient, domain.data(),
                                                      static_cast<std::int32_t>(domain.size()), dest.data(),
                                                      static_cast<std::int32_t>(dest.size()), &info, &status);
        if (status == kBufferOverflowError && attempt == 0) {
            dest.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (status > 0) return Fail("IDNA processing failed");
        const std::uint32_t errors = be_strict ? info.errors : info.errors & ~kErrorsOffForUrls;
        dest.resize(static_cast<std::size_t>(length));
        const bool ascii = std::all_of(dest.begin(), dest.end(), [](char16_t c) { return c < 0x80; });
        if (errors != 0 || !ascii) return Fail("domain is not a valid international domain name");
        out.append(dest.begin(), dest.end());
        return Ok();
    }
    return Fail("IDNA processing failed");
}

std::u32string CodePoints(std::wstring_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t unit = s[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (s[++i] - 0xDC00));
        } else {
            out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
    }
    return out;
}

void AppendUtf16(char32_t c, std::wstring& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<wchar_t>(c));
    } else {
        out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

std::wstring Utf16(std::u32string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (char32_t c : s) AppendUtf16(c, out);
    return out;
}

bool Normalize(NORM_FORM form, std::u32string& s) {
    if (s.empty()) return true;
    const std::wstring in = Utf16(s);
    std::wstring out(in.size() * 2 + 8, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int n =
            NormalizeString(form, in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
        if (n > 0) {
            out.resize(static_cast<std::size_t>(n));
            s = CodePoints(out);
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
        out.resize(out.size() * 2);
    }
    return false;
}

struct CharTypes {
    WORD ctype1 = 0, ctype2 = 0, ctype3 = 0;
};

// Only for the BMP: NLS types surrogates as surrogates.
CharTypes TypesOf(char32_t c) {
    const wchar_t unit = static_cast<wchar_t>(c);
    CharTypes t;
    GetStringTypeW(CT_CTYPE1, &unit, 1, &t.ctype1);
    GetStringTypeW(CT_CTYPE2, &unit, 1, &t.ctype2);
    GetStringTypeW(CT_CTYPE3, &unit, 1, &t.ctype3);
    return t;
}

// Whether canonical ordering puts `c` behind `mark`, that is whether c's
// combining class is above mark's. NLS has no combining classes; this reads
// them off its normalization, for every plane.
bool SortsBehind(char32_t c, char32_t mark) {
    std::u32string pair = {c, mark};
    return Normalize(NormalizationD, pair) && !pair.empty() && pair.front() == mark;
}

// Canonical_Combining_Class 9: behind U+3099 (class 8), not behind U+05B0 (class 10).
bool IsVirama(char32_t c) { return SortsBehind(c, 0x3099) && !SortsBehind(c, 0x05B0); }

// A combining class above 1 (behind U+0334, class 1; class 1 holds only
// overlay marks).
bool HasCombiningClass(char32_t c) { return SortsBehind(c, 0x0334); }

// General_Category M. NLS misses the spacing marks without a combining class
// and cannot see above the BMP; the combining class finds some of them.
bool IsMark(char32_t c) {
    if (c < 0x300) return false;
    if (c < 0x10000 && (TypesOf(c).ctype3 & (C3_NONSPACING | C3_VOWELMARK))) return true;
    return HasCombiningClass(c);
}

char JoiningType(char32_t c) {
    const auto* end = std::end(kJoiningTypes);
    const auto* at = std::upper_bound(std::begin(kJoiningTypes), end, c,
                                      [](char32_t v, const JoiningRange& r) { return v < r.first; });
    if (at != std::begin(kJoiningTypes) && c <= (at - 1)->last) return (at - 1)->type;
    // Transparent: the nonspacing marks.
    if (c >= 0x300 && c != 0x200C && c != 0x200D) {
        const bool nonspacing = c >= 0x10000 ? HasCombiningClass(c) : (TypesOf(c).ctype3 & C3_NONSPACING) != 0;
        if (nonspacing) return 'T';
    }
    return 'U';
}

// Bidi classes as the bidi rule uses them: kR stands for R and AL, kNeutral
// for ES, CS, ET, ON and BN (allowed inside either kind of label, never at an
// end), kOther for the classes no label may hold.
enum class Bidi { kL, kR, kEN, kAN, kNSM, kNeutral, kOther };

// Above the BMP: the right-to-left blocks are R, their marks with a
// combining class NSM, everything else L.
Bidi SupplementaryBidi(char32_t c) {
    const bool rtl = (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
    if (HasCombiningClass(c)) return Bidi::kNSM;
    return rtl ? Bidi::kR : Bidi::kL;
}

Bidi BidiOf(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Bidi::kL;
        if (c >= '0' && c <= '9') return Bidi::kEN;
        return c <= 0x20 ? Bidi::kOther : Bidi::kNeutral;
    }
    if (c >= 0x10000) return SupplementaryBidi(c);
    const CharTypes t = TypesOf(c);
    // NLS gives nonspacing marks the class of other neutrals.
    if ((t.ctype3 & C3_NONSPACING) && (t.ctype2 == C2_OTHERNEUTRAL || t.ctype2 == C2_NOTAPPLICABLE)) return Bidi::kNSM;
    switch (t.ctype2) {
        case C2_LEFTTORIGHT: return Bidi::kL;
        case C2_RIGHTTOLEFT: return Bidi::kR;
        case C2_EUROPENUMBER: return Bidi::kEN;
        case C2_ARABICNUMBER: return Bidi::kAN;
        case C2_EUROPESEPARATOR:
        case C2_EUROPETERMINATOR:
        case C2_COMMONSEPARATOR:
        case C2_OTHERNEUTRAL:
        case C2_NOTAPPLICABLE: return Bidi::kNeutral;  // BN: NLS gives it no class
        default: return Bidi::kOther;                  // B, S, WS
    }
}

constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;

bool IsDeviation(char32_t c) { return c == 0xDF || c == 0x3C2 || c == kZwnj || c == kZwj; }

// The system's nameprep of `text`; false when it refuses it.
bool Nameprep(const std::wstring& text, std::wstring& out) {
    wchar_t buffer[64];  // the longest mapping of one code point is 18 code points
    const int n = IdnToNameprepUnicode(0, text.data(), static_cast<int>(text.size()), buffer,
                                       static_cast<int>(std::size(buffer)));
    if (n <= 0) return false;
    out.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// Appends the UTS #46 mapping of `c` (nontransitional); false when c is
// disallowed. ASCII is only lower-cased: what the host may hold is checked
// after.
bool AppendMapping(char32_t c, std::u32string& out) {
    if (c < 0x80) {
        out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
        return true;
    }
    // IDNA2003 maps ß and ς and drops the joiners; here they are valid.
    if (IsDeviation(c)) {
        out.push_back(c);
        return true;
    }
    // The other full stops: the system refuses a separator alone (empty labels).
    if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
        out.push_back('.');
        return true;
    }
    std::wstring in;
    AppendUtf16(c, in);
    std::wstring mapped;
    if (!Nameprep(in, mapped)) {
        // A code point that maps to nothing leaves an empty label, which the
        // system refuses: ask again with a letter behind it.
        in.push_back(L'a');
        if (!Nameprep(in, mapped) || mapped.empty() || mapped.back() != L'a') return false;
        mapped.pop_back();
    }
    for (char32_t m : CodePoints(mapped)) out.push_back(m >= 'A' && m <= 'Z' ? m + 0x20 : m);
    return true;
}

bool IsValid(char32_t c) {
    if (c < 0x80 || IsDeviation(c)) return true;
    std::u32string mapped;
    return AppendMapping(c, mapped) && mapped.size() == 1 && mapped[0] == c;
}

// Punycode (RFC 3492).
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                        kInitialN = 0x80;

std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t Threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
}

bool PunycodeEncode(std::u32string_view in, std::string& out) {
    std::uint32_t handled = 0;
    for (char32_t c : in) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++handled;
        }
    }
    const std::uint32_t basic = handled;
    if (basic > 0) out.push_back('-');
    std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    const auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    while (handled < in.size()) {
        char32_t m = 0x10FFFF;
        for (char32_t c : in) {
            if (c >= n && c < m) m = c;
        }
        if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return false;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : in) {
            if (c < n && ++delta == 0) return false;
            if (c != n) continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                const std::uint32_t t = Threshold(k, bias);
                if (q < t) break;
                out.push_back(digit(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            out.push_back(digit(q));
            bias = Adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return true;
}

bool PunycodeDecode(std::u32string_view in, std::u32string& out) {
    const std::size_t delimiter = in.rfind(U'-');
    std::size_t at = 0;
    if (delimiter != std::u32string_view::npos && delimiter > 0) {
        out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(delimiter));
        at = delimiter + 1;
    }
    std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (at < in.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (at >= in.size()) return false;
            const char32_t c = in[at++];
            std::uint32_t d;
            if (c >= 'a' && c <= 'z') d = c - 'a';
            else if (c >= 'A' && c <= 'Z') d = c - 'A';
            else if (c >= '0' && c <= '9') d = c - '0' + 26;
            else return false;
            if (d > (UINT32_MAX - i) / w) return false;
            i += d * w;
            const std::uint32_t t = Threshold(k, bias);
            if (d < t) break;
            if (w > UINT32_MAX / (kBase - t)) return false;
            w *= kBase - t;
        }
        const auto length = static_cast<std::uint32_t>(out.size() + 1);
        bias = Adapt(i - old_i, length, old_i == 0);
        if (i / length > 0x10FFFF - n) return false;
        n += i / length;
        i %= length;
        // Basic code points are written as themselves, never encoded.
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        out.insert(out.begin() + i, n);
        ++i;
    }
    return true;
}

bool StartsWithAce(std::u32string_view label) {
    return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
}

bool IsAscii(std::u32string_view label) {
    return std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
}

bool IsLdh(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// RFC 5892 appendix A.1 and A.2.
bool SatisfiesJoinerRule(std::u32string_view label) {
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != kZwnj && label[i] != kZwj) continue;
        if (i > 0 && IsVirama(label[i - 1])) continue;
        if (label[i] == kZwj) return false;
        // (L|D) T* ZWNJ T* (R|D)
        std::size_t before = i;
        char type = 'T';
        while (before > 0 && (type = JoiningType(label[--before])) == 'T') {
        }
        if (type != 'L' && type != 'D') return false;
        std::size_t after = i + 1;
        type = 'T';
        while (after < label.size() && (type = JoiningType(label[after])) == 'T') ++after;
        if (after == label.size() || (type != 'R' && type != 'D')) return false;
    }
    return true;
}

// RFC 5893 section 2, for a label of a domain that holds right-to-left text.
bool SatisfiesBidiRule(std::u32string_view label) {
    if (label.empty()) return true;
    const Bidi first = BidiOf(label[0]);
    if (first != Bidi::kL && first != Bidi::kR) return false;
    const bool rtl = first == Bidi::kR;
    bool has_en = false, has_an = false;
    Bidi last = first;
    for (char32_t c : label) {
        const Bidi b = BidiOf(c);
        if (b == Bidi::kOther || b == (rtl ? Bidi::kL : Bidi::kR) || (!rtl && b == Bidi::kAN)) return false;
        has_en |= b == Bidi::kEN;
        has_an |= b == Bidi::kAN;
        if (b != Bidi::kNSM) last = b;
    }
    if (rtl) return (last == Bidi::kR || last == Bidi::kEN || last == Bidi::kAN) && !(has_en && has_an);
    return last == Bidi::kL || last == Bidi::kEN;
}

bool IsRtlLabel(std::u32string_view label) {
    return std::any_of(label.begin(), label.end(), [](char32_t c) {
        if (c < 0x80) return false;
        const Bidi b = BidiOf(c);
        return b == Bidi::kR || b == Bidi::kAN;
    });
}

// The validity criteria for one label (Unicode form); `decoded` when it came
// from Punycode and so was never mapped.
bool IsValidLabel(std::u32string_view label, bool decoded, bool be_strict) {
    if (label.empty()) return true;
    if (decoded) {
        std::u32string nfc(label);
        if (!Normalize(NormalizationC, nfc) || nfc != label) return false;
        if (!be_strict && StartsWithAce(label)) return false;
    }
    if (be_strict) {
        if (label.front() == '-' || label.back() == '-') return false;
        if (label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
        // What the STD3 rules refuse, also inside compositions (≠ is = and U+0338).
        std::u32string nfd(label);
        if (!Normalize(NormalizationD, nfd)) return false;
        for (char32_t c : nfd) {
            if (c < 0x80 && !IsLdh(c)) return false;
        }
    }
    return !IsMark(label.front()) && std::all_of(label.begin(), label.end(), IsValid) && SatisfiesJoinerRule(label);
}

Result<void> NlsToAscii(std::wstring_view domain, bool be_strict, std::string& out) {
    const Failure invalid = Fail("domain is not a valid international domain name");
    std::u32string mapped;
    for (char32_t c : CodePoints(domain)) {
        if (!AppendMapping(c, mapped)) return invalid;
    }
    if (!Normalize(NormalizationC, mapped)) return invalid;

    std::vector<std::u32string> labels;
    bool has_rtl = false;
    for (std::size_t start = 0;;) {
        const std::size_t dot = mapped.find(U'.', start);
        std::u32string label = mapped.substr(start, dot == std::u32string::npos ? dot : dot - start);
        bool decoded = false;
        if (StartsWithAce(label)) {
            std::u32string unicode;
            if (!IsAscii(label) || !PunycodeDecode(std::u32string_view(label).substr(4), unicode)) return invalid;
            if (unicode.empty() || IsAscii(unicode)) return invalid;
            label = std::move(unicode);
            decoded = true;
        }
        if (!IsValidLabel(label, decoded, be_strict)) return invalid;
        has_rtl = has_rtl || IsRtlLabel(label);
        labels.push_back(std::move(label));
        if (dot == std::u32string::npos) break;
        start = dot + 1;
    }
    if (has_rtl && !std::all_of(labels.begin(), labels.end(), SatisfiesBidiRule)) return invalid;

    std::string ascii;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) ascii.push_back('.');
        const std::size_t label_begin = ascii.size();
        if (IsAscii(labels[i])) {
            ascii.append(labels[i].begin(), labels[i].end());
        } else {
            ascii += "xn--";
            if (!PunycodeEncode(labels[i], ascii)) return invalid;
        }
        // The root label, empty and last, is not counted.
        const std::size_t length = ascii.size() - label_begin;
        if (be_strict && (length > 63 || (length == 0 && i + 1 < labels.size()))) return invalid;
    }
    const std::size_t length = ascii.size() - (ascii.ends_with('.') ? 1 : 0);
    if (be_strict && (length == 0 || length > 253)) return invalid;
    out += ascii;
    return Ok();
}

// Other_ID_Start: in ID_Start whatever their category.
constexpr char32_t kOtherIdStart[] = {0x1885, 0x1886, 0x2118, 0x212E, 0x309B, 0x309C};
// Connector punctuation and Other_ID_Continue.
constexpr char32_t kOtherIdContinue[] = {0x00B7, 0x0387, 0x1369, 0x136A, 0x136B, 0x136C, 0x136D, 0x136E,
                                         0x136F, 0x1370, 0x1371, 0x19DA, 0x203F, 0x2040, 0x2054, 0xFE33,
                                         0xFE34, 0xFE4D, 0xFE4E, 0xFE4F, 0xFF3F};

bool Contains(const auto& list, char32_t c) {
    return std::find(std::begin(list), std::end(list), c) != std::end(list);
}

bool NlsIdStart(char32_t c) {
    if (Contains(kOtherIdStart, c)) return true;
    if (c == 0x2E2F) return false;  // VERTICAL TILDE: a letter, but pattern syntax
    return (TypesOf(c).ctype1 & C1_ALPHA) != 0;
}

bool NlsIdContinue(char32_t c) {
    if (NlsIdStart(c) || Contains(kOtherIdContinue, c)) return true;
    const CharTypes t = TypesOf(c);
    if (t.ctype3 & C3_SYMBOL) return false;  // NLS types modifier and maths symbols as diacritics
    if (t.ctype1 & C1_DIGIT) return !(t.ctype1 & C1_PUNCT);  // not the superscripts
    return (t.ctype3 & (C3_NONSPACING | C3_VOWELMARK)) || HasCombiningClass(c);
}

char32_t MapCase(DWORD flag, char32_t c) {
    std::wstring in;
    AppendUtf16(c, in);
    wchar_t out[4] = {};
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flag, in.data(), static_cast<int>(in.size()), out,
                                static_cast<int>(std::size(out)), nullptr, nullptr, 0);
    const std::u32string mapped = CodePoints(std::wstring_view(out, n > 0 ? static_cast<std::size_t>(n) : 0));
    return mapped.size() == 1 ? mapped[0] : c;
}

// Where simple case folding is not the lower case (variant forms, title case,
// ι), and the capitals NLS leaves alone when lower-casing.
constexpr std::pair<char32_t, char32_t> kFoldsBesideLowerCase[] = {
    {0x00B5, 0x03BC}, {0x017F, 0x0073}, {0x01C5, 0x01C6}, {0x01C8, 0x01C9}, {0x01CB, 0x01CC}, {0x01F2, 0x01F3},
    {0x0345, 0x03B9}, {0x03C2, 0x03C3}, {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0},
    {0x03F0, 0x03BA}, {0x03F1, 0x03C1}, {0x03F4, 0x03B8}, {0x03F5, 0x03B5}, {0x1C80, 0x0432}, {0x1C81, 0x0434},
    {0x1C82, 0x043E}, {0x1C83, 0x0441}, {0x1C84, 0x0442}, {0x1C85, 0x0442}, {0x1C86, 0x044A}, {0x1C87, 0x0463},
    {0x1C88, 0xA64B}, {0x1E9B, 0x1E61}, {0x1E9E, 0x00DF}, {0x1FBE, 0x03B9}, {0x2126, 0x03C9}, {0x212A, 0x006B},
    {0x212B, 0x00E5},
};

char32_t NlsFoldCase(char32_t c) {
    for (const auto& [from, to] : kFoldsBesideLowerCase) {
        if (c == from) return to;
    }
    // Cherokee's small letters came after its capitals, and fold to them.
    if ((c >= 0x13F8 && c <= 0x13FD) || (c >= 0xAB70 && c <= 0xABBF)) return MapCase(LCMAP_UPPERCASE, c);
    if (c >= 0x13A0 && c <= 0x13F5) return c;
    return MapCase(LCMAP_LOWERCASE, c);
}

}  // namespace
}  // namespace quenlith::icu_standin

using quenlith::icu_standin::System;

UBool u_hasBinaryProperty(UChar32 c, UProperty which) {
    if (c < 0 || c > 0x10FFFF) return 0;
    if (const auto* icu = System()) return icu->has_binary_property(c, which);
    if (c < 0x80) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (which == UCHAR_ID_START) return letter;
        return letter || (c >= '0' && c <= '9') || c == '_';
    }
    if (c >= 0x10000) return 0;
    return which == UCHAR_ID_START ? quenlith::icu_standin::NlsIdStart(static_cast<char32_t>(c))
                                   : quenlith::icu_standin::NlsIdContinue(static_cast<char32_t>(c));
}

UChar32 u_foldCase(UChar32 c, std::uint32_t options) {
    if (c < 0 || c > 0x10FFFF) return c;
    if (const auto* icu = System()) return icu->fold_case(c, options);
    return static_cast<UChar32>(quenlith::icu_standin::NlsFoldCase(static_cast<char32_t>(c)));
}

namespace quenlith::url {

Result<void> Uts46ToAscii(std::string_view domain, bool be_strict, std::string& out) {
    if (domain.empty()) return Ok();
    // Flags 0: ill-formed UTF-8 becomes U+FFFD, which UTS #46 then refuses.
    std::wstring wide(domain.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, domain.data(), static_cast<int>(domain.size()), wide.data(), static_cast<int>(wide.size()))));
    if (const auto* icu = icu_standin::System()) {
        const std::u16string_view utf16(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
        return icu_standin::SystemToAscii(*icu, utf16, be_strict, out);
    }
    return icu_standin::NlsToAscii(wide, be_strict, out);
}

}  // namespace quenlith::url

/*
 * Converts a domain to its ASCII form with ICU, on targets other than Windows. Uts46ToAscii takes
 * one of two shared ICU processors, decodes the UTF-8 input to UTF-16, and runs the conversion
 * into a stack buffer, moving to the heap once if the result does not fit. ICU's error bits are
 * then filtered by mode, and only a result with no remaining errors is copied to the caller's
 * string.
 */
#include "url/idna.h"

// Windows builds have no ICU: url/icu_standin provides Uts46ToAscii there.
#if !defined(_WIN32)

#include <unicode/uidna.h>
#include <unicode/utf16.h>

#include <memory>
#include <vector>

namespace quenlith::url {
namespace {

// The UTS #46 object is immutable once opened and safe to share between threads.
const UIDNA* Processor(bool be_strict) {
    // Both processors are opened during the first call, whichever mode is asked for, and are kept
    // for the life of the process. A failed open is remembered as null, so every later call in
    // that mode fails too.
    static const UIDNA* const lenient = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    static const UIDNA* const strict = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_USE_STD3_RULES,
                                      &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return be_strict ? strict : lenient;
}

// UTF-8 to UTF-16; each ill-formed sequence becomes U+FFFD.
void DecodeUtf8(std::string_view in, std::u16string& out) {
    // UTF-16 never needs more units than the input has bytes: four bytes give two units at most,
    // and a bad byte gives one.
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int need = 0;
        uint32_t cp = 0;
        // These bounds apply to the second byte only. The narrowed cases below shut out overlong
        // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; cp = b0 & 0x1F; }
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2; cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3; cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= in.size()) { ok = false; break; }
            const auto b = static_cast<unsigned char>(in[j]);
            if (b < lo || b > hi) { ok = false; break; }
            lo = 0x80; hi = 0xBF;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Decoding resumes at the byte that broke the sequence, so that byte is not swallowed:
            // E2 82 41 gives U+FFFD and then "A".
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(U16_LEAD(cp)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(cp)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
}

}  // namespace

Result<void> Uts46ToAscii(std::string_view domain, bool be_strict, std::string& out) {
    const UIDNA* idna = Processor(be_strict);
    if (idna == nullptr) return Fail("IDNA processing is unavailable");
    std::u16string source;
    DecodeUtf8(domain, source);
    // ICU takes lengths as int32_t; this bound keeps the cast below in range.
    if (source.size() > INT32_MAX / 4) return Fail("domain is too long");

    UChar stack[256];
    std::vector<UChar> heap;
    UChar* dest = stack;
    int32_t capacity = 256;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Both are reset for each attempt, because ICU calls return at once when the status passed
        // in already holds a failure.
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uidna_nameToASCII(idna, reinterpret_cast<const UChar*>(source.data()),
                                                 static_cast<int32_t>(source.size()), dest, capacity, &info, &status);
        // On overflow ICU still reports the full length, so the second attempt is sized to fit:
        // 300 units get a buffer of 301, with room for the terminator.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            heap.resize(static_cast<size_t>(length) + 1);
            dest = heap.data();
            capacity = length + 1;
            continue;
        }
        if (U_FAILURE(status)) return Fail("IDNA processing failed");
        // An invalid domain is reported here and not through status, so a successful status alone
        // does not mean the name was accepted.
        uint32_t errors = info.errors;
        if (!be_strict) {
            // VerifyDnsLength and CheckHyphens are off for URLs.
            errors &= ~static_cast<uint32_t>(UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4);
        }
        if (errors != 0) return Fail("domain is not a valid international domain name");
        out.reserve(out.size() + static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i) {
            if (dest[i] >= 0x80) return Fail("domain is not a valid international domain name");
            out.push_back(static_cast<char>(dest[i]));
        }
        return Ok();
    }
    return Fail("IDNA processing failed");
}

}  // namespace quenlith::url

#endif  // !defined(_WIN32)

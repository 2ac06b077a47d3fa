// The ICU stand-ins (src/platform/win32/icu_standin) where the web-platform
// data does not reach: the case folding and identifier properties URL
// Pattern asks for, and the strict domain-to-ASCII rules URLs leave off.
// Without icu.dll (Wine) NLS answers; with it ICU, which must agree.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "unicode/uchar.h"
#include "url/url.h"

namespace {

TEST(IcuStandin, FoldsCaseAsCaseFoldingDoes) {
    const std::pair<UChar32, UChar32> cases[] = {
        {'A', 'a'},         {0x00C9, 0x00E9},   {0x10400, 0x10428},  // Latin, Deseret above U+FFFF
        {0x017F, 's'},      {0x00B5, 0x03BC},   {0x03C2, 0x03C3},    // variant forms fold with their letter
        {0x01C5, 0x01C6},   {0x212A, 'k'},      {0x1E9E, 0x00DF},    // title case, Kelvin sign, capital sharp s
        {0x0131, 0x0131},   {0x0130, 0x0130},                        // the Turkic i's have no simple folding
        {0x13A0, 0x13A0},   {0xAB70, 0x13A0},   {0x13F8, 0x13F0},    // Cherokee folds to its capitals
    };
    for (const auto& [c, folded] : cases) {
        EXPECT_EQ(u_foldCase(c, U_FOLD_CASE_DEFAULT), folded) << "U+" << std::hex << c;
    }
}

TEST(IcuStandin, IdentifierProperties) {
    struct Case {
        UChar32 c;
        bool start, part;
    };
    const Case cases[] = {
        {'a', true, true},       {'_', false, true},      {'1', false, true},      {0x05D0, true, true},
        {0x2118, true, true},    {0x309B, true, true},    // Other_ID_Start: ℘ and a kana sound mark
        {0x2E2F, false, false},  // a letter, but pattern syntax
        {0x0660, false, true},   {0x00B2, false, false},  // Arabic-Indic zero; superscript two is no digit
        {0x0301, false, true},   {0x1B44, false, true},   // a nonspacing mark; a spacing virama
        {0x203F, false, true},   {0x00B7, false, true},   // connector punctuation, Other_ID_Continue
        {0x00A8, false, false},  {0x2260, false, false},  // a modifier and a maths symbol
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u_hasBinaryProperty(c.c, UCHAR_ID_START) != 0, c.start) << "U+" << std::hex << c.c;
        EXPECT_EQ(u_hasBinaryProperty(c.c, UCHAR_ID_CONTINUE) != 0, c.part) << "U+" << std::hex << c.c;
    }
}

TEST(IcuStandin, StrictDomainToAsciiChecksLengthsHyphensAndStd3) {
    const std::string l63(63, 'a'), l61(61, 'a');
    struct Case {
        std::string input;
        bool strict, lenient;
    };
    const Case cases[] = {
        {l63 + ".com", true, true},
        {l63 + "a.\xC3\xA9", false, true},                          // a 64-character label
        {l63 + "." + l63 + "." + l63 + "." + l61, true, true},      // 253 characters
        {l63 + "." + l63 + "." + l63 + "." + l61 + ".", true, true},  // and the root label
        {l63 + "." + l63 + "." + l63 + "." + l61 + "a", false, true},
        {"a..\xC3\xA9", false, true},                               // an empty label
        {"-a.\xC3\xA9", false, true},   {"a-.\xC3\xA9", false, true},  {"ab--c.\xC3\xA9", false, true},
        {"xn--zca.com", true, true},                                // Punycode for ß
        {"a_b.\xC3\xA9", false, true},  {"a\xE2\x89\xA0" "b.com", false, true},  // _ and ≠ (= and U+0338)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quenlith::url::DomainToAscii(c.input, /*be_strict=*/true).has_value(), c.strict) << c.input;
        EXPECT_EQ(quenlith::url::DomainToAscii(c.input).has_value(), c.lenient) << c.input;
    }
}

}  // namespace

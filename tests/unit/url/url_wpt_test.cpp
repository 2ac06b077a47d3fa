// The web-platform-tests URL data (tests/data/wpt) run against the parser.
// Each suite prints "<file>: passed/total"; a suite fails on any case that
// is not in its list of known differences.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace quenlith::url {
namespace {

using nlohmann::json;

unsigned EscapeAt(const std::string& text, size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
    return static_cast<unsigned>(std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
}

// A few IdnaTestV2 inputs hold lone surrogates, which no UTF-8 string can;
// the web's URL API sees them as U+FFFD, so the file is read that way too.
std::string ReplaceLoneSurrogates(std::string text) {
    for (size_t i = 0; i + 6 <= text.size(); ++i) {
        if (text[i] == '\\' && text[i + 1] == '\\') {
            ++i;
            continue;
        }
        const unsigned unit = EscapeAt(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const unsigned next = EscapeAt(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) text.replace(i + 2, 4, "fffd");
    }
    return text;
}

json Load(const std::string& name) {
    std::ifstream in(std::string(QUENLITH_TEST_DATA) + "/wpt/" + name);
    if (!in) return json();
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(ReplaceLoneSurrogates(text.str()), nullptr, /*allow_exceptions=*/false);
}

std::string Field(const Url& url, const std::string& name) {
    if (name == "href") return std::string(url.href());
    if (name == "protocol") return std::string(url.protocol());
    if (name == "username") return std::string(url.username());
    if (name == "password") return std::string(url.password());
    if (name == "host") return std::string(url.host());
    if (name == "hostname") return std::string(url.hostname());
    if (name == "port") return std::string(url.port());
    if (name == "pathname") return std::string(url.pathname());
    if (name == "search") return std::string(url.search());
    if (name == "hash") return std::string(url.hash());
    if (name == "origin") return url.origin();
    return "<unknown field " + name + ">";
}

// Compares every listed field; returns "" or a description of the first mismatch.
std::string Mismatch(const Url& url, const json& expected) {
    for (const char* name : {"href", "protocol", "username", "password", "host", "hostname", "port", "pathname",
                             "search", "hash", "origin"}) {
        if (!expected.contains(name)) continue;
        const std::string want = expected[name].get<std::string>();
        const std::string got = Field(url, name);
        if (got != want) return std::string(name) + ": got \"" + got + "\", want \"" + want + "\"";
    }
    return "";
}

#if defined(_WIN32)
// Windows without ICU (before Windows 10 1903, and Wine) answers from NLS,
// which types only code points up to U+FFFF: above it, marks without a
// combining class and bidi classes are unknown. These cases fail there for
// that reason alone; with icu.dll they pass.
constexpr const char* kMarkAboveBmp = "a label starts with a mark above U+FFFF that has no combining class";
constexpr const char* kNsmAboveBmp = "a right-to-left label holds a mark above U+FFFF (bidi NSM), taken for L";
constexpr const char* kSymbolAboveBmp = "a right-to-left label holds a symbol above U+FFFF (bidi ON), taken for L";
const std::map<std::string, const char*> kWindowsDifferences = {
    {"\u850F\uFF61\U00011C3A", kMarkAboveBmp},
    {"\u850F\u3002\U00011C3A", kMarkAboveBmp},
    {"\U00011444\u226F\uFF61\U00011724", kMarkAboveBmp},
    {"\U00011444>\u0338\uFF61\U00011724", kMarkAboveBmp},
    {"\U00011444\u226F\u3002\U00011724", kMarkAboveBmp},
    {"\U00011444>\u0338\u3002\U00011724", kMarkAboveBmp},
    {"\U00011045\u3002-", kMarkAboveBmp},
    {"\U0001DA5C\u3002-\u0B4D\u2D0B", kMarkAboveBmp},
    {"\U0001DA9E\u2D10\u3002\u110D\u1168\u11A8", kMarkAboveBmp},
    {"\U0001DA9E\u2D10\u3002\uCAA1", kMarkAboveBmp},
    {"\U0001DA9E\u2D10\uFF61\u110D\u1168\u11A8", kMarkAboveBmp},
    {"\U0001DA9E\u2D10\uFF61\uCAA1", kMarkAboveBmp},
    {"\U0001DA25\u3002\u2ADF\U0001123E", kMarkAboveBmp},
    {"\U00011C33\U0001122F\u3002\u296A", kMarkAboveBmp},
    {"\u063D\U0001123E.\u0649\uA92B", kNsmAboveBmp},
    {"\U00010AC0\uFF0E\u0689\U00011300", kNsmAboveBmp},
    {"\U00010AC0.\u0689\U00011300", kNsmAboveBmp},
    {"\u03C2.\u0641\u0645\u064A\U0001F79B1.", kSymbolAboveBmp},
    {"\u03A3.\u0641\u0645\u064A\U0001F79B1.", kSymbolAboveBmp},
    {"\u03C3.\u0641\u0645\u064A\U0001F79B1.", kSymbolAboveBmp},
};
const char* WindowsDifference(const std::string& input) {
    const auto found = kWindowsDifferences.find(input);
    return found == kWindowsDifferences.end() ? nullptr : found->second;
}
#else
const char* WindowsDifference(const std::string&) { return nullptr; }
#endif

struct Tally {
    int passed = 0;
    int total = 0;
    std::vector<std::string> failures;
    std::vector<std::string> windows_differences;

    // `input` keys the known Windows differences: such a case counts as not
    // passed but is no fault.
    void Check(bool ok, const std::string& what, const std::string& input = {}) {
        ++total;
        if (ok) ++passed;
        else if (const char* reason = WindowsDifference(input)) windows_differences.push_back(what + ": " + reason);
        else failures.push_back(what);
    }
    void Report(const char* name, int unicode_differences = 0) const {
        std::cout << name << ": " << passed << "/" << total;
        if (unicode_differences != 0) std::cout << " (+" << unicode_differences << " Unicode-version differences)";
        if (!windows_differences.empty()) {
            std::cout << " (" << windows_differences.size() << " known Windows differences)";
        }
        std::cout << std::endl;
        for (const std::string& d : windows_differences) {
            std::cout << name << ": known Windows difference: " << d << std::endl;
        }
        for (const std::string& f : failures) ADD_FAILURE() << name << ": " << f;
    }
};

// The system's ICU 72 implements UTS #46 for Unicode 15.0; the data files
// come from a later revision, in which these code points changed status.
// A case that fails and holds one of them is counted as a known difference,
// not a fault; every other case must pass.
struct ChangedRange {
    char32_t first, last;
    const char* change;
};
constexpr ChangedRange kChangedAfterUnicode15[] = {
    {0x04C0, 0x04C0, "CYRILLIC LETTER PALOCHKA: disallowed, now mapped to U+04CF"},
    {0x10A0, 0x10C5, "Georgian capital letters: disallowed, now mapped to lower case"},
    {0x115F, 0x1160, "Hangul fillers: disallowed, now ignored"},
    {0x17B4, 0x17B5, "Khmer inherent vowels: disallowed, now ignored"},
    {0x180E, 0x180E, "MONGOLIAN VOWEL SEPARATOR: disallowed, now ignored"},
    {0x1E9E, 0x1E9E, "LATIN CAPITAL LETTER SHARP S: mapped to \"ss\", now to U+00DF"},
    {0x206A, 0x206F, "deprecated format characters: disallowed, now ignored"},
    {0x2132, 0x2132, "TURNED CAPITAL F: disallowed, now mapped to U+214E"},
    {0x2183, 0x2183, "ROMAN NUMERAL REVERSED ONE HUNDRED: disallowed, now mapped to U+2184"},
    {0x3164, 0x3164, "HANGUL FILLER: disallowed, now ignored"},
    {0xFFA0, 0xFFA0, "HALFWIDTH HANGUL FILLER: disallowed, now ignored"},
    {0x1D173, 0x1D17A, "musical formatting symbols: disallowed, now ignored"},
    {0x2F868, 0x2F868, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F874, 0x2F874, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F91F, 0x2F91F, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F95F, 0x2F95F, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x2F9BF, 0x2F9BF, "CJK compatibility ideograph: disallowed, now mapped"},
    {0x323B0, 0x3347F, "CJK Unified Ideographs Extension J: unassigned in Unicode 15.0"},
};

char32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

bool HasCodePointChangedAfterUnicode15(std::string_view input) {
    for (size_t i = 0; i < input.size();) {
        const char32_t cp = NextCodePoint(input, i);
        for (const ChangedRange& r : kChangedAfterUnicode15) {
            if (cp >= r.first && cp <= r.last) return true;
        }
    }
    return false;
}

TEST(UrlWpt, UrlTestData) {
    const json cases = Load("urltestdata.json");
    ASSERT_TRUE(cases.is_array());
    Tally tally;
    for (const json& c : cases) {
        if (!c.is_object()) continue;
        const std::string input = c["input"].get<std::string>();
        const bool has_base = c["base"].is_string();
        const std::string label = "input \"" + input + "\"" +
                                  (has_base ? " base \"" + c["base"].get<std::string>() + "\"" : std::string());
        Result<Url> url = has_base ? Parse(input, std::string_view(c["base"].get<std::string>())) : Parse(input);
        if (c.value("failure", false)) {
            tally.Check(!url, label + ": parsed as " + (url ? std::string(url->href()) : ""), input);
            continue;
        }
        if (!url) {
            tally.Check(false, label + ": failed: " + url.error().message, input);
            continue;
        }
        const std::string mismatch = Mismatch(*url, c);
        tally.Check(mismatch.empty(), label + ": " + mismatch, input);
    }
    EXPECT_EQ(tally.total, 891);
    tally.Report("urltestdata");
}

TEST(UrlWpt, ToAscii) {
    const json cases = Load("toascii.json");
    ASSERT_TRUE(cases.is_array());
    Tally tally;
    int known = 0;
    for (const json& c : cases) {
        if (!c.is_object()) continue;
        const std::string input = c["input"].get<std::string>();
        const bool fails = c["output"].is_null();
        const std::string output = fails ? std::string() : c["output"].get<std::string>();
        const std::string label = "input \"" + input + "\"";

        // As a URL's host.
        auto url = Parse("https://" + input + "/x");
        bool ok = fails ? !url : (url && url->host() == output && url->hostname() == output &&
                                  url->pathname() == "/x" && url->href() == "https://" + output + "/x");
        // Through the host and hostname setters, which leave the URL alone on failure.
        for (bool hostname : {false, true}) {
            auto target = Parse("https://x/x");
            if (!target) { ok = false; break; }
            if (hostname) target->set_hostname(input);
            else target->set_host(input);
            ok = ok && target->host() == (fails ? "x" : output) && target->hostname() == (fails ? "x" : output);
        }
        if (!ok && HasCodePointChangedAfterUnicode15(input)) {
            ++known;
            continue;
        }
        tally.Check(ok, label, input);
    }
    EXPECT_EQ(tally.total + known, 87);
    tally.Report("toascii", known);
}

TEST(UrlWpt, Setters) {
    const json all = Load("setters_tests.json");
    ASSERT_TRUE(all.is_object());
    using Setter = void (Url::*)(std::string_view);
    const std::map<std::string, Setter> setters = {
        {"href", &Url::set_href},         {"protocol", &Url::set_protocol}, {"username", &Url::set_username},
        {"password", &Url::set_password}, {"host", &Url::set_host},         {"hostname", &Url::set_hostname},
        {"port", &Url::set_port},         {"pathname", &Url::set_pathname}, {"search", &Url::set_search},
        {"hash", &Url::set_hash},
    };
    Tally tally;
    for (const auto& [name, cases] : all.items()) {
        if (name == "comment") continue;
        auto setter = setters.find(name);
        ASSERT_NE(setter, setters.end()) << name;
        for (const json& c : cases) {
            const std::string href = c["href"].get<std::string>();
            const std::string value = c["new_value"].get<std::string>();
            const std::string label = name + " of \"" + href + "\" to \"" + value + "\"";
            auto url = Parse(href);
            if (!url) {
                tally.Check(false, label + ": start URL does not parse");
                continue;
            }
            (*url.*(setter->second))(value);
            const std::string mismatch = Mismatch(*url, c["expected"]);
            tally.Check(mismatch.empty(), label + ": " + mismatch);
        }
    }
    tally.Report("setters");
}

TEST(UrlWpt, IdnaTestV2) {
    const json cases = Load("IdnaTestV2.json");
    ASSERT_TRUE(cases.is_array());
    Tally tally;
    int known = 0;
    for (const json& c : cases) {
        if (!c.is_object()) continue;
        const std::string input = c["input"].get<std::string>();
        if (input.empty()) continue;  // an empty host cannot be written as a URL
        const bool fails = c["output"].is_null();
        auto url = Parse("https://" + input + "/x");
        const bool ok = fails ? !url : (url && url->host() == c["output"].get<std::string>());
        if (!ok && HasCodePointChangedAfterUnicode15(input)) {
            ++known;
            continue;
        }
        tally.Check(ok, "input \"" + input + "\": " + (url ? "host \"" + std::string(url->host()) + "\"" : "failed") +
                            ", want " + (fails ? std::string("failure") : c["output"].get<std::string>()),
                    input);
    }
    tally.Report("IdnaTestV2", known);
}

}  // namespace
}  // namespace quenlith::url

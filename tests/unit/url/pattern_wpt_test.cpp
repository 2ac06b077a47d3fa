// The web-platform-tests URL Pattern data, run the way the WPT harness
// (urlpattern.any.js) runs it: construct, compare every component's pattern
// string, then test() and exec() against the inputs.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "url/url.h"
#include "url/url_pattern.h"

namespace quenlith::url {
namespace {

using nlohmann::json;

const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

UrlPatternInit InitFrom(const json& j) {
    UrlPatternInit init;
    auto get = [&j](const char* key) -> std::optional<std::string> {
        if (!j.contains(key)) return std::nullopt;
        return j.at(key).get<std::string>();
    };
    init.protocol = get("protocol");
    init.username = get("username");
    init.password = get("password");
    init.hostname = get("hostname");
    init.port = get("port");
    init.pathname = get("pathname");
    init.search = get("search");
    init.hash = get("hash");
    init.base_url = get("baseURL");
    return init;
}

std::string_view Component(const UrlPattern& p, std::string_view name) {
    if (name == "protocol") return p.protocol();
    if (name == "username") return p.username();
    if (name == "password") return p.password();
    if (name == "hostname") return p.hostname();
    if (name == "port") return p.port();
    if (name == "pathname") return p.pathname();
    if (name == "search") return p.search();
    return p.hash();
}

const UrlPatternComponentResult& Component(const UrlPatternResult& r, std::string_view name) {
    if (name == "protocol") return r.protocol;
    if (name == "username") return r.username;
    if (name == "password") return r.password;
    if (name == "hostname") return r.hostname;
    if (name == "port") return r.port;
    if (name == "pathname") return r.pathname;
    if (name == "search") return r.search;
    return r.hash;
}

// The URL getter's value of a base URL, without the separators.
std::string BaseComponent(const Url& url, std::string_view name) {
    auto drop = [](std::string_view s) { return std::string(s.empty() ? s : s.substr(1)); };
    if (name == "protocol") return std::string(url.scheme());
    if (name == "hostname") return std::string(url.hostname());
    if (name == "port") return std::string(url.port());
    if (name == "pathname") return std::string(url.pathname());
    if (name == "search") return drop(url.search());
    if (name == "hash") return drop(url.hash());
    return "";
}

bool Contains(const json& list, std::string_view name) {
    if (!list.is_array()) return false;
    for (const auto& v : list) {
        if (v == name) return true;
    }
    return false;
}

// Runs one case; returns "" when it passes, otherwise what went wrong.
std::string RunCase(const json& entry) {
    const json& args = entry.at("pattern");
    const json expected_obj = entry.contains("expected_obj") ? entry.at("expected_obj") : json::object();
    const bool expect_error = expected_obj == "error";

    // The constructor's overloads: (input, baseURL, options) and (input, options).
    Result<UrlPattern> pattern = Fail("not constructed");
    const json first = args.empty() ? json::object() : args[0];
    std::optional<std::string> base;
    UrlPatternOptions options;
    bool unsupported_call = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].is_string()) base = args[i].get<std::string>();
        if (args[i].is_object() && args[i].contains("ignoreCase")) options.ignore_case = args[i]["ignoreCase"];
    }
    if (args.size() == 3 && !args[1].is_string()) {
        unsupported_call = true;   // options where the base URL goes: not a valid dictionary
    } else if (first.is_string()) {
        pattern = UrlPattern::Create(first.get<std::string>(), base, options);
    } else if (base.has_value()) {
        unsupported_call = true;   // an init with a separate base URL is a TypeError
    } else {
        pattern = UrlPattern::Create(InitFrom(first), options);
    }
    if (expect_error) return (unsupported_call || !pattern) ? "" : "constructor succeeded, expected an error";
    if (!pattern) return "constructor failed: " + pattern.error().message;

    std::optional<Url> base_url;
    if (first.is_object() && first.contains("baseURL")) {
        if (auto u = Parse(first["baseURL"].get<std::string>())) base_url = *u;
    } else if (base.has_value()) {
        if (auto u = Parse(*base)) base_url = *u;
    }
    static const std::map<std::string, std::vector<std::string>> kEarlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    const json empty_components = entry.contains("exactly_empty_components") ? entry["exactly_empty_components"]
                                                                              : json::array();
    for (const char* component : kComponents) {
        std::string expected;
        if (expected_obj.contains(component)) {
            expected = expected_obj[component].get<std::string>();
        } else if (Contains(empty_components, component)) {
            expected = "";
        } else if (first.is_object() && first.contains(component) && !first[component].get<std::string>().empty()) {
            expected = first[component].get<std::string>();
        } else if (first.is_object() && [&] {
                       for (const auto& c : kEarlier.at(component)) {
                           if (first.contains(c)) return true;
                       }
                       return false;
                   }()) {
            expected = "*";
        } else if (base_url.has_value() && std::string_view(component) != "username" &&
                   std::string_view(component) != "password") {
            expected = BaseComponent(*base_url, component);
        } else {
            expected = "*";
        }
        if (Component(*pattern, component) != expected) {
            return std::string(component) + " pattern is \"" + std::string(Component(*pattern, component)) +
                   "\", expected \"" + expected + "\"";
        }
    }

    if (!entry.contains("expected_match")) return "";
    const json inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
    const json& expected_match = entry["expected_match"];

    // test()/exec() overloads: (input, baseURL) with input a string or an init.
    Result<std::optional<UrlPatternResult>> exec = Fail("not run");
    Result<bool> test = Fail("not run");
    const json input = inputs.empty() ? json::object() : inputs[0];
    std::optional<std::string> input_base;
    if (inputs.size() > 1) input_base = inputs[1].get<std::string>();
    if (input.is_string()) {
        exec = pattern->Exec(input.get<std::string>(), input_base);
        test = pattern->Test(input.get<std::string>(), input_base);
    } else if (input_base.has_value()) {
        exec = Fail("an init with a separate base URL");   // the TypeError the standard throws
        test = Fail("an init with a separate base URL");
    } else {
        exec = pattern->Exec(InitFrom(input));
        test = pattern->Test(InitFrom(input));
    }
    if (expected_match == "error") return (!exec && !test) ? "" : "test()/exec() succeeded, expected an error";
    if (!exec || !test) return "test()/exec() failed: " + (!exec ? exec.error().message : test.error().message);
    if (*test != exec->has_value()) return "test() and exec() disagree";
    if (expected_match.is_null()) return exec->has_value() ? "matched, expected no match" : "";
    if (!exec->has_value()) return "no match, expected a match";

    for (const char* component : kComponents) {
        std::string expected_input;
        std::map<std::string, std::optional<std::string>> expected_groups;
        if (expected_match.contains(component)) {
            const json& e = expected_match[component];
            expected_input = e.at("input").get<std::string>();
            for (const auto& [name, value] : e.at("groups").items()) {
                expected_groups[name] = value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
            }
        } else if (!Contains(empty_components, component)) {
            expected_groups["0"] = "";
        }
        const UrlPatternComponentResult& got = Component(**exec, component);
        std::map<std::string, std::optional<std::string>> got_groups(got.groups.begin(), got.groups.end());
        if (got.input != expected_input) {
            return std::string(component) + " input is \"" + got.input + "\", expected \"" + expected_input + "\"";
        }
        if (got_groups != expected_groups) {
            std::string text = std::string(component) + " groups differ:";
            for (const auto& [k, v] : got_groups) text += " " + k + "=" + (v ? "\"" + *v + "\"" : "undefined");
            return text;
        }
    }
    return "";
}

// The data holds lone UTF-16 surrogates, which a USVString argument turns
// into U+FFFD; do the same before the JSON reader sees them.
std::string ReplaceLoneSurrogates(const std::string& text) {
    auto hex = [&text](size_t at) -> int {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
        return std::stoi(text.substr(at + 2, 4), nullptr, 16);
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const int unit = hex(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = hex(i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += text.substr(i, 12);
                i += 11;
            } else {
                out += "\\uFFFD";
                i += 5;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out += text.substr(i, 2);
            ++i;
        }
    }
    return out;
}

#if defined(_WIN32)
// Windows without ICU (before Windows 10 1903, and Wine) takes identifier
// properties from NLS, which types only code points up to U+FFFF. These
// patterns fail there for that reason alone; with icu.dll they pass. Keyed
// by the pattern argument as JSON.
const std::map<std::string, const char*> kWindowsDifferences = {
    {"[{\"pathname\":\":a\U000E0100b\"}]", "U+E0100, a variation selector, is not taken to continue a name"},
    {"[{\"pathname\":\"test/:a\U00010450b\"}]", "U+10450, a Shavian letter, is not taken to continue a name"},
    {"[{\"pathname\":\"/:\U00020000\"}]", "U+20000, an ideograph, is not taken to start a name"},
};
const char* WindowsDifference(const std::string& pattern) {
    const auto found = kWindowsDifferences.find(pattern);
    return found == kWindowsDifferences.end() ? nullptr : found->second;
}
#else
const char* WindowsDifference(const std::string&) { return nullptr; }
#endif

TEST(UrlPatternWpt, UrlPatternTestData) {
    std::ifstream file(std::string(QUENLITH_TEST_DATA) + "/wpt/urlpatterntestdata.json");
    ASSERT_TRUE(file.good());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const json data = json::parse(ReplaceLoneSurrogates(text));
    int passed = 0;
    std::vector<std::string> windows_differences;
    for (const json& entry : data) {
        const std::string label = entry["pattern"].dump() + " inputs " +
                                  (entry.contains("inputs") ? entry["inputs"].dump() : std::string("-"));
        const std::string failure = RunCase(entry);
        if (failure.empty()) {
            ++passed;
        } else if (const char* reason = WindowsDifference(entry["pattern"].dump())) {
            windows_differences.push_back(label + ": " + failure + ": " + reason);
        } else {
            ADD_FAILURE() << label << ": " << failure;
        }
    }
    std::printf("urlpatterntestdata: %d/%zu", passed, data.size());
    if (!windows_differences.empty()) std::printf(" (%zu known Windows differences)", windows_differences.size());
    std::printf("\n");
    for (const std::string& d : windows_differences) {
        std::printf("urlpatterntestdata: known Windows difference: %s\n", d.c_str());
    }
}

}  // namespace
}  // namespace quenlith::url

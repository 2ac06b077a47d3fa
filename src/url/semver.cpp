/*
 * Parses a semantic version string into a SemVer and writes one back as text. ParseSemVer cuts off
 * the build metadata, then the pre-release, and reads the remaining core as three numbers; the
 * helpers validate each piece and return errors that the parser prefixes with the whole version
 * text. Parsing stops at the first error.
 */
#include "url/semver.h"

#include <utility>

namespace quenlith::url {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdentifierChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty string as well; both callers reject empty input before asking.
bool AllDigits(std::string_view s) {
    for (char c : s) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

Result<uint64_t> ParseNumber(std::string_view part, const char* what) {
    if (part.empty()) return Fail(std::string(what) + " version is empty");
    if (!AllDigits(part)) return Fail(std::string(what) + " version \"" + std::string(part) + "\" is not a number");
    // The size test lets a plain "0" through while "01" is refused.
    if (part.size() > 1 && part[0] == '0') {
        return Fail(std::string(what) + " version \"" + std::string(part) + "\" has a leading zero");
    }
    uint64_t value = 0;
    for (char c : part) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. With 1844674407370955161 read so far, a
        // final 5 gives exactly UINT64_MAX and passes, while a 6 lowers the limit to
        // 1844674407370955160 and fails.
        if (value > (UINT64_MAX - digit) / 10) {
            return Fail(std::string(what) + " version \"" + std::string(part) + "\" is too large");
        }
        value = value * 10 + digit;
    }
    return value;
}

Result<std::vector<std::string>> ParseIdentifiers(std::string_view list, bool pre_release) {
    const char* what = pre_release ? "pre-release" : "build metadata";
    std::vector<std::string> out;
    size_t start = 0;
    // Runs at least once, so an empty list fails as an empty identifier; a trailing dot, as in
    // "rc.", fails the same way on the next pass.
    while (true) {
        const size_t dot = list.find('.', start);
        const std::string_view id = list.substr(start, dot == std::string_view::npos ? list.npos : dot - start);
        if (id.empty()) return Fail(std::string(what) + " has an empty identifier");
        for (char c : id) {
            if (!IsIdentifierChar(c)) {
                return Fail(std::string(what) + " identifier \"" + std::string(id) +
                            "\" has a character outside [0-9A-Za-z-]");
            }
        }
        // Build metadata is exempt: "1.0.0+001" is accepted and "1.0.0-001" is not. An identifier
        // with a letter, such as "0a1", may also start with zero.
        if (pre_release && id.size() > 1 && id[0] == '0' && AllDigits(id)) {
            return Fail("numeric pre-release identifier \"" + std::string(id) + "\" has a leading zero");
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

Result<SemVer> ParseSemVer(std::string_view text) {
    SemVer version;
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    // These flags tell "1.0.0-" from "1.0.0": pre is empty in both, but only the first must be
    // rejected.
    bool has_pre = false;
    bool has_build = false;
    // The plus is split off first because build metadata may contain hyphens: "1.0.0+a-b" has
    // build "a-b" and no pre-release.
    if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    const char* names[] = {"major", "minor", "patch"};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t dot = core.find('.', start);
        if ((i < 2) == (dot == std::string_view::npos)) {
            return Fail("version \"" + std::string(text) + "\" is not MAJOR.MINOR.PATCH");
        }
        auto number = ParseNumber(core.substr(start, i < 2 ? dot - start : core.npos), names[i]);
        if (!number) return Fail("version \"" + std::string(text) + "\": " + number.error().message);
        *fields[i] = *number;
        start = dot + 1;
    }
    if (has_pre) {
        auto ids = ParseIdentifiers(pre, true);
        if (!ids) return Fail("version \"" + std::string(text) + "\": " + ids.error().message);
        version.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = ParseIdentifiers(build, false);
        if (!ids) return Fail("version \"" + std::string(text) + "\": " + ids.error().message);
        version.build = std::move(*ids);
    }
    return version;
}

std::string ToString(const SemVer& version) {
    std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                      std::to_string(version.patch);
    // The lead character goes before the first identifier and dots before the rest, so {"rc", "1"}
    // gives "-rc.1" and an empty list adds nothing.
    auto append = [&out](char lead, const std::vector<std::string>& ids) {
        for (size_t i = 0; i < ids.size(); ++i) {
            out += i == 0 ? lead : '.';
            out += ids[i];
        }
    };
    append('-', version.pre_release);
    append('+', version.build);
    return out;
}

}  // namespace quenlith::url

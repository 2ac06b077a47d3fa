// Which targets and programs a page's opener call may use: entries of the
// allow-list's scopes, evaluated with deny first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json/json_value.h"
#include "base/result.h"

namespace quenlith::opener {

// For the scope this name is a program like any other; only launching
// treats it as "no program".
inline constexpr std::string_view kInAppBrowserProgram = "inAppBrowser";

// The `app` value of an entry.
struct ProgramRule {
    enum class Kind { NoProgram, Any, Never, Named };
    Kind kind = Kind::NoProgram;  // `app` absent
    std::string name;             // Named: the exact program name
};

bool ProgramRuleMatches(const ProgramRule& rule, std::optional<std::string_view> program);

struct OpenerScopeEntry {
    enum class Kind { Url, Path };
    Kind kind = Kind::Url;
    std::string pattern;  // a glob over the whole URL text, or over an absolute path
    ProgramRule app;
};

// {"url": glob, "app"?: ...} or {"path": pattern, "app"?: ...}; `app` is
// true, false or a program name. Anything else fails with the decoding error.
Result<OpenerScopeEntry> DecodeOpenerScopeEntry(const nlohmann::json& value);

struct OpenerScope {
    std::vector<OpenerScopeEntry> allowed;
    std::vector<OpenerScopeEntry> denied;
};

Result<OpenerScope> DecodeOpenerScope(const std::vector<JsonValue>& allowed, const std::vector<JsonValue>& denied);

// A denied URL entry that matches wins; otherwise some allowed URL entry must
// match. An entry matches when its glob matches the whole, case-sensitive
// URL text and its program rule admits `program`. Fails when a glob is bad.
Result<bool> UrlAllowed(const OpenerScope& scope, std::string_view url, std::optional<std::string_view> program);

// The file-system scope of path entries: `path` (made absolute against the
// current folder and normalised) must match an allowed pattern and no denied
// one, and some allowed path entry's program rule must admit `program`.
Result<bool> PathAllowed(const OpenerScope& scope, std::string_view path, std::optional<std::string_view> program);

}  // namespace quenlith::opener

#include "services/opener/opener_scope.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "url/glob.h"

namespace quenlith::opener {

using nlohmann::json;

namespace {

constexpr std::string_view kEntryMismatch = "data did not match any variant of untagged enum OpenerScopeEntry";

std::optional<ProgramRule> DecodeProgramRule(const json& entry) {
    auto it = entry.find("app");
    if (it == entry.end()) return ProgramRule{};
    if (it->is_boolean()) {
        return ProgramRule{it->get<bool>() ? ProgramRule::Kind::Any : ProgramRule::Kind::Never, {}};
    }
    if (it->is_string()) return ProgramRule{ProgramRule::Kind::Named, it->get<std::string>()};
    return std::nullopt;
}

struct CompiledEntry {
    const OpenerScopeEntry* entry;
    url::Glob glob;
};

// Every pattern of `kind` is compiled before any is tested, so a bad pattern
// fails the call whatever the target.
Result<std::vector<CompiledEntry>> Compile(const std::vector<OpenerScopeEntry>& entries,
                                           OpenerScopeEntry::Kind kind) {
    std::vector<CompiledEntry> out;
    for (const auto& entry : entries) {
        if (entry.kind != kind) continue;
        auto glob = url::Glob::Compile(entry.pattern);
        if (!glob) return Fail(glob.error());
        out.push_back(CompiledEntry{&entry, std::move(*glob)});
    }
    return out;
}

// With `check_program` an entry counts only when its program rule admits `program`.
bool AnyMatches(const std::vector<CompiledEntry>& entries, std::string_view text,
                std::optional<std::string_view> program, bool check_program) {
    for (const auto& c : entries) {
        if (check_program && !ProgramRuleMatches(c.entry->app, program)) continue;
        if (c.glob.Matches(text)) return true;
    }
    return false;
}

std::string AbsoluteNormalPath(std::string_view path) {
    std::error_code ec;
    std::filesystem::path p(path);
    auto absolute = std::filesystem::absolute(p, ec);
    if (ec) absolute = p;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

bool ProgramRuleMatches(const ProgramRule& rule, std::optional<std::string_view> program) {
    switch (rule.kind) {
        case ProgramRule::Kind::NoProgram: return !program.has_value();
        case ProgramRule::Kind::Any: return true;
        case ProgramRule::Kind::Never: return false;
        case ProgramRule::Kind::Named: return program.has_value() && *program == rule.name;
    }
    return false;
}

Result<OpenerScopeEntry> DecodeOpenerScopeEntry(const json& value) {
    if (!value.is_object()) return Fail(std::string(kEntryMismatch));
    auto app = DecodeProgramRule(value);
    if (!app) return Fail(std::string(kEntryMismatch));
    // A URL entry is tried first; an entry with both keys is a URL entry.
    if (auto url = value.find("url"); url != value.end() && url->is_string()) {
        return OpenerScopeEntry{OpenerScopeEntry::Kind::Url, url->get<std::string>(), std::move(*app)};
    }
    if (auto path = value.find("path"); path != value.end() && path->is_string()) {
        return OpenerScopeEntry{OpenerScopeEntry::Kind::Path, path->get<std::string>(), std::move(*app)};
    }
    return Fail(std::string(kEntryMismatch));
}

Result<OpenerScope> DecodeOpenerScope(const std::vector<JsonValue>& allowed, const std::vector<JsonValue>& denied) {
    OpenerScope scope;
    for (auto [from, to] : {std::pair{&allowed, &scope.allowed}, std::pair{&denied, &scope.denied}}) {
        for (const auto& value : *from) {
            auto entry = DecodeOpenerScopeEntry(*value);
            if (!entry) return Fail(entry.error());
            to->push_back(std::move(*entry));
        }
    }
    return scope;
}

Result<bool> UrlAllowed(const OpenerScope& scope, std::string_view url, std::optional<std::string_view> program) {
    auto denied = Compile(scope.denied, OpenerScopeEntry::Kind::Url);
    if (!denied) return Fail(denied.error());
    auto allowed = Compile(scope.allowed, OpenerScopeEntry::Kind::Url);
    if (!allowed) return Fail(allowed.error());
    if (AnyMatches(*denied, url, program, true)) return false;
    return AnyMatches(*allowed, url, program, true);
}

Result<bool> PathAllowed(const OpenerScope& scope, std::string_view path, std::optional<std::string_view> program) {
    auto denied = Compile(scope.denied, OpenerScopeEntry::Kind::Path);
    if (!denied) return Fail(denied.error());
    auto allowed = Compile(scope.allowed, OpenerScopeEntry::Kind::Path);
    if (!allowed) return Fail(allowed.error());
    const std::string absolute = AbsoluteNormalPath(path);
    // The file-system scope knows no programs: denied patterns win outright.
    if (AnyMatches(*denied, absolute, program, false)) return false;
    if (!AnyMatches(*allowed, absolute, program, false)) return false;
    for (const auto& c : *allowed) {
        if (ProgramRuleMatches(c.entry->app, program)) return true;
    }
    return false;
}

}  // namespace quenlith::opener

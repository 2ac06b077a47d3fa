#include "permissions/command_allow_list.h"

#include <optional>
#include <utility>

namespace quenlith::permissions {

namespace {

constexpr std::string_view kBuiltInPrefix = "core:";
constexpr std::size_t kMaxSetDepth = 16;

// What one grant contributes to every command that it allows or denies.
struct GrantContexts {
    std::vector<GrantEntry> entries;  // one per context, scope id unset
};

Result<GrantContexts> BuildContexts(const PermissionGrant& grant) {
    std::vector<url::Glob> windows;
    std::vector<url::Glob> webviews;
    for (const auto& [texts, globs] : {std::pair{&grant.windows, &windows}, std::pair{&grant.webviews, &webviews}}) {
        for (const std::string& text : *texts) {
            auto glob = url::Glob::Compile(text);
            if (!glob) {
                return Fail("grant " + grant.identifier + ": invalid label pattern \"" + text +
                            "\": " + glob.error().message);
            }
            globs->push_back(std::move(*glob));
        }
    }
    GrantContexts contexts;
    if (grant.local) contexts.entries.push_back(GrantEntry{std::nullopt, windows, webviews, std::nullopt});
    for (const std::string& text : grant.remote_urls) {
        auto pattern = BuildRemoteOriginPattern(text);
        if (!pattern) return Fail("grant " + grant.identifier + ": " + pattern.error().message);
        contexts.entries.push_back(GrantEntry{std::move(*pattern), windows, webviews, std::nullopt});
    }
    return contexts;
}

struct Resolver {
    const PermissionCatalogue& catalogue;
    const GrantContexts& contexts;
    CommandAllowList& table;
    std::map<const Permission*, std::uint64_t> scope_ids;

    void Add(std::map<std::string, std::vector<GrantEntry>, std::less<>>& commands, const std::string& name,
             std::optional<std::uint64_t> scope_id) {
        std::vector<GrantEntry>& entries = commands[name];
        for (const GrantEntry& context : contexts.entries) {
            entries.push_back(context);
            entries.back().scope_id = scope_id;
        }
    }

    void Apply(std::string_view key, const Permission& permission) {
        std::optional<std::uint64_t> scope_id;
        if (permission.scope.has_value()) {
            auto [it, inserted] = scope_ids.emplace(&permission, scope_ids.size());
            if (inserted) table.scopes.emplace(it->second, *permission.scope);
            scope_id = it->second;
        }
        for (const std::string& command : permission.allowed) Add(table.allowed, ServiceCommandName(key, command), scope_id);
        for (const std::string& command : permission.denied) Add(table.denied, ServiceCommandName(key, command), scope_id);
    }

    // `identifier` is qualified ("notification:default") or, inside a set,
    // bare and relative to `key`.
    Result<void> Resolve(std::string_view key, std::string_view identifier, std::size_t depth) {
        if (depth > kMaxSetDepth) return Fail("permission set \"" + std::string(identifier) + "\" nests too deeply");
        std::string_view entry_key = key;
        std::string_view name = identifier;
        if (auto colon = identifier.rfind(':'); colon != std::string_view::npos) {
            entry_key = identifier.substr(0, colon);
            name = identifier.substr(colon + 1);
        }
        auto entry = catalogue.entries.find(entry_key);
        if (entry == catalogue.entries.end()) {
            return Fail("unknown permission \"" + std::string(identifier) + "\": no catalogue entry \"" +
                        std::string(entry_key) + "\"");
        }
        if (const PermissionSet* set = FindSet(entry->second, name)) {
            for (const std::string& member : set->members) {
                auto resolved = Resolve(entry->first, member, depth + 1);
                if (!resolved) return resolved;
            }
            return Ok();
        }
        if (const Permission* permission = FindPermission(entry->second, name)) {
            Apply(entry->first, *permission);
            return Ok();
        }
        return Fail("unknown permission \"" + std::string(identifier) + "\"");
    }
};

}  // namespace

std::string ServiceCommandName(std::string_view catalogue_key, std::string_view command) {
    if (catalogue_key.starts_with(kBuiltInPrefix)) catalogue_key.remove_prefix(kBuiltInPrefix.size());
    std::string name;
    name.reserve(8 + catalogue_key.size() + command.size());
    name.append("plugin:").append(catalogue_key).append("|").append(command);
    return name;
}

PermissionGrant DesktopGrant(std::string_view service_domain) {
    const std::string domain(service_domain);
    return PermissionGrant{
        .identifier = "desktop-shell",
        .local = true,
        .windows = {"main"},
        .webviews = {},
        .remote_urls = {"https://" + domain, "https://*." + domain},
        .permissions = {"notification:default"},
    };
}

Result<CommandAllowList> ResolveGrants(std::span<const PermissionGrant> grants, const PermissionCatalogue& catalogue) {
    CommandAllowList table;
    std::map<const Permission*, std::uint64_t> scope_ids;
    for (const PermissionGrant& grant : grants) {
        auto contexts = BuildContexts(grant);
        if (!contexts) return Fail(contexts.error());
        Resolver resolver{catalogue, *contexts, table, std::move(scope_ids)};
        for (const std::string& identifier : grant.permissions) {
            if (identifier.find(':') == std::string::npos) {
                return Fail("grant " + grant.identifier + ": permission \"" + identifier +
                            "\" names no catalogue entry");
            }
            auto resolved = resolver.Resolve({}, identifier, 0);
            if (!resolved) return Fail("grant " + grant.identifier + ": " + resolved.error().message);
        }
        scope_ids = std::move(resolver.scope_ids);
    }
    return table;
}

Result<CommandAllowList> BuildCommandAllowList(std::string_view service_domain) {
    const PermissionGrant grant = DesktopGrant(service_domain);
    return ResolveGrants(std::span(&grant, 1), BuildPermissionCatalogue());
}

}  // namespace quenlith::permissions

// The resolved, read-only table against which every page command call is
// checked, and the one grant of this program from which it is resolved.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "permissions/command_scope.h"
#include "permissions/grant_entry.h"
#include "permissions/permission_catalogue.h"

namespace quenlith::permissions {

struct CommandAllowList {
    // Keyed by the full command name ("plugin:notification|notify"); entries
    // in resolution order: the local context first, then one per remote URL.
    std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
    std::map<std::uint64_t, CommandScope> scopes;
    // Keyed by service name ("opener"): scopes that apply to every command of the service.
    std::map<std::string, std::vector<CommandScope>, std::less<>> global_scopes;
    // When set, application commands from local content are checked too.
    bool app_commands_checked = false;
};

// Which windows, kinds of origin and permissions one grant admits.
struct PermissionGrant {
    std::string identifier;
    bool local = false;
    std::vector<std::string> windows;      // label globs
    std::vector<std::string> webviews;     // label globs
    std::vector<std::string> remote_urls;  // URL Pattern texts, in entry order
    std::vector<std::string> permissions;  // "notification:default", "opener:allow-open-url"
};

// The program's one grant: the notification service's default set, from
// local content, https on `service_domain` and https on its subdomains, in
// the main window only.
PermissionGrant DesktopGrant(std::string_view service_domain);

// Resolves grants against the catalogue. Fails on an unknown permission, a
// pattern that does not compile or a set that contains itself.
Result<CommandAllowList> ResolveGrants(std::span<const PermissionGrant> grants, const PermissionCatalogue& catalogue);

// DesktopGrant resolved against BuildPermissionCatalogue(): the sixteen
// notification commands, three entries each.
Result<CommandAllowList> BuildCommandAllowList(std::string_view service_domain);

// "plugin:" + service + "|" + command; built-in services drop "core:".
std::string ServiceCommandName(std::string_view catalogue_key, std::string_view command);

}  // namespace quenlith::permissions

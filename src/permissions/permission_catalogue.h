// The compiled-in catalogue of the services' permissions: what each
// permission allows or denies and how permissions group into sets. The
// allow-list is resolved from it at start-up; calls never read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/command_scope.h"

namespace quenlith::permissions {

struct Permission {
    std::string identifier;              // "allow-notify"
    std::vector<std::string> allowed;    // command names, "notify"
    std::vector<std::string> denied;
    std::optional<CommandScope> scope;
};

struct PermissionSet {
    std::string identifier;              // "default"
    // Permission or set identifiers: bare ones name a member of the same
    // catalogue entry, qualified ones ("core:path:default") another entry's.
    std::vector<std::string> members;
};

struct ServicePermissions {
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;
    PermissionSet default_set;           // identifier "default"
};

struct PermissionCatalogue {
    // Keyed "core", "core:app", ..., "notification", "opener".
    std::map<std::string, ServicePermissions, std::less<>> entries;
};

PermissionCatalogue BuildPermissionCatalogue();

// Finds a permission or set of an entry by its bare identifier.
const Permission* FindPermission(const ServicePermissions& entry, std::string_view identifier);
const PermissionSet* FindSet(const ServicePermissions& entry, std::string_view identifier);

}  // namespace quenlith::permissions

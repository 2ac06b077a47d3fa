// The notification service's page scripts.
#pragma once

#include <string_view>

namespace quenlith::notification {

// Replaces window.Notification in every document; added by the service.
// Its platform placeholder is already replaced by "true": the desktop never
// asks the native side for the initial permission.
std::string_view NotificationShimScript();

// The notification module of the global page API (a PageApiScripts slot).
std::string_view PageApiScript();

}  // namespace quenlith::notification

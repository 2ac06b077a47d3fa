// The notification service: the page's Notification API (through the shim
// script) becomes desktop notifications. Fire-and-forget: nothing is kept
// and nothing is reported back to the page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "host/service.h"
#include "services/notification/show_toast.h"

namespace quenlith::notification {

// What the commands need, with the system calls passed in so that the
// decisions can be exercised without a desktop.
struct NotifierEnv {
    std::string product_name;
    std::string identifier;
    std::function<void(std::function<void()>)> spawn;         // the async runtime
    std::function<Result<std::string>()> executable_folder;   // platform::ExecutableFolder
    std::function<Result<void>(const ToastRequest&)> show_toast;
};

// notify, request_permission and is_permission_granted; std::nullopt for any
// other name (the bridge answers those as unknown commands).
std::optional<host::CommandReply> HandleNotificationCommand(const host::CommandCall& call, const NotifierEnv& env);

// Service "notification"; takes the product name, identifier and spawn from
// the ServiceHost in init.
host::Service MakeDesktopNotifier();

}  // namespace quenlith::notification

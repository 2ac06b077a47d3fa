/*
 * Answers the page's notification commands and turns `notify` into a toast shown from a spawned
 * task. MakeDesktopNotifier creates one NotifierEnv that the init and handle callbacks share; init
 * has to run before a notify can succeed, because `spawn` is empty until then. Notify gathers all
 * that the toast needs into a ToastRequest, so the task does not depend on the call that started
 * it.
 */
#include "services/notification/desktop_notifier.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "host/args.h"
#include "platform/executable_path.h"
#include "services/notification/notification_options.h"
#include "services/notification/notification_scripts.h"
#include "services/notification/toast_identity.h"

namespace quenlith::notification {

using nlohmann::json;

namespace {

host::CommandReply Notify(const host::CommandCall& call, const NotifierEnv& env) {
    auto raw = host::RequiredArg(*call.args, call.command, "options");
    if (!raw) return Fail(raw.error());
    auto options = DecodeNotificationOptions(**raw);
    if (!options) return Fail(host::InvalidArgsText(call.command, "options", options.error().message));

    ToastRequest request;
    // A null or absent title falls back; an empty one stays empty.
    request.title = options->title.value_or(env.product_name);
    request.body = options->body.value_or("");
    request.sound = options->sound;
    request.product_name = env.product_name;
    request.identifier = env.identifier;

    // Looked up on the calling side, before anything is spawned, so a failure can still be sent
    // back as the reply.
    auto folder = env.executable_folder();
    if (!folder) return Fail(folder.error());
    request.identity = ChooseToastIdentity(*folder, env.identifier);

    // Calling an empty std::function throws, and an empty `show_toast` would do so inside the
    // task, too late for a reply.
    if (!env.spawn || !env.show_toast) return Fail("the notification service is not initialised");
    // The page gets its answer now; what the toast delivery says is dropped.
    env.spawn([show = env.show_toast, request = std::move(request)] { (void)show(request); });
    // Null says that the toast was handed over, not that it was shown.
    return json(nullptr);
}

}  // namespace

std::optional<host::CommandReply> HandleNotificationCommand(const host::CommandCall& call, const NotifierEnv& env) {
    if (call.command == "notify") return Notify(call, env);
    // The desktop has no permission prompt: notifications are always allowed.
    if (call.command == "request_permission") return host::CommandReply(json("granted"));
    if (call.command == "is_permission_granted") return host::CommandReply(json(true));
    return std::nullopt;
}

host::Service MakeDesktopNotifier() {
    // Filled once by init, before the first command; read-only afterwards.
    auto env = std::make_shared<NotifierEnv>();
    env->executable_folder = [] { return platform::ExecutableFolder(); };
    env->show_toast = [](const ToastRequest& request) { return ShowToast(request); };

    host::Service service;
    service.name = "notification";
    service.page_scripts.push_back(NotificationShimScript());
    // Both lambdas hold the shared_ptr by value, which keeps the env alive after this function
    // returns.
    service.init = [env](const host::ServiceHost& host) -> Result<void> {
        env->product_name = host.product_name;
        env->identifier = host.identifier;
        env->spawn = host.spawn;
        return Ok();
    };
    service.handle = [env](const host::CommandCall& call) { return HandleNotificationCommand(call, *env); };
    return service;
}

}  // namespace quenlith::notification

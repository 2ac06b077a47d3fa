/*
 * Exercises the notification command handler with a fake environment, so nothing reaches a real
 * desktop. A call is decoded and checked at once, then a task is queued that builds and shows the
 * toast; the fixture holds those tasks until a test runs them. That split lets the tests tell
 * errors returned to the caller from work done later in the background. The last test does the
 * same through the complete service record, before and after its init.
 */
#include "services/notification/desktop_notifier.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/notification/notification_scripts.h"
#include "services/notification/toast_identity.h"

namespace quenlith::notification {
namespace {

using nlohmann::json;

host::CommandCall MakeCall(std::string command, json args) {
    host::CommandCall call;
    call.command = std::move(command);
    call.args = std::move(args);
    return call;
}

// Records spawned tasks and the toasts they show; runs tasks on demand.
struct Fixture {
    std::vector<std::function<void()>> tasks;
    std::vector<ToastRequest> shown;
    std::string folder = "/opt/quenlith";
    bool folder_fails = false;

    // Built anew for each call. The callbacks keep a pointer to this fixture, so it must stay in
    // place until its queued tasks have run.
    NotifierEnv Env() {
        return NotifierEnv{
            .product_name = "Quenlith",
            .identifier = "io.quenlith.desktop",
            .spawn = [this](std::function<void()> task) { tasks.push_back(std::move(task)); },
            .executable_folder = [this]() -> Result<std::string> {
                // Stands for a failed lookup of the program's folder, with the text the caller is
                // expected to receive.
                if (folder_fails) return Fail("No such file or directory (os error 2)");
                return folder;
            },
            .show_toast = [this](const ToastRequest& r) -> Result<void> {
                shown.push_back(r);
                return Fail("toasts are switched off");  // discarded by the notifier
            },
        };
    }
    // The reply has two levels: no value means the command is not known here, while a value can
    // hold either a result or an error.
    std::optional<host::CommandReply> Call(std::string command, json args) {
        return HandleNotificationCommand(MakeCall(std::move(command), std::move(args)), Env());
    }
    // Plays the part of the background runtime. Clearing the list keeps a second run from showing
    // the same toasts again.
    void RunTasks() {
        for (auto& t : tasks) t();
        tasks.clear();
    }
};

TEST(DesktopNotifier, NotifyAnswersNullThenShowsTheToastInTheBackground) {
    Fixture f;
    auto reply = f.Call("notify", {{"options", {{"title", "Hi"}, {"body", "there"}, {"sound", "Mail"}}}});
    // Checks both levels, first that the command was handled and then that it succeeded.
    ASSERT_TRUE(reply && *reply);
    // The reply is null whatever becomes of the toast, because it is given before the task runs.
    EXPECT_EQ(*reply->value(), json(nullptr));
    EXPECT_TRUE(f.shown.empty());  // not before the task runs
    f.RunTasks();
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.shown[0].title, "Hi");
    EXPECT_EQ(f.shown[0].body, "there");
    EXPECT_EQ(f.shown[0].sound, "Mail");
    EXPECT_EQ(f.shown[0].identity, "io.quenlith.desktop");
    EXPECT_EQ(f.shown[0].product_name, "Quenlith");
}

// An empty title is still a given title and stays empty; only a missing or null one is replaced by
// the product name.
TEST(DesktopNotifier, TitleFallsBackOnlyWhenAbsentOrNull) {
    struct Case { json options; std::string title; };
    const Case cases[] = {
        {json::object(), "Quenlith"},
        {{{"title", nullptr}}, "Quenlith"},
        {{{"title", ""}}, ""},
        {{{"title", "Hi"}}, "Hi"},
    };
    for (const auto& c : cases) {
        // A new fixture per case, so the count of one toast below belongs to this case alone.
        Fixture f;
        auto reply = f.Call("notify", {{"options", c.options}});
        ASSERT_TRUE(reply && *reply) << c.options.dump();
        f.RunTasks();
        ASSERT_EQ(f.shown.size(), 1u);
        EXPECT_EQ(f.shown[0].title, c.title) << c.options.dump();
        EXPECT_EQ(f.shown[0].body, "");
        // A missing sound stays absent and does not become an empty name.
        EXPECT_EQ(f.shown[0].sound, std::nullopt);
    }
}

// A folder ending in \target\release marks a development build, whose toasts go out under another
// identity than the one in the environment.
TEST(DesktopNotifier, DevelopmentFolderChoosesThePowerShellIdentity) {
    Fixture f;
    f.folder = "C:\\work\\quenlith\\target\\release";
    ASSERT_TRUE(*f.Call("notify", {{"options", json::object()}}));
    f.RunTasks();
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_EQ(f.shown[0].identity, kDevelopmentToastIdentity);
}

// Arguments are decoded and the folder is looked up before anything is queued. These errors can
// therefore still reach the caller, and the task list stays empty.
TEST(DesktopNotifier, FailuresBeforeQueueingRejectTheCallAndShowNothing) {
    struct Case { json args; bool folder_fails; std::string error; };
    const Case cases[] = {
        {json::object(), false,
         "invalid args `options` for command `notify`: command notify missing required key options"},
        {{{"options", {{"silent", nullptr}}}}, false,
         "invalid args `options` for command `notify`: invalid type: null, expected a boolean"},
        {{{"options", nullptr}}, false,
         "invalid args `options` for command `notify`: invalid type: null, expected struct NotificationOptions"},
        {{{"options", {{"title", "x"}}}}, true, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.folder_fails = c.folder_fails;
        auto reply = f.Call("notify", c.args);
        ASSERT_TRUE(reply.has_value());
        // Handled but rejected: the outer value is present and the inner one holds the error.
        ASSERT_FALSE(*reply) << c.args.dump();
        EXPECT_EQ(reply->error().message, c.error);
        EXPECT_TRUE(f.tasks.empty());
    }
}

// Both permission commands answer with a fixed yes and ask nobody. Command names match exactly, so
// "Notify" and the empty name are left unhandled.
TEST(DesktopNotifier, PermissionAnswersAndUnknownCommands) {
    Fixture f;
    EXPECT_EQ(*f.Call("request_permission", json::object())->value(), json("granted"));
    EXPECT_EQ(*f.Call("is_permission_granted", json::object())->value(), json(true));
    for (const char* name : {"show", "cancel", "get_active", "list_channels", "batch", "Notify", ""}) {
        EXPECT_FALSE(f.Call(name, json::object()).has_value()) << name;
    }
}

TEST(DesktopNotifier, ServiceRecordCarriesTheShimWithThePlaceholderReplaced) {
    host::Service service = MakeDesktopNotifier();
    EXPECT_EQ(service.name, "notification");
    ASSERT_EQ(service.page_scripts.size(), 1u);
    EXPECT_EQ(service.page_scripts[0], NotificationShimScript());
    // A leftover placeholder would reach the page as an undefined name, so the script must not
    // contain it.
    EXPECT_EQ(service.page_scripts[0].find("__QUENLITH_PLATFORM"), std::string_view::npos);
    EXPECT_NE(service.page_scripts[0].find("|| true"), std::string_view::npos);
    EXPECT_NE(PageApiScript().find("'notification'"), std::string_view::npos);

    // Before init there is no runtime to queue on: a value, not a crash.
    auto early = service.handle(MakeCall("notify", {{"options", json::object()}}));
    ASSERT_TRUE(early.has_value());
    // The command is recognised, but the answer is an error.
    EXPECT_FALSE(*early);

    std::vector<std::function<void()>> queued;
    // From here on handle queues through this callback, so the same call that failed above now
    // succeeds.
    ASSERT_TRUE(service.init(host::ServiceHost{"Quenlith", "io.quenlith.desktop",
                                               [&](std::function<void()> t) { queued.push_back(std::move(t)); }}));
    auto reply = service.handle(MakeCall("notify", {{"options", json::object()}}));
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(queued.size(), 1u);  // not run: it would talk to the desktop
}

}  // namespace
}  // namespace quenlith::notification

#include "platform/show_toast.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/session_bus.h"
#include "platform/linux/toast_content.h"

namespace quenlith::platform {

unsigned ToastTemplateVersion() { return 10; }

namespace {

// A server with "body-markup" renders a subset of HTML in the body: the page's
// text must show as written, not as links, images or formatting. Asked once a
// run; a server that did not answer is asked again next time.
bool ServerRendersBodyMarkup() {
    static std::mutex lock;
    static std::optional<bool> known;
    std::lock_guard guard(lock);
    if (known) return *known;
    auto reply = CallSessionBus("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply) return false;
    g_autofree const gchar** caps = nullptr;
    g_variant_get(reply->get(), "(^a&s)", &caps);
    bool markup = false;
    for (const gchar** c = caps; c && *c; ++c) markup = markup || g_strcmp0(*c, "body-markup") == 0;
    known = markup;
    return markup;
}

}  // namespace

Result<void> ShowToastDocument(std::string_view document, std::string_view identity, const ToastSender& sender) {
    auto content = ParseToastDocument(document);
    if (!content) return Fail(content.error());

    const std::string identity_text(identity);
    for (const std::string* text : {&sender.app_name, &sender.app_icon, &identity_text}) {
        if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
            return Fail("notification text is not valid UTF-8");
        }
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identity_text.c_str()));
    if (content->silent) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    if (content->sound_name) {
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(content->sound_name->c_str()));
    }
    const std::string body = ServerRendersBodyMarkup() ? EscapeBodyMarkup(content->body) : content->body;
    const char* const no_actions[] = {nullptr};
    GVariant* params = g_variant_new("(susss^asa{sv}i)", sender.app_name.c_str(), 0u, sender.app_icon.c_str(),
                                     content->summary.c_str(), body.c_str(), no_actions, &hints, -1);

    auto reply = CallSessionBus("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "Notify", params, G_VARIANT_TYPE("(u)"));
    if (!reply) return Fail(reply.error());

    // Paces bursts: each delivery holds its worker a moment, so a page that
    // sends hundreds of notifications at once reaches the server a few at a
    // time instead of flooding it (servers drop or merge floods).
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Ok();
}

}  // namespace quenlith::platform

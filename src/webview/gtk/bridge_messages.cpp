// The bridge's message channel on WebKitGTK, for pages whose
// Content-Security-Policy keeps their fetch from the bridge's scheme. The web
// process module gives documents the window trusts a function that posts a
// call to the window as a user message, together with the URL of the frame's
// document, which it reads from the engine: that URL, never anything in the
// call, names the caller. The call takes the request channel's path from
// there, and its answer goes back as the message's reply.
#include <string>
#include <utility>

#include "policy/bridge_calls.h"
#include "policy/bridge_messages.h"
#include "webview/gtk/runtime.h"
#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::webview::gtk {

namespace {

using MessageRef = GRef<WebKitUserMessage>;

using web_process::kBridgeCallMessage;

void Answer(WebKitUserMessage* message, const host::BridgeResponse& response) {
    // A refusal may echo what the page sent (a command name of any bytes): a
    // message's string must be UTF-8 without NULs, or GLib refuses to make it.
    g_autofree char* body = g_utf8_make_valid(response.body.data(), static_cast<gssize>(response.body.size()));
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kBridgeCallMessage,
                                         g_variant_new(web_process::kBridgeReplyType,
                                                       static_cast<guint32>(response.status), body)));
}

// A message that is no call the window answers is let go unreplied, which
// ends the page's call as unhandled.
gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kBridgeCallMessage) != 0) return FALSE;
    Window* found = WindowFrom(data);
    if (!found) return TRUE;
    auto& window = *found;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // The program's error page is no service document: it gets no bridge.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(web_process::kBridgeCallType)) ||
        !window.options.on_bridge_request || window.error_page.showing) {
        return TRUE;
    }
    const char* document = nullptr;
    const char* text = nullptr;
    gsize length = 0;
    g_autoptr(GVariant) posted = nullptr;
    g_variant_get(parameters, "(&s@s)", &document, &posted);
    text = g_variant_get_string(posted, &length);
    auto call = policy::ParseBridgeMessage(std::string_view(text, length), document, window.label);
    if (!call) return TRUE;
    const std::size_t body_bytes = call->request.body_too_large ? host::kMaxBodyBytes : call->request.body.size();

    // The message stays with the window; the answer finds it by number.
    const std::uint64_t call_id = window.answering_messages.Add(MessageRef::Share(message));
    const WindowId window_id = window.id;
    host::ReplyFn reply =
        policy::ReplyOnMainLoop([&runtime = window.runtime, window_id, call_id](host::BridgeResponse response) {
            Window* w = runtime.windows.Find(window_id);
            if (auto held = w ? w->answering_messages.Take(call_id) : std::nullopt) Answer(held->get(), response);
        });
    if (window.options.on_bridge_request(std::move(call->request), std::move(reply)) ==
        host::BridgeOutcome::Dropped) {
        if (auto held = window.answering_messages.Take(call_id)) HoldDroppedCall(window, std::move(*held), body_bytes);
    }
    return TRUE;
}

}  // namespace

void ConnectBridgeMessages(Window& window) {
    g_signal_connect(window.view.get(), "user-message-received", G_CALLBACK(OnUserMessage), &window);
}

}  // namespace quenlith::webview::gtk

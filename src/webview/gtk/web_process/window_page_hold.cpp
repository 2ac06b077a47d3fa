#include "webview/gtk/web_process/window_page_hold.h"

#include <map>

#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::webview::gtk::web_process {

namespace {

// By page id: when the window last asked to hold its page.
std::map<guint64, gint64>& Holds() {
    static std::map<guint64, gint64> holds;
    return holds;
}

struct Watched {
    WebKitWebExtension* extension;  // lives as long as the process
    guint64 page_id;
};

// Whether the document about to be unloaded is the window's page, unloaded
// for the held navigation: the first unload after the window's message is
// that navigation's, since the window lets no other go meanwhile. A frame's
// is told to the window, which lets the others go then.

gboolean Unloading(gboolean main_frame, gpointer data) {
    const auto* watched = static_cast<const Watched*>(data);
    auto hold = Holds().find(watched->page_id);
    if (hold == Holds().end()) return FALSE;
    const bool current = g_get_monotonic_time() - hold->second <= gint64{kHoldMilliseconds} * 1000;
    Holds().erase(hold);
    if (!current || main_frame) return current;
    if (WebKitWebPage* page = webkit_web_extension_get_page(watched->extension, watched->page_id)) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(kFrameUnloadMessage, nullptr), nullptr,
                                             nullptr, nullptr);
    }
    return FALSE;
}

}  // namespace

void HoldWindowPage(WebKitWebPage* page) { Holds()[webkit_web_page_get_id(page)] = g_get_monotonic_time(); }

void WatchUnload(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame, JSCContext* context) {
    g_autoptr(JSCValue) unloading = jsc_value_new_function(
        context, "unloading", G_CALLBACK(Unloading), new Watched{extension, webkit_web_page_get_id(page)},
        +[](gpointer data) { delete static_cast<Watched*>(data); }, G_TYPE_BOOLEAN, 1, G_TYPE_BOOLEAN);
    // Registered before any of the page's scripts, so it runs first; the
    // page never sees the function.
    const char* script =
        "(function (unloading, main, question) {"
        "  addEventListener('beforeunload', function (event) {"
        "    if (unloading(main)) { event.preventDefault(); event.returnValue = question; }"
        "  }, true);"
        "})";
    g_autoptr(JSCValue) watch = jsc_context_evaluate(context, script, -1);
    if (!watch || !jsc_value_is_function(watch)) {
        if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
        return;
    }
    g_autoptr(JSCValue) done =
        jsc_value_function_call(watch, JSC_TYPE_VALUE, unloading, G_TYPE_BOOLEAN, webkit_frame_is_main_frame(frame),
                                G_TYPE_STRING, kHoldTopQuestion, G_TYPE_NONE);
    if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
}

}  // namespace quenlith::webview::gtk::web_process

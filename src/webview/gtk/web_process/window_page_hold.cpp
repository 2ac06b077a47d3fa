#include "webview/gtk/web_process/window_page_hold.h"

#include <map>

#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::webview::gtk::web_process {

namespace {

// The navigation follows the window's message at once; a hold older than
// this belongs to a navigation that unloaded nothing (a new frame's first).
constexpr gint64 kHoldLife = 2 * G_USEC_PER_SEC;

// By page id: when the window last asked to hold its page.
std::map<guint64, gint64>& Holds() {
    static std::map<guint64, gint64> holds;
    return holds;
}

// Whether the document about to be unloaded is the one the hold is for.
// The first unload after the window's message is its navigation's.
gboolean Unloading(gboolean main_frame, gpointer page_id) {
    auto hold = Holds().find(GPOINTER_TO_SIZE(page_id));
    if (hold == Holds().end()) return FALSE;
    const bool current = g_get_monotonic_time() - hold->second <= kHoldLife;
    Holds().erase(hold);
    return current && main_frame;
}

}  // namespace

void HoldWindowPage(WebKitWebPage* page) { Holds()[webkit_web_page_get_id(page)] = g_get_monotonic_time(); }

void WatchUnload(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context) {
    static_assert(sizeof(guint64) <= sizeof(gsize), "a page id fits a pointer");
    g_autoptr(JSCValue) unloading = jsc_value_new_function(context, "unloading", G_CALLBACK(Unloading),
                                                           GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
                                                           G_TYPE_BOOLEAN, 1, G_TYPE_BOOLEAN);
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

// A page whose web process stops answering (a script that never ends, in any
// frame) freezes the window: the engine says so through the view's
// responsiveness, and the user is asked to wait or to reload, as on every
// platform (policy::UnresponsivePage). The page is never reloaded without
// the user. A reload ends the busy process first: it would not answer one.
#include <cstdio>
#include <string>
#include <utility>

#include "policy/unresponsive_pages.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

void StopAskingAgain(Window& window) {
    if (window.hang.again_timer) g_source_remove(window.hang.again_timer);
    window.hang.again_timer = 0;
}

namespace {

void CloseQuestion(Window& window) {
    if (GtkWidget* question = std::exchange(window.hang.question, nullptr)) {
        g_signal_handlers_disconnect_by_data(question, &window);
        gtk_widget_destroy(question);
    }
}

void Ask(Window& window);

// The engine says so once per change: after "Wait", a page still busy is
// asked about again when the rule's quiet time is over.
void WaitAndAskAgain(Window& window) {
    window.hang.rule.Waited();
    StopAskingAgain(window);
    window.hang.again_timer = g_timeout_add_seconds(
        static_cast<guint>(policy::UnresponsivePage::kAskAgainAfter.count()) + 1,
        [](gpointer data) -> gboolean {
            Window* found = WindowFrom(data);
            if (!found) return G_SOURCE_REMOVE;
            auto& self = *found;
            self.hang.again_timer = 0;
            if (!webkit_web_view_get_is_web_process_responsive(self.view.get()) && !self.closing.life.Closing() &&
                self.hang.rule.Ask()) {
                Ask(self);
            }
            return G_SOURCE_REMOVE;
        },
        &window);
}

void OnAnswered(GtkDialog*, gint response, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return;
    auto& window = *found;
    CloseQuestion(window);
    if (response != GTK_RESPONSE_ACCEPT) {   // Wait, Escape or the close button
        WaitAndAskAgain(window);
        return;
    }
    window.hang.rule.Reloaded();
    std::fprintf(stderr, "quenlith: reloading the page that was not responding\n");
    window.hang.reloading = true;   // the crash handler reloads once the process is gone
    webkit_web_view_terminate_web_process(window.view.get());
}

void Ask(Window& window) {
    const std::string& product = window.runtime.product_name;
    GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(window.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                                 GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                                 policy::kUnresponsiveInstruction);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", policy::kUnresponsiveDetail);
    gtk_window_set_title(GTK_WINDOW(question), product.empty() ? "Quenlith" : product.c_str());
    // The buttons' texts with the mnemonic of their first letter.
    const std::string wait = std::string("_") + policy::kUnresponsiveWait;
    const std::string reload = std::string("_") + policy::kUnresponsiveReload;
    gtk_dialog_add_buttons(GTK_DIALOG(question), wait.c_str(), GTK_RESPONSE_CANCEL, reload.c_str(),
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    g_signal_connect(question, "response", G_CALLBACK(OnAnswered), &window);
    // A child of the window goes with it; the window's record must not keep it then.
    g_signal_connect_swapped(question, "destroy", G_CALLBACK(+[](gpointer data) {
                                 if (Window* owner = WindowFrom(data)) owner->hang.question = nullptr;
                             }),
                             &window);
    window.hang.question = question;
    gtk_widget_show_all(question);
}

void OnResponsiveChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return;
    auto& window = *found;
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        // It answers again: the question went without an answer.
        StopAskingAgain(window);
        if (window.hang.question) {
            CloseQuestion(window);
            window.hang.rule.Waited();
        }
        return;
    }
    if (window.closing.life.Closing() || !window.hang.rule.Ask()) return;
    std::fprintf(stderr, "quenlith: the page is not responding\n");
    Ask(window);
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Window* window = WindowFrom(data);
    if (window && event == WEBKIT_LOAD_COMMITTED) window->hang.rule.NewDocument();
}

}  // namespace

void ConnectUnresponsivePage(Window& window) {
    g_signal_connect(window.view.get(), "notify::is-web-process-responsive", G_CALLBACK(OnResponsiveChanged),
                     &window);
    g_signal_connect(window.view.get(), "load-changed", G_CALLBACK(OnLoadChanged), &window);
}

}  // namespace quenlith::webview::gtk

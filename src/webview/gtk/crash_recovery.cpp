// When the page's web process dies (a crash or a memory-pressure kill) the
// view would stay white: reload the last committed page, as often as the
// crash-reload rule allows; then a message with a Reload button instead of
// looping.
#include <cstdio>
#include <utility>

#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

const char* Reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was terminated";
    }
    return "terminated";
}

void Reload(Window& window) {
    WebKitWebView* view = window.view.get();
    if (window.crash.last_committed_uri.empty()) {
        webkit_web_view_reload(view);
    } else {
        LoadFromProgram(window, window.crash.last_committed_uri);
    }
}

void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return;
    auto& window = *found;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && std::exchange(window.hang.reloading, false)) {
        Reload(window);   // the user's Reload of a page that was not responding: no crash
        return;
    }
    const bool reload = window.crash.reloads.Note();
    std::fprintf(stderr, "quenlith: the web process %s; %s\n", Reason(reason),
                 reload ? "reloading the page" : "not reloading again: too many terminations within a minute");
    if (reload) {
        Reload(window);
    } else {
        gtk_widget_show(window.crash.banner);
    }
}

void OnReloadClicked(GtkInfoBar* bar, gint, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return;
    auto& window = *found;
    gtk_widget_hide(GTK_WIDGET(bar));
    window.crash.reloads.Reset();
    Reload(window);
}

}  // namespace

GtkWidget* CreateCrashBanner(Window& window) {
    GtkWidget* bar = gtk_info_bar_new();
    GtkWidget* reload = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Reload", GTK_RESPONSE_ACCEPT);
    gtk_widget_set_name(bar, "quenlith-crash-banner");
    // The page is gone, so the keyboard goes to the one thing that can bring it back.
    g_signal_connect_swapped(bar, "show", G_CALLBACK(gtk_widget_grab_focus), reload);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
    GtkWidget* label = gtk_label_new("The page stopped working several times in a row.");
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_widget_show(label);
    g_signal_connect(bar, "response", G_CALLBACK(OnReloadClicked), &window);
    gtk_widget_set_no_show_all(bar, TRUE);
    window.crash.banner = bar;
    return bar;
}

void ConnectCrashRecovery(Window& window) {
    g_signal_connect(window.view.get(), "web-process-terminated", G_CALLBACK(OnTerminated), &window);
}

}  // namespace quenlith::webview::gtk

// When the page's web process dies (a crash or a memory-pressure kill) the
// view would stay white: reload the last committed page. Three terminations
// within a minute are enough; the next one shows a message with a Reload
// button instead of looping.
#include <cstdio>

#include "webview/gtk/gtk_state.h"

namespace quenlith::webview::gtk {

namespace {

constexpr std::size_t kReloadsPerMinute = 3;
constexpr auto kWindow = std::chrono::minutes(1);

WindowRecord* FromData(gpointer data) {
    auto& windows = GetState().windows;
    auto it = windows.find(static_cast<std::uint32_t>(GPOINTER_TO_UINT(data)));
    return it == windows.end() ? nullptr : it->second.get();
}

const char* Reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was terminated";
    }
    return "terminated";
}

void Reload(WindowRecord& record) {
    if (record.last_committed_uri.empty()) {
        webkit_web_view_reload(record.view);
    } else {
        webkit_web_view_load_uri(record.view, record.last_committed_uri.c_str());
    }
}

void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    WindowRecord* record = FindByView(view);
    if (!record) return;
    const auto now = std::chrono::steady_clock::now();
    while (!record->terminations.empty() && now - record->terminations.front() > kWindow) {
        record->terminations.pop_front();
    }
    const bool give_up = record->terminations.size() >= kReloadsPerMinute;
    record->terminations.push_back(now);
    std::fprintf(stderr, "quenlith: the web process %s; %s\n", Reason(reason),
                 give_up ? "not reloading again: too many terminations within a minute" : "reloading the page");
    if (give_up) {
        gtk_widget_show(record->crash_banner);
    } else {
        Reload(*record);
    }
}

void OnReloadClicked(GtkInfoBar* bar, gint, gpointer data) {
    gtk_widget_hide(GTK_WIDGET(bar));
    if (WindowRecord* record = FromData(data)) {
        record->terminations.clear();
        Reload(*record);
    }
}

}  // namespace

GtkWidget* CreateCrashBanner(WindowRecord& record) {
    GtkWidget* bar = gtk_info_bar_new();
    GtkWidget* reload = gtk_info_bar_add_button(GTK_INFO_BAR(bar), "_Reload", GTK_RESPONSE_ACCEPT);
    gtk_widget_set_name(bar, "quenlith-crash-banner");
    // The page is gone, so the keyboard goes to the one thing that can bring it back.
    g_signal_connect_swapped(bar, "show", G_CALLBACK(gtk_widget_grab_focus), reload);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
    GtkWidget* label = gtk_label_new("The page stopped working several times in a row.");
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_widget_show(label);
    g_signal_connect(bar, "response", G_CALLBACK(OnReloadClicked), GUINT_TO_POINTER(record.id.value));
    gtk_widget_set_no_show_all(bar, TRUE);
    record.crash_banner = bar;
    return bar;
}

void ConnectCrashRecovery(WindowRecord& record) {
    g_signal_connect(record.view, "web-process-terminated", G_CALLBACK(OnTerminated), nullptr);
}

}  // namespace quenlith::webview::gtk

// Find in page: a small bar above the page. Enter and Shift+Enter go to the
// next and previous match, Escape closes the bar and clears the highlight.
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

void Search(Window& window) {
    WebKitFindController* find = webkit_web_view_get_find_controller(window.view.get());
    const gchar* text = gtk_entry_get_text(GTK_ENTRY(window.find.entry));
    if (!text || !*text) {
        webkit_find_controller_search_finish(find);
        return;
    }
    webkit_find_controller_search(find, text, kFindOptions, G_MAXUINT);
}

void Close(Window& window) {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(window.view.get()));
    gtk_widget_hide(window.find.bar);
    gtk_widget_grab_focus(GTK_WIDGET(window.view.get()));
}

void OnSearchChanged(GtkSearchEntry*, gpointer data) {
    if (Window* window = WindowFrom(data)) Search(*window);
}

gboolean OnEntryKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return FALSE;
    auto& window = *found;
    WebKitFindController* find = webkit_web_view_get_find_controller(window.view.get());
    switch (event->keyval) {
        case GDK_KEY_Escape:
            Close(window);
            return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            if (!webkit_find_controller_get_search_text(find)) {
                Search(window);
            } else if (event->state & GDK_SHIFT_MASK) {
                webkit_find_controller_search_previous(find);
            } else {
                webkit_find_controller_search_next(find);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

GtkWidget* CreateFindBar(Window& window) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_name(bar, "quenlith-find-bar");
    gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
    gtk_widget_set_size_request(entry, 280, -1);
    gtk_box_pack_end(GTK_BOX(bar), entry, FALSE, FALSE, 0);
    g_signal_connect(entry, "search-changed", G_CALLBACK(OnSearchChanged), &window);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(OnEntryKey), &window);
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_show(entry);
    window.find.bar = bar;
    window.find.entry = entry;
    return bar;
}

void ShowFindBar(Window& window) {
    gtk_widget_show(window.find.bar);
    gtk_widget_grab_focus(window.find.entry);
    gtk_editable_select_region(GTK_EDITABLE(window.find.entry), 0, -1);
}

}  // namespace quenlith::webview::gtk

// Find in page: a small bar above the page. Enter and Shift+Enter go to the
// next and previous match, Escape closes the bar and clears the highlight.
#include "webview/gtk/gtk_state.h"

namespace quenlith::webview::gtk {

namespace {

constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

WindowRecord* FromWidget(gpointer data) {
    auto id = static_cast<std::uint32_t>(GPOINTER_TO_UINT(data));
    auto& windows = GetState().windows;
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

void Search(WindowRecord& record) {
    WebKitFindController* find = webkit_web_view_get_find_controller(record.view);
    const gchar* text = gtk_entry_get_text(GTK_ENTRY(record.find_entry));
    if (!text || !*text) {
        webkit_find_controller_search_finish(find);
        return;
    }
    webkit_find_controller_search(find, text, kFindOptions, G_MAXUINT);
}

void Close(WindowRecord& record) {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(record.view));
    gtk_widget_hide(record.find_bar);
    gtk_widget_grab_focus(GTK_WIDGET(record.view));
}

gboolean OnEntryKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    WindowRecord* record = FromWidget(data);
    if (!record) return FALSE;
    WebKitFindController* find = webkit_web_view_get_find_controller(record->view);
    switch (event->keyval) {
        case GDK_KEY_Escape:
            Close(*record);
            return TRUE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            if (!webkit_find_controller_get_search_text(find)) {
                Search(*record);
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

GtkWidget* CreateFindBar(WindowRecord& record) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_name(bar, "quenlith-find-bar");
    gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
    gtk_widget_set_size_request(entry, 280, -1);
    gtk_box_pack_end(GTK_BOX(bar), entry, FALSE, FALSE, 0);
    gpointer id = GUINT_TO_POINTER(record.id.value);
    g_signal_connect(entry, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer data) {
                         if (WindowRecord* r = FromWidget(data)) Search(*r);
                     }),
                     id);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(OnEntryKey), id);
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_show(entry);
    record.find_bar = bar;
    record.find_entry = entry;
    return bar;
}

void ShowFindBar(WindowRecord& record) {
    gtk_widget_show(record.find_bar);
    gtk_widget_grab_focus(record.find_entry);
    gtk_editable_select_region(GTK_EDITABLE(record.find_entry), 0, -1);
}

}  // namespace quenlith::webview::gtk

// Browser keys. Connected after the web view's own handler: WebKitGTK first
// sends a key to the page and claims it; only when the page did not handle
// it (no preventDefault) is the event dispatched again and reaches us. Zoom
// keys are deliberately not bound. Alt+Left / Alt+Right never come back
// from the web process, so history_keys.js takes them in the page.
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

void Print(Window& window) {
    g_autoptr(WebKitPrintOperation) print = webkit_print_operation_new(window.view.get());
    webkit_print_operation_run_dialog(print, GTK_WINDOW(window.window));
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return FALSE;
    auto& window = *found;
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    const bool ctrl = mods & GDK_CONTROL_MASK;
    const bool shift = mods & GDK_SHIFT_MASK;
    const bool alt = mods & GDK_MOD1_MASK;
    const guint key = gdk_keyval_to_lower(event->keyval);
    WebKitWebView* view = window.view.get();

    if (key == GDK_KEY_F5 && !alt) {
        ctrl ? webkit_web_view_reload_bypass_cache(view) : webkit_web_view_reload(view);
        return TRUE;
    }
    if (ctrl && !alt && key == GDK_KEY_r) {
        shift ? webkit_web_view_reload_bypass_cache(view) : webkit_web_view_reload(view);
        return TRUE;
    }
    if (ctrl && !alt && !shift && key == GDK_KEY_p) {
        Print(window);
        return TRUE;
    }
    if (ctrl && !alt && !shift && key == GDK_KEY_f) {
        ShowFindBar(window);
        return TRUE;
    }
    return FALSE;
}

void EnableSpellChecking(WebKitWebContext* context) {
    // The user's languages from the locale ("de_DE", "en_GB"), else en_US.
    std::vector<const gchar*> languages;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) {
        const std::string_view n(*name);
        const bool plain = n.size() == 5 && g_ascii_islower(n[0]) && g_ascii_islower(n[1]) && n[2] == '_' &&
                           g_ascii_isupper(n[3]) && g_ascii_isupper(n[4]);
        if (plain) languages.push_back(*name);
    }
    if (languages.empty()) languages.push_back("en_US");
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, languages.data());
}

// Spell checking starts with the first key the user presses, before the key
// reaches the page: its dictionaries take several megabytes that a run in
// which the user only reads never needs, and loading them held up start-up.
gboolean OnFirstKey(GtkWidget*, GdkEventKey*, gpointer data) {
    Window* window = WindowFrom(data);
    if (!window) return FALSE;
    Runtime& runtime = window->runtime;
    if (!runtime.spell_checking) {
        runtime.spell_checking = true;
        EnableSpellChecking(runtime.context.get());
    }
    return FALSE;
}

}  // namespace

void ConnectBrowserKeys(Window& window) {
    g_signal_connect(window.view.get(), "key-press-event", G_CALLBACK(OnFirstKey), &window);
    g_signal_connect_after(window.view.get(), "key-press-event", G_CALLBACK(OnKeyPress), &window);
}



}  // namespace quenlith::webview::gtk

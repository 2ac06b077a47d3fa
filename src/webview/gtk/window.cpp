#include <cmath>
#include <cstdio>

#include "webview/gtk/gtk_state.h"

namespace quenlith::embedded {
extern const std::string_view kHistoryKeysScript;
}

namespace quenlith::webview {

namespace gtk {
namespace {

int Px(double logical) { return static_cast<int>(std::lround(logical)); }

void FinishLeaving(WindowRecord& record);

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    WindowRecord* record = FindByView(view);
    if (!record) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (record->leaving) {
        if (event == WEBKIT_LOAD_COMMITTED) FinishLeaving(*record);
        return;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        ReleaseDroppedCalls(*record);
        NoteCommitted(*record);
        if (!CheckCommittedDocument(*record, uri)) return;
        record->last_committed_uri = uri ? uri : "";
        if (record->on_page_load) record->on_page_load(record->id, {PageLoad::Event::Started, uri ? uri : ""});
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (record->on_page_load) record->on_page_load(record->id, {PageLoad::Event::Finished, uri ? uri : ""});
    }
}

// Closing the window closes the page first, as a browser tab does: its
// beforeunload may ask the user, and pagehide / visibilitychange / unload run.
// A page that does not finish within this time does not keep the window.
constexpr guint kCloseGraceSeconds = 5;

WindowRecord* FindByWindow(GtkWidget* window) {
    for (auto& [id, record] : GetState().windows) {
        if (record->window == window) return record.get();
    }
    return nullptr;
}

void StopCloseTimer(WindowRecord& record) {
    if (record.close_timer) g_source_remove(record.close_timer);
    record.close_timer = 0;
}

void StartCloseTimer(WindowRecord& record) {
    StopCloseTimer(record);
    record.close_timer = g_timeout_add_seconds(
        kCloseGraceSeconds,
        [](gpointer data) -> gboolean {
            auto& windows = GetState().windows;
            auto it = windows.find(GPOINTER_TO_UINT(data));
            if (it != windows.end()) {
                std::fprintf(stderr, "quenlith: the page did not close within %u seconds; closing the window\n",
                             kCloseGraceSeconds);
                it->second->close_timer = 0;
                gtk_widget_destroy(it->second->window);
            }
            return G_SOURCE_REMOVE;
        },
        GUINT_TO_POINTER(record.id.value));
}

gboolean OnDeleteEvent(GtkWidget* window, GdkEvent*, gpointer) {
    WindowRecord* record = FindByWindow(window);
    if (!record) return FALSE;
    if (!record->closing) {
        record->closing = true;
        webkit_web_view_try_close(record->view);
        StartCloseTimer(*record);
    }
    return TRUE;  // the view's close signal (or the timer) destroys the window
}

// The page agreed to close. The engine's close does not run its pagehide,
// visibilitychange and unload handlers, so the window hides (the page turns
// hidden) and the page is left for a blank one; the window goes once that
// has replaced it, or when the timer runs out.
void OnViewClose(WebKitWebView* view, gpointer) {
    WindowRecord* record = FindByView(view);
    if (!record || record->leaving) return;
    record->leaving = true;
    gtk_widget_hide(record->window);
    record->blank_allowed = "about:blank";
    webkit_web_view_load_uri(view, "about:blank");
    StartCloseTimer(*record);
}

void FinishLeaving(WindowRecord& record) {
    StopCloseTimer(record);
    gtk_widget_destroy(record.window);
}

// "Leave this page?": a real dialog the user answers; no timer runs meanwhile.
gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    WindowRecord* record = FindByView(view);
    if (!record) return FALSE;
    if (record->leaving) {   // already answered: the page asks again as it is left
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    StopCloseTimer(*record);
    GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(record->window), GTK_DIALOG_MODAL,
                                                 GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Leave this page?");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                             "Changes you made on the page may not be saved.");
    gtk_window_set_title(GTK_WINDOW(question), "Leave page");
    gtk_dialog_add_buttons(GTK_DIALOG(question), "_Stay", GTK_RESPONSE_CANCEL, "_Leave", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    webkit_script_dialog_ref(dialog);
    g_object_set_data_full(G_OBJECT(question), "quenlith-script-dialog", dialog,
                           reinterpret_cast<GDestroyNotify>(webkit_script_dialog_unref));
    g_signal_connect(question, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* asked = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(self), "quenlith-script-dialog"));
        const bool leave = response == GTK_RESPONSE_ACCEPT;
        webkit_script_dialog_confirm_set_confirmed(asked, leave);
        webkit_script_dialog_close(asked);
        auto& windows = GetState().windows;
        if (auto it = windows.find(GPOINTER_TO_UINT(data)); it != windows.end() && it->second->closing) {
            // Staying keeps the window; leaving lets the page's unload handlers run, for a while.
            if (leave) StartCloseTimer(*it->second);
            else it->second->closing = false;
        }
        gtk_widget_destroy(GTK_WIDGET(self));
    }), GUINT_TO_POINTER(record->id.value));
    gtk_widget_show_all(question);
    return TRUE;
}

// window.open and target=_blank: no second web view is ever created.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void OnDestroy(GtkWidget* widget, gpointer) {
    auto& state = GetState();
    for (auto it = state.windows.begin(); it != state.windows.end(); ++it) {
        if (it->second->window == widget) {
            StopCloseTimer(*it->second);
            StopErrorRetries(*it->second);
            ReleaseDroppedCalls(*it->second);
            ForgetFrameGuardOrigins(state, webkit_web_view_get_page_id(it->second->view));
            if (it->second->on_closed) it->second->on_closed(it->second->id);
            state.windows.erase(it);
            break;
        }
    }
    if (state.windows.empty()) QuitEventLoop();
}

void ApplySettings(WebKitWebView* view, const context::WindowSpec& spec) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, !spec.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, spec.devtools.value_or(false));
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Calls and video: the engine's WebRTC and camera/microphone streams
    // (each request still goes through the permission prompt).
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    if (spec.user_agent) webkit_settings_set_user_agent(settings, spec.user_agent->c_str());
}

void SetIcon(GtkWindow* window, std::span<const std::uint8_t> rgba, int width, int height) {
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4 || width <= 0) return;
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4,
                                                 nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
}

}  // namespace
}  // namespace gtk

Result<WindowId> CreateWindow(WindowOptions options) {
    auto& state = gtk::GetState();
    if (!state.context) return Fail("the web view runtime is not initialised");
    const context::WindowSpec& spec = *options.spec;

    if (!state.navigation_filter) {
        g_autofree gchar* store =
            g_build_filename(g_get_user_cache_dir(), state.identifier.c_str(), "content-filters", nullptr);
        auto filter = gtk::CompileNavigationFilter(options.service_domain, store);
        if (!filter) return Fail(filter.error());
        state.navigation_filter = *filter;
    }

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    options.scripts.emplace_back(embedded::kHistoryKeysScript);
    for (const std::string& script : options.scripts) {
        g_autoptr(WebKitUserScript) user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
    }
    webkit_user_content_manager_add_filter(content, state.navigation_filter);

    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context,
                                                     "user-content-manager", content, nullptr));
    if (!view_widget) return Fail("failed to create the web view");
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
    gtk::SetFrameGuardOrigins(state, webkit_web_view_get_page_id(view), options.trusted_origins);
    gtk::ApplySettings(view, spec);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, spec.title.c_str());
    gtk_window_set_default_size(w, gtk::Px(spec.width), gtk::Px(spec.height));
    if (spec.min_width || spec.min_height || spec.max_width || spec.max_height) {
        GdkGeometry hints{};
        int mask = 0;
        if (spec.min_width || spec.min_height) {
            hints.min_width = gtk::Px(spec.min_width.value_or(0));
            hints.min_height = gtk::Px(spec.min_height.value_or(0));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (spec.max_width || spec.max_height) {
            hints.max_width = gtk::Px(spec.max_width.value_or(G_MAXSHORT));
            hints.max_height = gtk::Px(spec.max_height.value_or(G_MAXSHORT));
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    if (spec.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (spec.x && spec.y) gtk_window_move(w, gtk::Px(*spec.x), gtk::Px(*spec.y));
    gtk_window_set_resizable(w, spec.resizable);
    gtk_window_set_decorated(w, spec.decorations);
    gtk_window_set_deletable(w, spec.closable);
    gtk_window_set_keep_above(w, spec.always_on_top);
    gtk_window_set_keep_below(w, spec.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w, spec.skip_taskbar);
    gtk_window_set_accept_focus(w, spec.focusable);
    gtk_window_set_focus_on_map(w, spec.focus);
    gtk::SetIcon(w, options.icon_rgba, options.icon_width, options.icon_height);

    auto record = std::make_unique<gtk::WindowRecord>();
    record->id = WindowId{state.next_id++};
    record->window = window;
    record->view = view;
    record->window_label = spec.label;
    record->webview_label = spec.label;
    record->service_domain = options.service_domain;
    record->on_navigation = std::move(options.on_navigation);
    record->on_page_load = std::move(options.on_page_load);
    record->on_bridge_request = std::move(options.on_bridge_request);
    record->is_trusted_origin = std::move(options.is_trusted_origin);
    record->on_closed = std::move(options.on_closed);
    const WindowId id = record->id;
    gtk::WindowRecord& ref = *record;
    state.windows.emplace(id.value, std::move(record));

    // The page fills the window; the message and find bars above it take
    // space only while shown.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), gtk::CreateCrashBanner(ref), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), gtk::CreateFindBar(ref), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), view_widget, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);

    g_signal_connect(view, "load-changed", G_CALLBACK(gtk::OnLoadChanged), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(gtk::OnCreate), nullptr);
    gtk::ConnectNavigationSignals(ref);
    gtk::ConnectBrowserKeys(ref);
    gtk::ConnectCrashRecovery(ref);
    gtk::ConnectErrorPages(ref);
    gtk::ConnectPermissionRequests(ref);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk::OnDestroy), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk::OnDeleteEvent), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(gtk::OnViewClose), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(gtk::OnScriptDialog), nullptr);

    if (spec.maximized) gtk_window_maximize(w);
    if (spec.fullscreen) gtk_window_fullscreen(w);
    if (spec.visible) {
        gtk_widget_show_all(window);
        if (spec.focus) gtk_window_present(w);
    }
    gtk_widget_grab_focus(view_widget);
    webkit_web_view_load_uri(view, std::string(spec.url.href()).c_str());
    return id;
}

Result<void> EvaluateScript(WindowId window, std::string_view script) {
    auto& state = gtk::GetState();
    auto it = state.windows.find(window.value);
    if (it == state.windows.end() || !it->second->view) return Fail("the web view no longer exists");
    webkit_web_view_evaluate_javascript(it->second->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return Ok();
}

}  // namespace quenlith::webview

#include "webview/gtk/window.h"

#include <cmath>
#include <cstdio>

#include "policy/window_life.h"
#include "webview/gtk/runtime.h"
#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::embedded {
extern const std::string_view kHistoryKeysScript;
}

namespace quenlith::webview {

namespace gtk {
namespace {

constexpr char kWindowKey[] = "quenlith-window";
constexpr char kScriptDialogKey[] = "quenlith-script-dialog";

int Px(double logical) { return static_cast<int>(std::lround(logical)); }

// Closing the window closes the page first, as a browser tab does
// (policy/window_life.h): its beforeunload may ask the user, and pagehide /
// visibilitychange / unload run; a page that does not finish within the
// grace does not keep the window.
void StopCloseTimer(Window& window) {
    if (window.closing.timer) g_source_remove(window.closing.timer);
    window.closing.timer = 0;
}

void CarryOut(Window& window, const policy::LifeVerdict& verdict);

void StartCloseTimer(Window& window) {
    StopCloseTimer(window);
    constexpr auto kGraceSeconds = static_cast<guint>(policy::WindowLife::kGrace.count());
    window.closing.timer = g_timeout_add_seconds(
        kGraceSeconds,
        [](gpointer data) -> gboolean {
            Window* self = WindowFrom(data);
            if (!self) return G_SOURCE_REMOVE;
            self->closing.timer = 0;
            CarryOut(*self, self->closing.life.GraceExpired());
            return G_SOURCE_REMOVE;
        },
        &window);
}

// The steps of the window's life as WebKitGTK takes them; the question and
// its answer are the script-dialog handler's.
void CarryOut(Window& window, const policy::LifeVerdict& verdict) {
    if (verdict.timer == policy::GraceTimer::Start) StartCloseTimer(window);
    if (verdict.timer == policy::GraceTimer::Stop) StopCloseTimer(window);
    if (!verdict.line.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(verdict.line.size()), verdict.line.data());
    switch (verdict.step) {
        case policy::LifeStep::AskPage:
            webkit_web_view_try_close(window.view.get());
            break;
        case policy::LifeStep::LeavePage:
            // The engine's close does not run the page's pagehide,
            // visibilitychange and unload handlers: the window hides (the
            // page turns hidden) and the page is left for a blank one.
            gtk_widget_hide(window.window);
            LoadFromProgram(window, "about:blank");
            break;
        case policy::LifeStep::CloseWindow:
            gtk_widget_destroy(window.window);   // ends `window`
            break;
        default:
            break;
    }
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return;
    auto& self = *found;
    const char* uri = webkit_web_view_get_uri(view);
    if (self.closing.life.Leaving()) {
        if (event == WEBKIT_LOAD_COMMITTED) CarryOut(self, self.closing.life.PageGone());
        return;
    }
    const auto& report = self.options.on_page_load;
    if (event == WEBKIT_LOAD_COMMITTED) {
        ReleaseDroppedCalls(self);
        NoteCommitted(self);
        if (!CheckCommittedDocument(self, uri)) return;
        self.crash.last_committed_uri = uri ? uri : "";
        if (report) report(self.id, {PageLoad::Event::Started, uri ? uri : ""});
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (report) report(self.id, {PageLoad::Event::Finished, uri ? uri : ""});
    }
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return FALSE;
    auto& self = *found;
    // A page that does not answer cannot run its close handlers: the window
    // goes at once (its process ends with it).
    CarryOut(self, self.closing.life.CloseRequested(webkit_web_view_get_is_web_process_responsive(self.view.get())));
    return TRUE;  // the view's close signal (or the timer) destroys the window
}

// The page agreed to close (after its beforeunload), or closed itself.
void OnViewClose(WebKitWebView*, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return;
    auto& self = *found;
    CarryOut(self, self.closing.life.PageAgreed());
}

void OnLeaveAnswered(GtkDialog* question, gint response, gpointer data) {
    auto* asked = AttachedData<WebKitScriptDialog>(question, kScriptDialogKey);
    const bool leave = response == GTK_RESPONSE_ACCEPT;
    webkit_script_dialog_confirm_set_confirmed(asked, leave);
    webkit_script_dialog_close(asked);
    gtk_widget_destroy(GTK_WIDGET(question));
    if (Window* self = WindowFrom(data)) CarryOut(*self, self->closing.life.LeaveAnswered(leave));
}

// "Leave this page?": a real dialog the user answers; no timer runs meanwhile.
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    Window* found = WindowFrom(data);
    if (!found) return FALSE;
    auto& self = *found;
    const policy::LifeVerdict verdict = self.closing.life.LeaveQuestion();
    CarryOut(self, verdict);
    if (verdict.step == policy::LifeStep::AnswerLeave) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    // A child of the window: it goes with it, and its answer never outlives the window.
    GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(self.window),
                                                 static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                 GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Leave this page?");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                             "Changes you made on the page may not be saved.");
    gtk_window_set_title(GTK_WINDOW(question), "Leave page");
    gtk_dialog_add_buttons(GTK_DIALOG(question), "_Stay", GTK_RESPONSE_CANCEL, "_Leave", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    g_object_set_data_full(G_OBJECT(question), kScriptDialogKey, webkit_script_dialog_ref(dialog),
                           reinterpret_cast<GDestroyNotify>(webkit_script_dialog_unref));
    g_signal_connect(question, "response", G_CALLBACK(OnLeaveAnswered), &self);
    gtk_widget_show_all(question);
    return TRUE;
}

// window.open and target=_blank: no second web view is ever created.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Files and links dragged onto the window are the shell's: the web view is
// no drop target (the page never sees a dropped file, and a dropped address
// never loads), and the window takes the drop and does nothing with it.
void OnDropReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData*, guint, guint time, gpointer) {
    gtk_drag_finish(context, FALSE, FALSE, time);
}

void TakeDrops(GtkWidget* toplevel, GtkWidget* view) {
    gtk_drag_dest_unset(view);
    gtk_drag_dest_set(toplevel, static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP), nullptr,
                      0, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    gtk_drag_dest_add_uri_targets(toplevel);
    gtk_drag_dest_add_text_targets(toplevel);
    g_signal_connect(toplevel, "drag-data-received", G_CALLBACK(OnDropReceived), nullptr);
}

void OnDestroy(GtkWidget*, gpointer data) {
    Window* window = WindowFrom(data);
    if (!window) return;
    Runtime& runtime = window->runtime;
    runtime.windows.Remove(window->id);  // ends the window object
    if (runtime.windows.empty()) QuitEventLoop();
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

void ApplyGeometry(GtkWindow* w, const context::WindowSpec& spec) {
    gtk_window_set_title(w, spec.title.c_str());
    gtk_window_set_default_size(w, Px(spec.width), Px(spec.height));
    if (spec.min_width || spec.min_height || spec.max_width || spec.max_height) {
        GdkGeometry hints{};
        int mask = 0;
        if (spec.min_width || spec.min_height) {
            hints.min_width = Px(spec.min_width.value_or(0));
            hints.min_height = Px(spec.min_height.value_or(0));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (spec.max_width || spec.max_height) {
            hints.max_width = Px(spec.max_width.value_or(G_MAXSHORT));
            hints.max_height = Px(spec.max_height.value_or(G_MAXSHORT));
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    if (spec.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (spec.x && spec.y) gtk_window_move(w, Px(*spec.x), Px(*spec.y));
    gtk_window_set_resizable(w, spec.resizable);
    gtk_window_set_decorated(w, spec.decorations);
    gtk_window_set_deletable(w, spec.closable);
    gtk_window_set_keep_above(w, spec.always_on_top);
    gtk_window_set_keep_below(w, spec.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(w, spec.skip_taskbar);
    gtk_window_set_accept_focus(w, spec.focusable);
    gtk_window_set_focus_on_map(w, spec.focus);
}

void SetIcon(GtkWindow* window, std::span<const std::uint8_t> rgba, int width, int height) {
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4 || width <= 0) return;
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height,
                                                           width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
}

}  // namespace

Window::Window(Runtime& owner, WindowId window_id, WindowOptions window_options, WebKitWebView* web_view)
    : runtime(owner), id(window_id), options(std::move(window_options)), label(options.spec->label),
      start_uri(options.spec->url.href()), view(GRef<WebKitWebView>::Share(web_view)),
      // Every press is reported, and the content rules upgrade plain http.
      navigation(policy::MemorySettings{options.service_domain, true, true}) {
    options.spec = nullptr;   // the caller's definition lives only as long as its call
    g_object_set_data(G_OBJECT(web_view), kWindowKey, this);
}

Window::~Window() {
    WebKitWebView* web_view = view.get();
    // Nothing the engine or GTK still holds may reach this object again.
    g_object_set_data(G_OBJECT(web_view), kWindowKey, nullptr);
    g_signal_handlers_disconnect_by_data(web_view, this);
    for (gpointer part : {static_cast<gpointer>(window), static_cast<gpointer>(crash.banner),
                          static_cast<gpointer>(find.entry), static_cast<gpointer>(hang.question)}) {
        if (part) g_signal_handlers_disconnect_by_data(part, this);
    }
    // No engine process outlives its window: one stuck in a script would
    // never notice that the program has gone.
    webkit_web_view_terminate_web_process(web_view);
    StopCloseTimer(*this);
    StopAskingAgain(*this);
    StopErrorRetries(*this);
    ReleaseDroppedCalls(*this);
    ReleasePendingCalls(*this);
    ForgetTrustedOrigins(runtime, webkit_web_view_get_page_id(web_view));
    if (options.on_closed) options.on_closed(id);
}

Window* WindowOf(WebKitWebView* view) { return view ? AttachedData<Window>(view, kWindowKey) : nullptr; }

}  // namespace gtk

Result<WindowId> CreateWindow(WindowOptions options) {
    auto& runtime = gtk::TheRuntime();
    if (!runtime.context) return Fail("the web view runtime is not initialised");
    if (!options.spec) return Fail("a window needs its definition");
    const context::WindowSpec spec = *options.spec;

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    options.scripts.emplace_back(embedded::kHistoryKeysScript);
    for (const std::string& script : options.scripts) {
        g_autoptr(WebKitUserScript) user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
    }

    GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime.context.get(),
                                                     "user-content-manager", content, nullptr));
    if (!view_widget) return Fail("failed to create the web view");
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
    runtime.invoke_key = options.invoke_key;
    gtk::SetTrustedOrigins(runtime, webkit_web_view_get_page_id(view), options.trusted_origins);
    gtk::ApplySettings(view, spec);

    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(toplevel);
    gtk::ApplyGeometry(w, spec);
    gtk::SetIcon(w, options.icon_rgba, options.icon_width, options.icon_height);

    const WindowId id = runtime.windows.NextId();
    gtk::Window& window = runtime.windows.Add(id, std::make_unique<gtk::Window>(runtime, id, std::move(options), view));
    window.window = toplevel;

    // The page fills the window; the message and find bars above it take
    // space only while shown.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), gtk::CreateCrashBanner(window), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), gtk::CreateFindBar(window), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), view_widget, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(toplevel), column);
    gtk::TakeDrops(toplevel, view_widget);

    gtk::ConnectNavigation(window);  // first: it answers the leave question it asks itself
    g_signal_connect(view, "load-changed", G_CALLBACK(gtk::OnLoadChanged), &window);
    g_signal_connect(view, "create", G_CALLBACK(gtk::OnCreate), &window);
    g_signal_connect(view, "close", G_CALLBACK(gtk::OnViewClose), &window);
    g_signal_connect(view, "script-dialog", G_CALLBACK(gtk::OnScriptDialog), &window);
    gtk::ConnectBrowserKeys(window);
    gtk::ConnectCrashRecovery(window);
    gtk::ConnectErrorPages(window);
    gtk::ConnectPermissionRequests(window);
    gtk::ConnectSignIn(window);
    gtk::ConnectUnresponsivePage(window);
    gtk::ConnectContextMenu(window);
    gtk::ConnectBridgeMessages(window);
    g_signal_connect(toplevel, "destroy", G_CALLBACK(gtk::OnDestroy), &window);
    g_signal_connect(toplevel, "delete-event", G_CALLBACK(gtk::OnDeleteEvent), &window);

    if (spec.maximized) gtk_window_maximize(w);
    if (spec.fullscreen) gtk_window_fullscreen(w);
    if (spec.visible) {
        gtk_widget_show_all(toplevel);
        if (spec.focus) gtk_window_present(w);
    }
    gtk_widget_grab_focus(view_widget);
    // The window shows at once; its first page loads once the rules are in place.
    gtk::WhenNavigationRulesReady(runtime, [id, &r = runtime] {
        gtk::Window* ready = r.windows.Find(id);
        if (!ready) return;
        WebKitWebView* web_view = ready->view.get();
        if (r.navigation_filter) {
            webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(web_view),
                                                   r.navigation_filter.get());
        }
        gtk::LoadFromProgram(*ready, ready->start_uri);
    });
    return id;
}

Result<void> EvaluateScript(WindowId id, std::string_view script) {
    auto& runtime = gtk::TheRuntime();
    gtk::Window* window = runtime.windows.Find(id);
    if (!window) return Fail("the web view no longer exists");
    if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr)) {
        return Fail("the script is not UTF-8");
    }
    // Nothing else could run it: reporting success would hide a page
    // without its links.
    if (!runtime.web_process_module) return Fail("the web process module is missing");
    // The web process module runs it in the page's main frame: the engine's
    // own evaluation would carry each result back into a JavaScript engine
    // of this process, which it starts for that (some 5 MiB).
    webkit_web_view_send_message_to_page(
        window->view.get(),
        webkit_user_message_new(gtk::web_process::kEvaluateMessage, g_variant_new_string(std::string(script).c_str())),
        nullptr, nullptr, nullptr);
    return Ok();
}

}  // namespace quenlith::webview

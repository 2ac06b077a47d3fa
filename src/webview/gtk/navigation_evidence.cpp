// What WebKitGTK tells of the window's navigations, read into the window's
// navigation memory (policy/navigation_memory.h), whose verdicts are carried
// out here. The rule itself is policy/navigation_policy.h; this file alone
// reads the engine's evidence:
// - decide-policy's navigation action: the target, the Referer (the
//   initiator's; WebKit sends the frame's origin even under a no-referrer
//   policy), the user gesture, redirect, back/forward/reload, the method. It
//   never says which frame navigates, except that a redirect's request
//   carries Sec-Fetch-Dest (document or iframe, https only). The document is
//   therefore not known yet, and the navigation goes ahead as a frame's until
//   the engine says it is the window's page's:
//   - the content rules (navigation_filter.cpp) block an http(s) document
//     off the service at the top before any request: load-failed 104;
//   - the answer of a web, blob: or data: address comes as a response
//     decision whose is_main_frame_main_resource says whose it is, before
//     anything replaces the page; a top-level load that fails before an
//     answer arrives as load-failed;
//   - about: pages get no request and no answer, and commit at once. Without
//     a gesture, WebKit itself keeps frames of other sites from moving the
//     window to one, so such a navigation is a frame's or the service's own
//     (the commit check covers that). With one, the window's page is held
//     for it (PageHold below): the web process module, told just before the
//     navigation goes ahead, asks the window's leave question when the
//     window's page (not a frame's) is the document it unloads first, before
//     the new one commits; the answer "stay" stops it.
//   about:srcdoc only ever loads in a frame.
// - the presses on the view (a gesture is the newest press's), the link
//   script's announcements from the service's page (the web process module),
//   and each committed top-level document, checked again.
// Hand-offs run from the main loop after the engine's signal has returned.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "platform/main_loop.h"
#include "policy/downloads.h"
#include "url/url.h"
#include "webview/gtk/request_headers.h"
#include "webview/gtk/runtime.h"
#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::webview::gtk {

namespace {

// Not in the 4.1 header's enum: a load stopped by a content rule.
constexpr int kBlockedByContentFilter = 104;
using web_process::kAnnounceMessage;

// Carries a verdict out: says why, and hands off once the engine's event has
// returned (a launch may show the desktop's own UI). True when the
// navigation stops.
bool CarryOut(Window& window, policy::Verdict verdict) {
    if (!verdict.reason.empty()) std::fprintf(stderr, "quenlith: %s\n", verdict.reason.c_str());
    if (verdict.kind == policy::Verdict::Kind::HandOff && window.options.hand_off) {
        platform::PostToMainLoop(
            [open = window.options.hand_off, address = std::move(verdict.address)] { open(address); });
    }
    return verdict.Stops();
}

gboolean Ignore(WebKitPolicyDecision* decision) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void SendBack(Window& window, std::string address) {
    // Leave the signal handler first: the engine is in the middle of the commit.
    struct Back {
        GRef<WebKitWebView> view;
        std::string address;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* back = static_cast<Back*>(data);
            WebKitWebView* view = back->view.get();
            if (Window* w = WindowOf(view)) {
                webkit_web_view_stop_loading(view);
                if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
                else if (!back->address.empty())
                    LoadFromProgram(*w, back->address);
            }
            return G_SOURCE_REMOVE;
        },
        new Back{GRef<WebKitWebView>::Share(window.view.get()), std::move(address)},
        [](gpointer data) { delete static_cast<Back*>(data); });
}

bool IsDownloadResponse(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    SoupMessageHeaders* headers =
        webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    const char* disposition = HeaderOf(headers, "Content-Disposition");
    return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

gboolean OnResponse(Window& window, WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        return CarryOut(window, window.navigation.OnResponse(uri ? uri : "")) ? Ignore(decision) : FALSE;
    }
    // A frame's answer that the engine would save as a file.
    if (!IsDownloadResponse(response_decision)) return FALSE;
    if (DownloadIsFromService(window, webkit_response_policy_decision_get_request(response_decision), false)) {
        return FALSE;
    }
    policy::WriteDownloadRefused(uri ? uri : "");
    return Ignore(decision);
}

bool IsAboutPage(const char* uri) {
    if (!uri) return false;
    auto parsed = url::Parse(uri);
    return parsed && parsed->scheme() == "about" && parsed->pathname() != "srcdoc";
}

policy::NavigationStart StartOf(const Window& window, WebKitNavigationAction* action, WebKitURIRequest* request,
                                const char* uri) {
    policy::NavigationStart start;
    start.target = uri;
    const char* referer = RequestHeader(request, "Referer");
    start.referer = referer ? referer : "";
    start.user_flag = webkit_navigation_action_is_user_gesture(action);
    start.redirect = webkit_navigation_action_is_redirect(action);
    const auto kind = webkit_navigation_action_get_navigation_type(action);
    start.revisit = kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD;
    start.body = g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0;
    if (const char* dest = start.redirect ? RequestHeader(request, "Sec-Fetch-Dest") : nullptr) {
        start.document = std::strcmp(dest, "document") == 0 ? policy::Document::Top : policy::Document::Frame;
    } else if (IsAboutPage(uri) && !start.user_flag) {
        // WebKit lets no frame of another site move the window to an about:
        // page without a gesture: only the service's own documents can, and
        // the commit check covers those. It is a frame's as far as frames of
        // other sites go (new frames' about:blank loads go ahead unheld).
        start.document = policy::Document::Frame;
    } else if (IsAboutPage(uri) && !window.runtime.web_process_module) {
        // The window's page cannot be held for it: taken as the window's
        // page's (a frame of another site may have had the click).
        start.document = policy::Document::Top;
    }
    return start;
}

// While an about: navigation whose document is not known goes ahead, the
// window's page is held for it: the web process module is told just before
// (the message and the decision's answer reach the page's process in that
// order), and no other navigation goes ahead until it says which document
// the held one unloaded first, or the hold's time is up. So the first unload
// after the message is the held navigation's, whatever the page does
// meanwhile; those waiting then go in the order they came.
struct Waiting {
    GRef<WebKitPolicyDecision> decision;
    policy::Verdict verdict;
    bool hold = false;
};

struct PageHold {
    bool active = false;
    guint timer = 0;
    std::deque<Waiting> waiting;
    ~PageHold() {
        // Decisions still waiting go with the view.
        if (timer) g_source_remove(timer);
    }
};

constexpr char kPageHoldKey[] = "quenlith-page-hold";

PageHold& HoldOf(Window& window) {
    auto* hold = static_cast<PageHold*>(g_object_get_data(G_OBJECT(window.view.get()), kPageHoldKey));
    if (!hold) {
        hold = new PageHold;
        g_object_set_data_full(G_OBJECT(window.view.get()), kPageHoldKey, hold,
                               [](gpointer data) { delete static_cast<PageHold*>(data); });
    }
    return *hold;
}

void Release(Window& window);

void Answer(Window& window, WebKitPolicyDecision* decision, policy::Verdict verdict, bool hold) {
    if (!hold) {
        if (CarryOut(window, std::move(verdict))) webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return;
    }
    PageHold& state = HoldOf(window);
    state.active = true;
    state.timer = g_timeout_add(
        web_process::kHoldMilliseconds,
        [](gpointer data) -> gboolean {
            if (Window* w = WindowFrom(data)) {
                HoldOf(*w).timer = 0;
                w->navigation.EndTopUnloadWait();  // nothing unloaded: a new frame's first document
                Release(*w);
            }
            return G_SOURCE_REMOVE;
        },
        &window);
    webkit_web_view_send_message_to_page(
        window.view.get(), webkit_user_message_new(web_process::kHoldTopMessage, nullptr), nullptr, nullptr, nullptr);
    webkit_policy_decision_use(decision);
}

// The held navigation has shown which document it replaces (or had its time).
void Release(Window& window) {
    PageHold& state = HoldOf(window);
    if (state.timer) g_source_remove(state.timer);
    state.timer = 0;
    state.active = false;
    while (!state.active && !state.waiting.empty()) {
        Waiting next = std::move(state.waiting.front());
        state.waiting.pop_front();
        Answer(window, next.decision.get(), std::move(next.verdict), next.hold);
    }
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return Ignore(decision);
    Window* found = WindowFrom(data);
    if (!found) return Ignore(decision);
    auto& window = *found;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return OnResponse(window, decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;

    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    policy::Verdict verdict = window.navigation.OnStarting(StartOf(window, action, request, uri ? uri : ""));
    const bool hold = verdict.kind == policy::Verdict::Kind::FrameOnly && IsAboutPage(uri);
    PageHold& state = HoldOf(window);
    if (state.active) {
        state.waiting.push_back({GRef<WebKitPolicyDecision>::Share(decision), std::move(verdict), hold});
    } else {
        Answer(window, decision, std::move(verdict), hold);
    }
    return TRUE;
}

// The window's leave question, asked by the web process module for an
// about: navigation it was told of: the window's page is being left for it.
gboolean OnLeaveQuestion(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    if (g_strcmp0(webkit_script_dialog_get_message(dialog), web_process::kHoldTopQuestion) != 0) return FALSE;
    Window* window = WindowFrom(data);
    if (!window) return FALSE;
    policy::Verdict verdict = window->navigation.OnTopUnloading();
    // Stay: the window's page is kept as it is.
    webkit_script_dialog_confirm_set_confirmed(dialog, !CarryOut(*window, std::move(verdict)));
    Release(*window);
    return TRUE;
}

bool IsCancellation(const GError* error) {
    return (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return FALSE;
    auto& window = *found;
    if (!error) return FALSE;
    const std::string address = failing_uri ? failing_uri : "";
    if (error->domain != WEBKIT_POLICY_ERROR) {
        // A top-level load that may not replace the window's page anyway
        // (a frame of another site moving it) shows no error page either.
        if (CarryOut(window, window.navigation.OnTopFailed(address))) return TRUE;
        // A refused navigation, a hand-off or a download is no failure to show.
        if (!IsCancellation(error)) ShowErrorPage(window, address, true, error->message);
        return TRUE;
    }
    switch (error->code) {
        case kBlockedByContentFilter:
            CarryOut(window, window.navigation.OnBlocked(address));
            return TRUE;  // keep the current page instead of an error page
        case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:  // our own ignore
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return TRUE;
        default: return FALSE;
    }
}

gboolean OnInput(GtkWidget*, GdkEvent*, gpointer data) {
    if (Window* window = WindowFrom(data)) window->navigation.NoteUserInput();
    return FALSE;
}

gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), web_process::kFrameUnloadMessage) == 0) {
        if (Window* window = WindowFrom(data)) {
            window->navigation.EndTopUnloadWait();
            Release(*window);
        }
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), kAnnounceMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
    Window* window = WindowFrom(data);
    if (!window) return TRUE;
    // Only the window's own page is given the function that announces.
    const char* current = webkit_web_view_get_uri(view);
    window->navigation.NoteAnnouncement(g_variant_get_string(params, nullptr), current ? current : "");
    return TRUE;
}

}  // namespace

bool CheckCommittedDocument(Window& window, const char* uri) {
    policy::Verdict verdict = window.navigation.OnCommitted(uri ? uri : "");
    if (verdict.kind != policy::Verdict::Kind::SendBack) return true;
    std::string address = std::move(verdict.address);
    CarryOut(window, std::move(verdict));
    SendBack(window, std::move(address));
    return false;
}

void LoadFromProgram(Window& window, const std::string& uri) {
    window.navigation.NoteProgramNavigation(uri);
    webkit_web_view_load_uri(window.view.get(), uri.c_str());
}

void ConnectNavigation(Window& window) {
    WebKitWebView* view = window.view.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), &window);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &window);
    g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), &window);
    // Before the window's own leave question (window.cpp), which this one is not.
    g_signal_connect(view, "script-dialog", G_CALLBACK(OnLeaveQuestion), &window);
    // Every press is a new user action: it lets a page open one thing on the desktop.
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnInput), &window);
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnInput), &window);
}

}  // namespace quenlith::webview::gtk

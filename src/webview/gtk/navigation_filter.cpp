// Top-level navigations on WebKitGTK. decide-policy cannot tell a top-level
// navigation from a frame's, so http(s) documents are filtered by a content
// rule set restricted to the top frame: every top-level http(s) document is
// blocked before any request unless its host is the service domain or one of
// its subdomains; the block arrives as load-failed. Other schemes are
// decided at decide-policy; redirects carry Sec-Fetch-Dest, which tells a
// top-level one. As a second line, the answer to every top-level load and
// every committed top-level document are checked again, so nothing off the
// service becomes the window's page even if a rule above were wrong.
// Every decision is the window's navigation guard's
// (policy/navigation_guard.h): this file only translates the engine's events
// for it and carries its verdicts out.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/main_loop.h"
#include "policy/downloads.h"
#include "webview/gtk/request_headers.h"
#include "webview/gtk/runtime.h"
#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::webview::gtk {

namespace {

// Not in the 4.1 header's enum: a load stopped by a content rule.
constexpr int kBlockedByContentFilter = 104;
using web_process::kAnnounceMessage;

std::string EscapeForRule(std::string_view domain) {
    std::string out;
    for (char c : domain) {
        if (c == '.') out += "\\\\.";   // JSON-escaped "\."
        else out += c;
    }
    return out;
}

std::string NavigationRules(std::string_view service_domain) {
    // The host is anchored at both ends: nothing before it but "//" and
    // labels, nothing after it but port digits and "/". An address with user
    // information ("https://<domain>:x@evil.example/") never matches; the
    // navigation handler, which parses it, decides those.
    const std::string host = "([^/?#@:]+\\\\.)?" + EscapeForRule(service_domain) + "(:[0-9]+)?/";
    // The service is an https application: every plain http request to its
    // hosts (documents, frames, everything else) is upgraded before it is
    // sent, as a browser does for a preloaded HSTS domain. The engine's
    // make-https keeps to http's default port; the web process module
    // upgrades the others (web_process/web_process.cpp).
    return R"([{"trigger":{"url-filter":"^https?://","resource-type":["document"],"load-context":["top-frame"]},)"
           R"("action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":"^https?://)" + host +
           R"(","resource-type":["document"],"load-context":["top-frame"]},"action":{"type":"ignore-previous-rules"}},)"
           R"({"trigger":{"url-filter":"^http://)" + host + R"("},"action":{"type":"make-https"}}])";
}

// Carries a verdict of the window's guard out: says why, and hands off once
// the engine's event has returned (a launch may show the desktop's own UI).
// True when the navigation stops.
bool CarryOut(Window& window, policy::Verdict verdict) {
    if (!verdict.reason.empty()) std::fprintf(stderr, "quenlith: %s\n", verdict.reason.c_str());
    if (verdict.kind == policy::Verdict::Kind::HandOff && window.options.hand_off) {
        platform::PostToMainLoop([open = window.options.hand_off, address = std::move(verdict.address)] {
            open(address);
        });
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
                else if (!back->address.empty()) LoadFromProgram(*w, back->address);
            }
            return G_SOURCE_REMOVE;
        },
        new Back{GRef<WebKitWebView>::Share(window.view.get()), std::move(address)},
        [](gpointer data) { delete static_cast<Back*>(data); });
}

bool IsDownloadResponse(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    const char* disposition = HeaderOf(headers, "Content-Disposition");
    return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

gboolean OnResponse(Window& window, WebKitPolicyDecision* decision) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        const std::string address = uri ? uri : "";
        policy::Verdict verdict = window.guard.OnResponse(address);
        // Without the rules no top-level document was stopped before its
        // request: what they would have blocked is handed off here instead,
        // as it would have been on their block.
        if (window.runtime.rules_by_checks_only && verdict.Stops()) verdict = window.guard.OnBlocked(address);
        return CarryOut(window, verdict) ? Ignore(decision) : FALSE;
    }
    // A frame's answer that the engine would save as a file.
    if (!IsDownloadResponse(response_decision)) return FALSE;
    if (DownloadIsFromService(window, webkit_response_policy_decision_get_request(response_decision), false)) {
        return FALSE;
    }
    policy::WriteDownloadRefused(uri ? uri : "");
    return Ignore(decision);
}

// What decide-policy tells of a navigation. It never says which frame
// navigates; a redirect's Sec-Fetch-Dest does (https only).
policy::NavigationStart StartOf(WebKitNavigationAction* action, WebKitURIRequest* request, const char* uri) {
    policy::NavigationStart start;
    start.target = uri;
    const char* referer = RequestHeader(request, "Referer");
    start.referer = referer ? referer : "";
    start.user_flag = webkit_navigation_action_is_user_gesture(action);
    start.redirect = webkit_navigation_action_is_redirect(action);
    const auto kind = webkit_navigation_action_get_navigation_type(action);
    start.revisit = kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD;
    start.has_body = g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0;
    if (start.redirect) {
        const char* dest = RequestHeader(request, "Sec-Fetch-Dest");
        if (dest) start.frame = std::strcmp(dest, "document") == 0 ? policy::NavigationFrame::Top : policy::NavigationFrame::Frame;
    }
    return start;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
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
    const policy::NavigationStart start = StartOf(action, request, uri ? uri : "");
    return CarryOut(window, window.guard.OnStarting(start)) ? Ignore(decision) : FALSE;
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
    if (error->domain != WEBKIT_POLICY_ERROR) {
        // A refused navigation, a hand-off or a download is no failure to show.
        if (!IsCancellation(error)) ShowErrorPage(window, failing_uri ? failing_uri : "", true, error->message);
        return TRUE;
    }
    switch (error->code) {
        case kBlockedByContentFilter:
            CarryOut(window, window.guard.OnBlocked(failing_uri ? failing_uri : ""));
            return TRUE;  // keep the current page instead of an error page
        case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:   // our own ignore
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean OnInput(GtkWidget*, GdkEvent*, gpointer data) {
    if (Window* window = WindowFrom(data)) window->guard.NoteUserInput();
    return FALSE;
}

gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kAnnounceMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
    Window* window = WindowFrom(data);
    if (!window) return TRUE;
    const char* current = webkit_web_view_get_uri(view);
    window->guard.NoteAnnouncement(g_variant_get_string(params, nullptr), current ? current : "");
    return TRUE;
}

// The compiled rules are kept in the engine's filter store under a name made
// from their text: a start loads them (no compiling), and compiles them only
// when they have changed; older ones are removed then.
struct RulesJob {
    Runtime* runtime = nullptr;
    GRef<WebKitUserContentFilterStore> store;
    std::string identifier;
    std::string rules;
    std::string temporary;   // a folder of this run's only, removed once compiled
};

std::string RulesIdentifier(const std::string& rules) {
    g_autofree gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, rules.c_str(), -1);
    return "quenlith-navigation-" + std::string(digest).substr(0, 16);
}

void RulesReady(Runtime& runtime, ContentFilterRef filter) {
    runtime.navigation_filter = std::move(filter);
    for (auto& start : std::exchange(runtime.waiting_for_rules, {})) start();
}

// The program still starts: the navigation handler, the check of each
// top-level answer and of each committed document keep other sites out
// without the rules, after their request has gone out (see OnResponse).
void RulesFailed(Runtime& runtime, const std::string& why) {
    std::fprintf(stderr,
                 "quenlith: cannot compile the navigation rules (%s); other sites are kept out by the navigation "
                 "checks alone, after their address was asked for\n",
                 why.c_str());
    runtime.rules_by_checks_only = true;
    for (auto& start : std::exchange(runtime.waiting_for_rules, {})) start();
}

void Compile(std::unique_ptr<RulesJob> job);

void ForgetOlderRules(std::unique_ptr<RulesJob> job) {
    WebKitUserContentFilterStore* store = job->store.get();
    webkit_user_content_filter_store_fetch_identifiers(
        store, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<RulesJob> done(static_cast<RulesJob*>(data));
            g_auto(GStrv) identifiers =
                webkit_user_content_filter_store_fetch_identifiers_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result);
            for (gchar** name = identifiers; name && *name; ++name) {
                if (g_str_has_prefix(*name, "quenlith-navigation") && done->identifier != *name) {
                    webkit_user_content_filter_store_remove(done->store.get(), *name, nullptr, nullptr, nullptr);
                }
            }
        },
        job.release());
}

void OnCompiled(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RulesJob> job(static_cast<RulesJob*>(data));
    g_autoptr(GError) error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
    if (!job->temporary.empty()) {
        // The engine maps the compiled rules into memory: their folder can go at once.
        RemoveFolderTree(job->temporary);
        if (!filter) return RulesFailed(*job->runtime, error ? error->message : "the engine gave no reason");
        return RulesReady(*job->runtime, ContentFilterRef::Adopt(filter));
    }
    if (filter) {
        Runtime& runtime = *job->runtime;
        ForgetOlderRules(std::move(job));
        return RulesReady(runtime, ContentFilterRef::Adopt(filter));
    }
    std::fprintf(stderr,
                 "quenlith: cannot keep the navigation rules under %s (%s); they are compiled for this run only\n",
                 job->runtime->profile.cache.c_str(), error ? error->message : "");
    std::string why;
    job->temporary = MakeTemporaryFolder("quenlith-rules-XXXXXX", why);
    if (job->temporary.empty()) return RulesFailed(*job->runtime, why);
    job->store = GRef<WebKitUserContentFilterStore>::Adopt(webkit_user_content_filter_store_new(job->temporary.c_str()));
    Compile(std::move(job));
}

void Compile(std::unique_ptr<RulesJob> job) {
    g_autoptr(GBytes) source = g_bytes_new(job->rules.data(), job->rules.size());
    WebKitUserContentFilterStore* store = job->store.get();
    const std::string identifier = job->identifier;
    webkit_user_content_filter_store_save(store, identifier.c_str(), source, nullptr, OnCompiled, job.release());
}

void OnLoaded(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RulesJob> job(static_cast<RulesJob*>(data));
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, nullptr);
    if (filter) return RulesReady(*job->runtime, ContentFilterRef::Adopt(filter));
    Compile(std::move(job));   // first start, changed rules, or a damaged store
}

}  // namespace

bool CheckCommittedDocument(Window& window, const char* uri) {
    policy::Verdict verdict = window.guard.OnCommitted(uri ? uri : "");
    if (verdict.kind != policy::Verdict::Kind::SendBack) return true;
    std::string address = std::move(verdict.address);
    CarryOut(window, std::move(verdict));
    SendBack(window, std::move(address));
    return false;
}

void LoadFromProgram(Window& window, const std::string& uri) {
    window.guard.NoteProgramNavigation(uri);
    webkit_web_view_load_uri(window.view.get(), uri.c_str());
}

void PrepareNavigationRules(Runtime& runtime, std::string_view service_domain) {
    auto job = std::make_unique<RulesJob>();
    job->runtime = &runtime;
    job->rules = NavigationRules(service_domain);
    job->identifier = RulesIdentifier(job->rules);
    std::string why;
    if (runtime.profile.cache.empty()) {
        job->temporary = MakeTemporaryFolder("quenlith-rules-XXXXXX", why);
        if (job->temporary.empty()) return RulesFailed(runtime, why);
    }
    const std::string folder = job->temporary.empty() ? runtime.profile.cache + "/content-filters" : job->temporary;
    job->store = GRef<WebKitUserContentFilterStore>::Adopt(webkit_user_content_filter_store_new(folder.c_str()));
    if (!job->temporary.empty()) return Compile(std::move(job));
    WebKitUserContentFilterStore* store = job->store.get();
    const std::string identifier = job->identifier;
    webkit_user_content_filter_store_load(store, identifier.c_str(), nullptr, OnLoaded, job.release());
}

void WhenNavigationRulesReady(Runtime& runtime, std::function<void()> start) {
    if (runtime.navigation_filter || runtime.rules_by_checks_only) return start();
    runtime.waiting_for_rules.push_back(std::move(start));
}

void ConnectNavigation(Window& window) {
    WebKitWebView* view = window.view.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), &window);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &window);
    g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), &window);
    // Every press is a new user action: it lets a page open one thing on the desktop.
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnInput), &window);
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnInput), &window);
}

}  // namespace quenlith::webview::gtk

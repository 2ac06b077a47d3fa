// Top-level navigations on WebKitGTK. decide-policy cannot tell a top-level
// navigation from a frame's, so http(s) documents are filtered by a content
// rule set restricted to the top frame: every top-level http(s) document is
// blocked before any request unless its host is the service domain or one of
// its subdomains; the block arrives as load-failed, where the navigation
// handler (which hands the URL off) is asked. Other schemes are decided at
// decide-policy; redirects carry Sec-Fetch-Dest, which tells a top-level one.
// As a second line, the answer to every top-level load and every committed
// top-level document are checked again, so nothing off the service becomes
// the window's page even if a rule above were wrong.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "policy/downloads.h"
#include "policy/service_documents.h"
#include "policy/top_documents.h"
#include "url/url.h"
#include "webview/gtk/request_headers.h"
#include "webview/gtk/runtime.h"
#include "webview/gtk/web_process/startup_data.h"

namespace quenlith::webview::gtk {

namespace {

// Not in the 4.1 header's enum: a load stopped by a content rule.
constexpr int kBlockedByContentFilter = 104;
using web_process::kAnnounceMessage;
constexpr std::size_t kPendingKept = 32;
constexpr std::size_t kAnnouncedKept = 8;
constexpr auto kAnnouncementLife = std::chrono::seconds(5);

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

// Returns true when the navigation was refused (the handler has handed it off or said why not).
bool Refused(Window& window, const url::Url& target, const NavigationContext& how) {
    const auto& handler = window.options.on_navigation;
    return handler && !handler(target, how);
}

// The engine names the document that started an http(s) request in its
// Referer (a page can drop it, never forge it).
bool RefererIsService(const Window& window, WebKitURIRequest* request) {
    const char* referer = RequestHeader(request, "Referer");
    return referer && policy::IsServiceDocument(referer, window.options.service_domain);
}

// Whether the service's page said it is about to navigate to `uri` (used up).
bool TakeAnnouncement(NavigationState& state, std::string_view uri) {
    const auto now = std::chrono::steady_clock::now();
    while (!state.announced.empty() && now - state.announced.front().at > kAnnouncementLife) {
        state.announced.pop_front();
    }
    for (auto it = state.announced.begin(); it != state.announced.end(); ++it) {
        if (it->uri == uri) {
            state.announced.erase(it);
            return true;
        }
    }
    return false;
}

bool MayBeWindowPage(const Window& window, const url::Url& target, std::string_view uri) {
    return policy::MayBeWindowPage(target, uri, window.options.service_domain, window.navigation.blank_allowed);
}

void SendBack(Window& window) {
    // Leave the signal handler first: the engine is in the middle of the commit.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto view = GRef<WebKitWebView>::Adopt(static_cast<WebKitWebView*>(data));
            if (Window* w = WindowOf(view.get())) {
                webkit_web_view_stop_loading(view.get());
                if (webkit_web_view_can_go_back(view.get())) webkit_web_view_go_back(view.get());
                else if (!w->navigation.last_good_uri.empty())
                    webkit_web_view_load_uri(view.get(), w->navigation.last_good_uri.c_str());
            }
            return G_SOURCE_REMOVE;
        },
        g_object_ref(window.view.get()));
}

NavigationContext TakePending(NavigationState& state, std::string_view uri) {
    for (auto it = state.pending.rbegin(); it != state.pending.rend(); ++it) {
        if (it->uri == uri) {
            NavigationContext how = it->how;
            state.pending.erase(std::next(it).base());
            return how;
        }
    }
    return {};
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
    auto target = url::Parse(uri ? uri : "");
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        if (target && MayBeWindowPage(window, *target, uri)) return FALSE;
        // Without the rules no top-level document was stopped before its
        // request: the navigation handler is asked here instead (it hands
        // the address off), as it would have been on the rules' block.
        if (window.runtime.rules_by_checks_only && target && url::IsHttpScheme(target->scheme()) &&
            !policy::RefusedBeforeAsking(uri, &*target, window.options.service_domain) &&
            Refused(window, *target, TakePending(window.navigation, uri))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        policy::WriteNotShown(uri ? uri : "");
    } else {
        // A frame's answer that the engine would save as a file.
        if (!IsDownloadResponse(response_decision)) return FALSE;
        if (DownloadIsFromService(window, webkit_response_policy_decision_get_request(response_decision), false)) {
            return FALSE;
        }
        policy::WriteDownloadRefused(uri ? uri : "");
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    Window* found = WindowFrom(data);
    if (!found) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto& window = *found;
    NavigationState& state = window.navigation;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return OnResponse(window, decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;

    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    auto target = url::Parse(uri ? uri : "");
    if (!target) return FALSE;  // an unparsable target goes ahead without asking

    NavigationContext how;
    how.gesture = webkit_navigation_action_is_user_gesture(action) ? state.input_serial : 0;
    how.redirect = webkit_navigation_action_is_redirect(action);
    how.from_service_document = TakeAnnouncement(state, uri) ||
                                (url::IsHttpScheme(target->scheme()) && RefererIsService(window, request));

    if (url::IsHttpScheme(target->scheme())) {
        if (how.redirect) {
            const char* dest = RequestHeader(request, "Sec-Fetch-Dest");
            if (dest && std::strcmp(dest, "document") == 0 && Refused(window, *target, how)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        // A frame of another site moving the window to the service (frames
        // navigating themselves there are refused alike: nothing is lost).
        const char* referer = RequestHeader(request, "Referer");
        const auto kind = webkit_navigation_action_get_navigation_type(action);
        const bool revisit = kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD;
        if (!revisit && policy::RefusedForeignMove(*target, referer ? referer : "",
                                                   webkit_navigation_action_is_user_gesture(action),
                                                   window.options.service_domain)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The content rules decide top-level http(s) documents; if they block
        // this one, the handler is asked then, with what is known now.
        state.pending.push_back({uri, how});
        if (state.pending.size() > kPendingKept) state.pending.pop_front();
        return FALSE;
    }
    // Other schemes (mailto, tel, file, custom, blob, data, about): treated as
    // top-level, since frames rarely navigate to them.
    if (Refused(window, *target, how)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const std::string_view scheme = target->scheme();
    if ((scheme == "about" || scheme == "data") && how.from_service_document) state.blank_allowed = uri;
    return FALSE;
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
        case kBlockedByContentFilter: {
            const std::string uri = failing_uri ? failing_uri : "";
            const NavigationContext how = TakePending(window.navigation, uri);
            auto target = url::Parse(uri);
            if (policy::RefusedBeforeAsking(uri, target ? &*target : nullptr, window.options.service_domain)) {
                // said why
            } else if (!Refused(window, *target, how)) {
                // The rules block only hosts off the service; an on-service
                // URL here is a redirect from it to plain http elsewhere,
                // whose target the engine does not report.
                std::fprintf(stderr, "quenlith: blocked a redirect from %s to a page off the service\n", uri.c_str());
            }
            return TRUE;  // keep the current page instead of an error page
        }
        case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:   // our own ignore
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean OnInput(GtkWidget*, GdkEvent*, gpointer data) {
    if (Window* window = WindowFrom(data)) ++window->navigation.input_serial;
    return FALSE;
}

gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kAnnounceMessage) != 0) return FALSE;
    Window* found = WindowFrom(data);
    if (!found) return TRUE;
    auto& window = *found;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
    // Only the service's own page speaks for itself.
    const char* current = webkit_web_view_get_uri(view);
    if (!current || !policy::IsServiceDocument(current, window.options.service_domain)) return TRUE;
    auto& announced = window.navigation.announced;
    announced.push_back({g_variant_get_string(params, nullptr), std::chrono::steady_clock::now()});
    if (announced.size() > kAnnouncedKept) announced.pop_front();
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
    std::fprintf(stderr, "quenlith: cannot keep the navigation rules under %s (%s); they are compiled for this run only\n",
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

NavigationContext RecentNavigation(const NavigationState& state, std::string_view uri) {
    for (auto it = state.pending.rbegin(); it != state.pending.rend(); ++it) {
        if (it->uri == uri) return it->how;
    }
    return {};
}

bool CheckCommittedDocument(Window& window, const char* uri) {
    const std::string text = uri ? uri : "";
    auto target = url::Parse(text);
    const bool admitted = target && MayBeWindowPage(window, *target, text);
    window.navigation.blank_allowed.clear();
    if (admitted) {
        window.navigation.last_good_uri = text;
        return true;
    }
    policy::WriteNotShown(text);
    SendBack(window);
    return false;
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

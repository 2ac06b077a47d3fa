// Top-level navigations on WebKitGTK. decide-policy cannot tell a top-level
// navigation from a frame's, so http(s) documents are filtered by a content
// rule set restricted to the top frame: every top-level http(s) document is
// blocked before any request unless its host is the service domain or one of
// its subdomains; the block arrives as load-failed, where the navigation
// handler (which hands the URL off) is asked. Other schemes are decided at
// decide-policy; redirects carry Sec-Fetch-Dest, which tells a top-level one.
#include <cstdio>
#include <cstring>
#include <string>

#include "url/url.h"
#include "webview/gtk/gtk_state.h"

namespace quenlith::webview::gtk {

namespace {

// Not in the 4.1 header's enum: a load stopped by a content rule.
constexpr int kBlockedByContentFilter = 104;

std::string EscapeForRule(std::string_view domain) {
    std::string out;
    for (char c : domain) {
        if (c == '.') out += "\\\\.";   // JSON-escaped "\."
        else out += c;
    }
    return out;
}

std::string NavigationRules(std::string_view service_domain) {
    // User info may precede the host; the host part cannot contain the
    // characters that end it, so "https://evil.example#.<domain>/" and
    // "https://<domain>@evil.example/" stay blocked.
    const std::string allowed = "^https?://([^/?#@]*@)?([^/:?#@]+\\\\.)?" + EscapeForRule(service_domain) + "[:/]";
    return R"([{"trigger":{"url-filter":"^https?://","resource-type":["document"],"load-context":["top-frame"]},)"
           R"("action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":")" + allowed +
           R"(","resource-type":["document"],"load-context":["top-frame"]},"action":{"type":"ignore-previous-rules"}}])";
}

bool IsHttp(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Returns true when the navigation was refused (the handler has handed it off).
bool Refused(WindowRecord& record, const url::Url& target) {
    return record.on_navigation && !record.on_navigation(target);
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WindowRecord* record = FindByView(view);
    if (!record) return FALSE;

    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    auto target = url::Parse(uri ? uri : "");
    if (!target) return FALSE;  // an unparsable target goes ahead without asking

    if (IsHttp(target->scheme())) {
        if (webkit_navigation_action_is_redirect(action)) {
            SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
            const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
            if (dest && std::strcmp(dest, "document") == 0 && Refused(*record, *target)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;  // the content rules decide top-level http(s) documents
    }
    // Other schemes (mailto, tel, file, custom, blob, data, about): treated as
    // top-level, since frames rarely navigate to them.
    if (Refused(*record, *target)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer) {
    if (!error || error->domain != WEBKIT_POLICY_ERROR) return FALSE;
    WindowRecord* record = FindByView(view);
    if (!record) return FALSE;
    switch (error->code) {
        case kBlockedByContentFilter: {
            auto target = url::Parse(failing_uri ? failing_uri : "");
            if (target && !Refused(*record, *target)) {
                // The rules block only hosts off the service; an on-service
                // URL here is a redirect from it to plain http elsewhere,
                // whose target the engine does not report.
                std::fprintf(stderr, "quenlith: blocked a redirect from %s to a page off the service\n",
                             failing_uri);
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

struct FilterWait {
    GMainLoop* loop = nullptr;
    WebKitUserContentFilter* filter = nullptr;
    GError* error = nullptr;
};

}  // namespace

Result<WebKitUserContentFilter*> CompileNavigationFilter(std::string_view service_domain,
                                                         const std::string& store_dir) {
    const std::string rules = NavigationRules(service_domain);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir.c_str());
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    FilterWait wait;
    // Compiling takes ~10 ms; the first load must not start before it is in place.
    // The engine completes on the main context, so wait in a nested loop there.
    wait.loop = g_main_loop_new(nullptr, FALSE);
    webkit_user_content_filter_store_save(
        store, "quenlith-navigation", source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<FilterWait*>(data);
            w->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result,
                                                                     &w->error);
            g_main_loop_quit(w->loop);
        },
        &wait);
    g_main_loop_run(wait.loop);
    g_main_loop_unref(wait.loop);
    g_bytes_unref(source);
    g_object_unref(store);
    if (!wait.filter) {
        std::string message = wait.error ? wait.error->message : "unknown error";
        if (wait.error) g_error_free(wait.error);
        return Fail("failed to compile the navigation rules: " + message);
    }
    return wait.filter;
}

void ConnectNavigationSignals(WindowRecord& record) {
    g_signal_connect(record.view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    g_signal_connect(record.view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
}

}  // namespace quenlith::webview::gtk

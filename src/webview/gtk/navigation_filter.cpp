// The content rules of the window's top-level documents on WebKitGTK: every
// http(s) document of the top frame is blocked before any request (and
// before its host is looked up) unless its host is the service domain or one
// of its subdomains; the block arrives as load-failed, where the navigation
// memory judges it (navigation_evidence.cpp). Frames are never touched. The
// same set upgrades plain http to the service's hosts before it is sent.
#include <cstdio>
#include <string>
#include <utility>

#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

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

// The program still starts: the navigation memory judges each top-level
// answer as the window's page's, and each committed document again
// (navigation_evidence.cpp), which keeps other sites out without the rules,
// after their request has gone out.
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

}  // namespace quenlith::webview::gtk

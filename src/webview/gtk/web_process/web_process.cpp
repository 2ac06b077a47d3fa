// Loaded by WebKitGTK into each web content process of the program. The
// engine hands permission requests (location, camera, clipboard...) and
// dialogs to the program without saying which frame asked, so a frame from an
// untrusted origin inside a trusted page would be asked under the page's
// name. Here, where frames are known, every window whose document is not on
// an origin the program trusts gets those APIs replaced by refusals before any
// of its scripts run. Documents the program trusts get this run's invoke key
// for the bridge script, once, and the function that posts the calls their
// page's policy keeps from the bridge's scheme: it carries each to the window
// with the URL of the frame's document, which the page cannot change. No
// other document ever sees either. The window's own page (a trusted document
// in the top frame) also gets one function: the link script tells the
// program through it which navigations the page itself starts, which the
// engine does not say. Every plain http request to the service's hosts leaves
// here as https: the engine's content rules upgrade only addresses on http's
// default port. The window's page is not left for an about: page the window
// did not admit (window_page_hold.h).
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "permissions/trusted_origins.h"
#include "policy/service_documents.h"
#include "url/url.h"
#include "webview/gtk/web_process/startup_data.h"
#include "webview/gtk/web_process/window_page_hold.h"

namespace quenlith::embedded {
extern const std::string_view kFrameGuardScript;
}

namespace {

using quenlith::permissions::TrustedOriginSet;
using namespace quenlith::webview::gtk::web_process;

// Each window trusts its own origins; pages are told apart by the page id,
// which the window and this process share. A page with no entry trusts nothing.
std::map<guint64, TrustedOriginSet>& Trusted() {
    static std::map<guint64, TrustedOriginSet> sets;
    return sets;
}

std::string& InvokeKey() {
    static std::string key;
    return key;
}

std::string& ServiceDomain() {
    static std::string domain;
    return domain;
}

// The program's snapshot (startup_data.h), read once as the process starts.
void ReadStartUpData(const GVariant* variant) {
    auto data = quenlith::webview::gtk::web_process::ParseStartUpData(const_cast<GVariant*>(variant));
    if (!data) return;
    InvokeKey() = std::move(data->invoke_key);
    ServiceDomain() = std::move(data->service_domain);
    for (const auto& [page_id, origins] : data->trusted_origins) {
        auto set = quenlith::permissions::CompileTrustedOrigins(origins);
        if (!set) {
            std::fprintf(stderr, "quenlith: web process module: %s\n", set.error().message.c_str());
            continue;
        }
        Trusted().insert_or_assign(page_id, std::move(*set));
    }
}

std::string Evaluate(JSCContext* context, std::string_view script) {
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
    std::string out;
    if (JSCException* thrown = jsc_context_get_exception(context)) {
        std::fprintf(stderr, "quenlith: web process module: %s\n", jsc_exception_get_message(thrown));
        jsc_context_clear_exception(context);
    } else if (value && jsc_value_is_string(value)) {
        g_autofree char* text = jsc_value_to_string(value);
        out = text;
    }
    return out;
}

// A document is trusted when its address is on a trusted origin and the
// document really has that origin (a sandboxed one has an opaque origin).
// Documents without an address of their own (about:blank, data:, srcdoc)
// never are, whoever made them.
bool IsTrustedDocument(WebKitWebPage* web_page, WebKitFrame* frame, JSCContext* context) {
    auto trusted = Trusted().find(webkit_web_page_get_id(web_page));
    if (trusted == Trusted().end()) return false;
    const char* uri = webkit_frame_get_uri(frame);
    auto page = quenlith::url::Parse(uri ? uri : "");
    if (!page || !quenlith::permissions::IsTrusted(trusted->second, *page)) return false;
    const std::string origin = page->origin();
    return origin != "null" && Evaluate(context, "String(self.origin)") == origin;
}

void Announce(const char* uri, gpointer page) {
    if (!uri) return;
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page),
                                         webkit_user_message_new(kAnnounceMessage, g_variant_new_string(uri)), nullptr,
                                         nullptr, nullptr);
}

void DefineAnnounce(JSCContext* context, WebKitWebPage* page) {
    g_autoptr(JSCValue) fn =
        jsc_value_new_function(context, "announce", G_CALLBACK(Announce), page, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "__QUENLITH_NAVIGATE__", JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
}

// The bridge script, which runs next, takes the key and deletes the property.
void OfferInvokeKey(JSCContext* context) {
    g_autoptr(JSCValue) take = jsc_value_new_function(
        context, "take", G_CALLBACK(+[](gpointer data) -> char* { return g_strdup(static_cast<const char*>(data)); }),
        const_cast<char*>(InvokeKey().c_str()), nullptr, G_TYPE_STRING, 0);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "__QUENLITH_TAKE_KEY__", JSC_VALUE_PROPERTY_CONFIGURABLE, take);
}

// The frame whose documents may post calls; the frame's current document
// names the caller when one is posted, whatever the call says.
struct PostTarget {
    GWeakRef frame;
    guint64 page_id = 0;
};

WebKitWebExtension*& Extension() {
    static WebKitWebExtension* extension = nullptr;
    return extension;
}

// The page's answer callback, called once with the shell's status and text;
// status 0 when the window let the call go unanswered.
void OnBridgeReply(GObject* source, GAsyncResult* result, gpointer data) {
    g_autoptr(JSCValue) settle = JSC_VALUE(data);
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    guint status = 0;
    const char* body = "";
    GVariant* answer = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE(kBridgeReplyType))) {
        g_variant_get(answer, "(u&s)", &status, &body);
    }
    g_autoptr(JSCValue) ignored =
        jsc_value_function_call(settle, G_TYPE_UINT, status, G_TYPE_STRING, body, G_TYPE_NONE);
    JSCContext* context = jsc_value_get_context(settle);
    if (context && jsc_context_get_exception(context)) jsc_context_clear_exception(context);
}

void PostBridgeCall(const char* text, JSCValue* settle, gpointer data) {
    auto* target = static_cast<PostTarget*>(data);
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&target->frame));
    WebKitWebPage* page = Extension() ? webkit_web_extension_get_page(Extension(), target->page_id) : nullptr;
    if (frame && page && text && settle && jsc_value_is_function(settle)) {
        const char* uri = webkit_frame_get_uri(frame);
        webkit_web_page_send_message_to_view(
            page, webkit_user_message_new(kBridgeCallMessage, g_variant_new(kBridgeCallType, uri ? uri : "", text)),
            nullptr, OnBridgeReply, g_object_ref(settle));
    }
    if (frame) g_object_unref(frame);
}

// The bridge script, which runs next, takes this with the key and deletes it.
void OfferPost(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
    auto* target = new PostTarget;
    g_weak_ref_init(&target->frame, frame);
    target->page_id = webkit_web_page_get_id(page);
    g_autoptr(JSCValue) post = jsc_value_new_function(
        context, "post", G_CALLBACK(PostBridgeCall), target,
        +[](gpointer data) {
            auto* t = static_cast<PostTarget*>(data);
            g_weak_ref_clear(&t->frame);
            delete t;
        },
        G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "__QUENLITH_POST__", JSC_VALUE_PROPERTY_CONFIGURABLE, post);
}

// The script context of each page's current top document, for the
// program's own scripts (see OnUserMessage).
std::map<guint64, JSCContext*>& TopContexts() {
    static std::map<guint64, JSCContext*> contexts;
    return contexts;
}

void KeepTopContext(WebKitWebPage* page, JSCContext* context) {
    JSCContext*& kept = TopContexts()[webkit_web_page_get_id(page)];
    if (kept) g_object_unref(kept);
    kept = JSC_CONTEXT(g_object_ref(context));
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    WatchUnload(Extension(), page, frame, context);
    if (webkit_frame_is_main_frame(frame)) KeepTopContext(page, context);
    if (!IsTrustedDocument(page, frame, context)) {
        Evaluate(context, quenlith::embedded::kFrameGuardScript);
        return;
    }
    if (!InvokeKey().empty()) {
        OfferInvokeKey(context);
        OfferPost(context, page, frame);
    }
    if (webkit_frame_is_main_frame(frame)) DefineAnnounce(context, page);
}

// Documents, frames, redirects and subresources alike; the port is kept
// (the service's https server on a port of its own answers there).
gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    auto address = quenlith::url::Parse(uri ? uri : "");
    if (!address || ServiceDomain().empty()) return FALSE;
    if (auto upgraded = quenlith::policy::UpgradeToHttps(*address, ServiceDomain())) {
        webkit_uri_request_set_uri(request, upgraded->c_str());
    }
    return FALSE;
}

// The program's own scripts for the page run here, where the page's engine
// is: evaluated from the window, each result would start a JavaScript engine
// of its own in the program's process (some 5 MiB) to carry it back.
gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kHoldTopMessage) == 0) {
        HoldWindowPage(page);
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), kEvaluateMessage) != 0) return FALSE;
    GVariant* script = webkit_user_message_get_parameters(message);
    if (!script || !g_variant_is_of_type(script, G_VARIANT_TYPE_STRING)) return TRUE;
    gsize length = 0;
    const char* text = g_variant_get_string(script, &length);
    auto top = TopContexts().find(webkit_web_page_get_id(page));
    if (top != TopContexts().end()) Evaluate(top->second, std::string_view(text, length));
    return TRUE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
    Extension() = extension;
    ReadStartUpData(data);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}

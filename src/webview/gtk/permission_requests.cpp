// Permission requests from pages (location, camera, microphone, clipboard,
// pointer lock, device list): a page on an origin the shell trusts gets a
// prompt like a browser's, answered once per origin and kind for the run;
// any other origin is denied without a prompt. The request does not say
// which frame asked: frames of other origins are kept from asking by the web
// process module (web_process/), and without it nothing is prompted for. The web Notification
// permission is never asked: the page's Notification shim answers it.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "policy/permission_requests.h"
#include "url/url.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

// What is asked, as the prompt says it; empty for the requests that are
// always denied (the web Notification permission among them).
std::string Describe(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "know your location";
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_display_device(media)) return "share your screen";
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (audio && video) return "use your camera and microphone";
        return video ? "use your camera" : "use your microphone";
    }
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "read your clipboard";
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return "hide and lock your pointer";
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return "see your cameras and microphones";
    return {};
}

}  // namespace

// Lives as long as its dialog: a dialog closed with its window (or any other
// way than a button) denies its requests and lets them go. Requests of the
// same origin and kind asked again while it is open wait for its answer.
struct PermissionPrompt {
    PermissionPrompt(Runtime& owner, PermissionKey asked) : runtime(owner), key(std::move(asked)) {}
    PermissionPrompt(const PermissionPrompt&) = delete;
    PermissionPrompt& operator=(const PermissionPrompt&) = delete;

    Runtime& runtime;
    PermissionKey key;
    std::vector<GRef<WebKitPermissionRequest>> requests;
    bool answered = false;

    ~PermissionPrompt() {
        runtime.permission_prompts.erase(key);
        if (answered) return;
        for (const auto& request : requests) webkit_permission_request_deny(request.get());
    }
};

namespace {

constexpr char kPromptKey[] = "quenlith-prompt";

void OnPromptResponse(GtkDialog* dialog, gint response, gpointer) {
    auto* prompt = AttachedData<PermissionPrompt>(dialog, kPromptKey);
    // Escape and the close button say no, as Deny does.
    const bool allow = response == GTK_RESPONSE_ACCEPT;
    prompt->runtime.permission_answers[prompt->key] = allow;
    for (const auto& request : prompt->requests) {
        allow ? webkit_permission_request_allow(request.get()) : webkit_permission_request_deny(request.get());
    }
    prompt->answered = true;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    Window* found = WindowFrom(data);
    if (!found) return FALSE;
    auto& window = *found;
    const std::string what = Describe(request);
    const char* uri = webkit_web_view_get_uri(view);
    auto page = url::Parse(uri ? uri : "");
    // The request does not say which frame asked: without the module that
    // keeps untrusted frames from asking, nobody is asked.
    Runtime& runtime = window.runtime;
    if (!runtime.web_process_module || what.empty() ||
        !policy::MayPrompt(page ? &*page : nullptr, WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request),
                           window.options.is_trusted_origin)) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    const std::string origin = page->origin();
    auto key = std::make_pair(origin, what);
    if (auto known = runtime.permission_answers.find(key); known != runtime.permission_answers.end()) {
        known->second ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
        return TRUE;
    }
    if (auto open = runtime.permission_prompts.find(key); open != runtime.permission_prompts.end()) {
        open->second->requests.push_back(GRef<WebKitPermissionRequest>::Share(request));
        return TRUE;
    }
    // Not modal: as in a browser, a question the page asked must not keep
    // the user from the window's own close button.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s wants to %s",
                                               origin.c_str(), what.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Permission request");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    auto prompt = std::make_unique<PermissionPrompt>(runtime, key);
    prompt->requests.push_back(GRef<WebKitPermissionRequest>::Share(request));
    runtime.permission_prompts[key] = AttachData(dialog, kPromptKey, std::move(prompt));
    g_signal_connect(dialog, "response", G_CALLBACK(OnPromptResponse), nullptr);
    gtk_widget_show(dialog);
    return TRUE;
}

}  // namespace

void ConnectPermissionRequests(Window& window) {
    g_signal_connect(window.view.get(), "permission-request", G_CALLBACK(OnPermissionRequest), &window);
}

}  // namespace quenlith::webview::gtk

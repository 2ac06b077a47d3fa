// HTTP authentication (a 401 with WWW-Authenticate, or a proxy's 407). The
// engine's own dialog would serve every frame, looking like one of the
// app's, and send what the user types to whichever host asked. The request
// does not say which frame asked; the origin that asks does: only an origin
// the window trusts, over one of the window's own documents, gets the
// program's question, which names that host. Every other request is
// cancelled, so the host never gets an Authorization header.
#include <cstdio>
#include <memory>
#include <string>

#include "policy/sign_in_requests.h"
#include "url/url.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

constexpr char kSignInKey[] = "quenlith-sign-in";

// Lives as long as its dialog: a dialog closed with its window (or any way
// other than "Sign in") cancels the request. The engine may give the request
// up first (the load stopped): then the dialog goes.
struct SignIn {
    GRef<WebKitAuthenticationRequest> request;
    GtkWidget* dialog = nullptr;
    GtkWidget* user = nullptr;
    GtkWidget* password = nullptr;
    bool answered = false;

    ~SignIn() {
        g_signal_handlers_disconnect_by_data(request.get(), this);
        if (!answered) webkit_authentication_request_cancel(request.get());
    }
};

void OnSignInResponse(GtkDialog* dialog, gint response, gpointer) {
    auto* sign_in = AttachedData<SignIn>(dialog, kSignInKey);
    if (response == GTK_RESPONSE_ACCEPT) {
        // Kept for this run only: nothing the user typed is written to disk.
        WebKitCredential* credential =
            webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(sign_in->user)),
                                  gtk_entry_get_text(GTK_ENTRY(sign_in->password)),
                                  WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(sign_in->request.get(), credential);
        webkit_credential_free(credential);
        sign_in->answered = true;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void OnRequestCancelled(WebKitAuthenticationRequest*, gpointer data) {
    auto* sign_in = static_cast<SignIn*>(data);
    sign_in->answered = true;   // nothing left to answer
    gtk_widget_destroy(sign_in->dialog);
}

GtkWidget* AddField(GtkGrid* grid, int row, const char* label, bool secret) {
    GtkWidget* name = gtk_label_new_with_mnemonic(label);
    gtk_widget_set_halign(name, GTK_ALIGN_END);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), !secret);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(name), entry);
    gtk_grid_attach(grid, name, 0, row, 1, 1);
    gtk_grid_attach(grid, entry, 1, row, 1, 1);
    return entry;
}

void Ask(Window& window, WebKitAuthenticationRequest* request, const std::string& host, bool for_proxy) {
    const char* realm = webkit_authentication_request_get_realm(request);
    const auto texts = policy::SignInQuestion(host, realm ? realm : "", for_proxy,
                                              webkit_authentication_request_is_retry(request));
    // Not modal, as the permission prompt: the window's close button stays in reach.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window.window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                               texts.instruction.c_str());
    if (!texts.detail.empty()) {
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.detail.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(dialog), texts.title.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Sign In", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    auto sign_in = std::make_unique<SignIn>();
    sign_in->request = GRef<WebKitAuthenticationRequest>::Share(request);
    sign_in->dialog = dialog;
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    sign_in->user = AddField(GTK_GRID(grid), 0, "_User name", false);
    sign_in->password = AddField(GTK_GRID(grid), 1, "_Password", true);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), grid);

    SignIn* kept = AttachData(dialog, kSignInKey, std::move(sign_in));
    g_signal_connect(request, "cancelled", G_CALLBACK(OnRequestCancelled), kept);
    g_signal_connect(dialog, "response", G_CALLBACK(OnSignInResponse), nullptr);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(kept->user);
}

gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer data) {
    auto& window = *static_cast<Window*>(data);
    const bool for_proxy = webkit_authentication_request_is_for_proxy(request);
    std::string asker_text;
    if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
        g_autofree char* text = webkit_security_origin_to_string(origin);
        if (text) asker_text = text;
        webkit_security_origin_unref(origin);
    }
    const char* page_uri = webkit_web_view_get_uri(view);
    auto asker = url::Parse(asker_text);
    auto page = url::Parse(page_uri ? page_uri : "");
    if (!policy::MayAskToSignIn(asker ? &*asker : nullptr, page ? &*page : nullptr, for_proxy,
                                window.options.is_trusted_origin)) {
        const std::string named = asker ? asker->origin() : asker_text;
        std::fprintf(stderr, "quenlith: did not ask to sign in to %s: the window does not trust it\n",
                     named.empty() ? "an unknown host" : named.c_str());
        webkit_authentication_request_cancel(request);
        return TRUE;
    }
    const char* engine_host = webkit_authentication_request_get_host(request);
    const std::string host = for_proxy || !asker ? std::string(engine_host ? engine_host : "")
                                                 : policy::SignInHost(*asker);
    Ask(window, request, host, for_proxy);
    return TRUE;
}

}  // namespace

void ConnectSignIn(Window& window) {
    g_signal_connect(window.view.get(), "authenticate", G_CALLBACK(OnAuthenticate), &window);
}

}  // namespace quenlith::webview::gtk

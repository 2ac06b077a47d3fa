// When the service cannot be reached, the window shows a page of the
// program's own (error_page.html: no remote content, no command bridge)
// instead of the engine's one line of text: what happened, the address and
// "Try again". After a network error it tries again by itself, when the
// network comes back and otherwise after a growing delay; after a TLS error
// it never proceeds and offers no way past the certificate.
#include <cstdio>
#include <string>

#include "base/text.h"
#include "url/url.h"
#include "webview/gtk/runtime.h"

namespace quenlith::embedded {
extern const std::string_view kErrorPage;
}

namespace quenlith::webview::gtk {

namespace {

// A JavaScript string literal that cannot end the script element or the string.
std::string JsString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (g_ascii_isalnum(c) || (c >= 0x80) || std::string_view(":/.-_~?=#%+,;@!$*()[]").find(c) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string TlsProblem(GTlsCertificateFlags flags) {
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return "The certificate was issued for a different site.";
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return "The certificate has expired.";
    if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) return "The certificate is not valid yet.";
    if (flags & G_TLS_CERTIFICATE_REVOKED) return "The certificate has been revoked.";
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return "The certificate was issued by an authority this computer does not trust.";
    return "The certificate could not be verified.";
}

void StopRetry(ErrorPageState& state) {
    if (state.retry_timer) g_source_remove(state.retry_timer);
    state.retry_timer = 0;
}

void Retry(Window& window) {
    StopRetry(window.error_page);
    // The navigation rule decides it like any other.
    LoadFromProgram(window, window.error_page.uri);
}

void ScheduleRetry(Window& window) {
    StopRetry(window.error_page);
    window.error_page.retry_timer = g_timeout_add_seconds(
        window.error_page.retries.Next(),
        [](gpointer data) -> gboolean {
            Window* found = WindowFrom(data);
            if (!found) return G_SOURCE_REMOVE;
            auto& self = *found;
            self.error_page.retry_timer = 0;
            Retry(self);
            return G_SOURCE_REMOVE;
        },
        &window);
}

void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
    if (!available) return;
    static_cast<Runtime*>(data)->windows.ForEach([](Window& window) {
        if (window.error_page.showing && window.error_page.network) {
            window.error_page.retries.Reset();
            Retry(window);
        }
    });
}

gboolean OnTlsError(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer data) {
    Window* window = WindowFrom(data);
    if (!window) return FALSE;
    ShowErrorPage(*window, failing_uri ? failing_uri : "", false, TlsProblem(flags));
    return TRUE;   // never an exception for the certificate
}

}  // namespace

void ShowErrorPage(Window& window, const std::string& uri, bool network, const std::string& detail) {
    if (window.closing.life.Leaving()) return;
    std::fprintf(stderr, "quenlith: could not load %s: %s\n", uri.c_str(), detail.c_str());
    const std::string product = window.runtime.product_name;
    std::string page(embedded::kErrorPage);
    auto address = url::Parse(uri);
    const std::string parsed_host = address && address->has_host() ? std::string(address->hostname()) : uri;
    ReplaceAll(page, "{{TITLE}}", EscapeMarkup(network ? "Can't reach the service" : "This connection is not secure"));
    ReplaceAll(page, "{{EXPLANATION}}",
               EscapeMarkup(network ? product + " could not connect to " + parsed_host +
                                        ". Check your network connection; " + product +
                                        " tries again by itself when it is back."
                                  : product + " did not connect to " + parsed_host +
                                        " because its security certificate could not be trusted. Someone may "
                                        "be trying to intercept the connection."));
    ReplaceAll(page, "{{DETAIL}}", EscapeMarkup(detail));
    ReplaceAll(page, "{{ADDRESS_JSON}}", JsString(uri));
    ReplaceAll(page, "{{START_JSON}}", JsString(window.start_uri));
    ReplaceAll(page, "{{ADDRESS}}", EscapeMarkup(uri));
    ReplaceAll(page, "{{PRODUCT}}", EscapeMarkup(product));

    ErrorPageState& state = window.error_page;
    state.uri = uri;
    state.network = network;
    state.next = true;
    webkit_web_view_load_alternate_html(window.view.get(), page.c_str(), uri.c_str(), nullptr);
    if (network) ScheduleRetry(window);
    else StopRetry(state);
}

void NoteCommitted(Window& window) {
    ErrorPageState& state = window.error_page;
    state.showing = state.next;
    state.next = false;
    if (!state.showing) {
        StopRetry(state);
        state.retries.Reset();
    }
}

void ConnectErrorPages(Window& window) {
    g_signal_connect(window.view.get(), "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), &window);
    // One watch for every window, for the run: the runtime outlives the monitor's signals.
    Runtime& runtime = window.runtime;
    if (!runtime.watching_network) {
        runtime.watching_network = true;
        g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(OnNetworkChanged), &runtime);
    }
}

void StopErrorRetries(Window& window) { StopRetry(window.error_page); }

}  // namespace quenlith::webview::gtk

// When the service cannot be reached, the window shows a page of the
// program's own (error_page.html: no remote content, no command bridge)
// instead of the engine's one line of text: what happened, the address and
// "Try again". After a network error it tries again by itself, when the
// network comes back and otherwise after a growing delay; after a TLS error
// it never proceeds and offers no way past the certificate.
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "url/url.h"
#include "webview/gtk/gtk_state.h"

namespace quenlith::embedded {
extern const std::string_view kErrorPage;
}

namespace quenlith::webview::gtk {

namespace {

constexpr guint kFirstRetrySeconds = 2;
constexpr guint kLastRetrySeconds = 60;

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

WindowRecord* FromId(gpointer data) {
    auto& windows = GetState().windows;
    auto it = windows.find(GPOINTER_TO_UINT(data));
    return it == windows.end() ? nullptr : it->second.get();
}

void StopRetry(WindowRecord& record) {
    if (record.retry_timer) g_source_remove(record.retry_timer);
    record.retry_timer = 0;
}

void Retry(WindowRecord& record) {
    StopRetry(record);
    // An ordinary load: the navigation handler decides it like any other.
    webkit_web_view_load_uri(record.view, record.error_uri.c_str());
}

void ScheduleRetry(WindowRecord& record) {
    StopRetry(record);
    record.retry_timer = g_timeout_add_seconds(
        record.retry_delay,
        [](gpointer data) -> gboolean {
            if (WindowRecord* r = FromId(data)) {
                r->retry_timer = 0;
                Retry(*r);
            }
            return G_SOURCE_REMOVE;
        },
        GUINT_TO_POINTER(record.id.value));
    record.retry_delay = std::min(record.retry_delay * 2, kLastRetrySeconds);
}

void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer) {
    if (!available) return;
    for (auto& [id, record] : GetState().windows) {
        if (record->showing_error_page && record->error_is_network) {
            record->retry_delay = kFirstRetrySeconds;
            Retry(*record);
        }
    }
}

gboolean OnTlsError(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags flags, gpointer) {
    WindowRecord* record = FindByView(view);
    if (!record) return FALSE;
    ShowErrorPage(*record, failing_uri ? failing_uri : "", false, TlsProblem(flags));
    return TRUE;   // never an exception for the certificate
}

}  // namespace

void ShowErrorPage(WindowRecord& record, const std::string& uri, bool network, const std::string& detail) {
    if (record.leaving) return;
    std::fprintf(stderr, "quenlith: could not load %s: %s\n", uri.c_str(), detail.c_str());
    const std::string product = GetState().product_name;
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
    ReplaceAll(page, "{{ADDRESS}}", EscapeMarkup(uri));
    ReplaceAll(page, "{{PRODUCT}}", EscapeMarkup(product));

    record.error_uri = uri;
    record.error_is_network = network;
    record.error_page_next = true;
    webkit_web_view_load_alternate_html(record.view, page.c_str(), uri.c_str(), nullptr);
    if (network) ScheduleRetry(record);
    else StopRetry(record);
}

void NoteCommitted(WindowRecord& record) {
    record.showing_error_page = record.error_page_next;
    record.error_page_next = false;
    if (!record.showing_error_page) {
        StopRetry(record);
        record.retry_delay = kFirstRetrySeconds;
    }
}

void ConnectErrorPages(WindowRecord& record) {
    record.retry_delay = kFirstRetrySeconds;
    g_signal_connect(record.view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), nullptr);
    static const bool monitoring = [] {
        g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(OnNetworkChanged), nullptr);
        return true;
    }();
    (void)monitoring;
}

void StopErrorRetries(WindowRecord& record) { StopRetry(record); }

}  // namespace quenlith::webview::gtk

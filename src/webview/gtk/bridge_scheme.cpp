// The bridge's request channel on WebKitGTK: page script fetches
// ipc://localhost/<command>; the request is answered (possibly later, from a
// worker's result marshalled to the main loop) with CORS headers that let
// only the calling origin read it.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/main_loop.h"
#include "url/percent_encode.h"
#include "webview/gtk/gtk_state.h"

namespace quenlith::webview::gtk {

namespace {

std::optional<std::string> Header(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!value) return std::nullopt;
    return std::string(value);
}

// Reads the request body, stopping once it passes the bridge's limit so a
// page cannot make the shell buffer without bound.
std::string ReadBody(WebKitURISchemeRequest* request, bool& too_large, bool& incomplete) {
    std::string body;
    too_large = false;
    incomplete = false;
    g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char chunk[64 * 1024];
    for (;;) {
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n < 0) {   // an error, not the end: the body is cut short
            incomplete = true;
            body.clear();
            break;
        }
        if (n == 0) break;
        if (body.size() + static_cast<std::size_t>(n) > host::kMaxBodyBytes) {
            too_large = true;
            body.clear();
            break;
        }
        body.append(chunk, static_cast<std::size_t>(n));
    }
    g_input_stream_close(stream, nullptr, nullptr);
    return body;
}

void Finish(WebKitURISchemeRequest* request, const host::BridgeResponse& response) {
    g_autoptr(GBytes) bytes = g_bytes_new(response.body.data(), response.body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (response.allow_origin) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", response.allow_origin->c_str());
    }
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type, Quenlith-Invoke-Key");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
    soup_message_headers_append(headers, "Vary", "Origin");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply);
}

void FinishWithError(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
}

void OnBridgeRequest(WebKitURISchemeRequest* request, gpointer) {
    WindowRecord* record = FindByView(webkit_uri_scheme_request_get_web_view(request));
    // The program's error page is no service document: it gets no bridge.
    if (!record || !record->on_bridge_request || record->showing_error_page) {
        FinishWithError(request, G_IO_ERROR_NOT_FOUND, "no command bridge for this view");
        return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    host::BridgeRequest call;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    call.method = method ? method : "GET";
    std::string_view path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request)
                                                                        : "";
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    call.command = url::PercentDecode(path);
    call.origin = Header(headers, "Origin");
    call.content_type = Header(headers, "Content-Type");
    call.invoke_key = Header(headers, std::string(host::kInvokeKeyHeader).c_str());
    if (call.method == "POST") call.body = ReadBody(request, call.body_too_large, call.body_incomplete);
    call.window_label = record->window_label;
    call.webview_label = record->webview_label;

    g_object_ref(request);
    host::ReplyFn reply = [request](host::BridgeResponse response) {
        // May run on a worker: the request is finished on the main loop only.
        // After the loop has ended the answer is dropped with its request:
        // WebKit may not be touched from here, and the process is ending.
        auto pending = std::make_shared<host::BridgeResponse>(std::move(response));
        platform::PostToMainLoop([request, pending] {
            g_autoptr(WebKitURISchemeRequest) owned = request;  // the reference taken for the call
            Finish(owned, *pending);
        });
    };
    host::BridgeOutcome outcome = record->on_bridge_request(std::move(call), std::move(reply));
    if (outcome == host::BridgeOutcome::Dropped) {
        // Unanswered while its document lives; released when the next one commits.
        constexpr std::size_t kMaxDropped = 256;
        record->dropped.push_back(request);  // keeps the reference taken above
        if (record->dropped.size() > kMaxDropped) {
            g_autoptr(WebKitURISchemeRequest) oldest = record->dropped.front();
            record->dropped.pop_front();
            FinishWithError(oldest, G_IO_ERROR_CANCELLED, "command call dropped");
        }
    }
}

}  // namespace

void ReleaseDroppedCalls(WindowRecord& record) {
    for (WebKitURISchemeRequest* held : record.dropped) {
        g_autoptr(WebKitURISchemeRequest) request = held;  // the list's reference ends here
        FinishWithError(request, G_IO_ERROR_CANCELLED, "command call dropped");
    }
    record.dropped.clear();
}

void RegisterBridgeScheme(WebKitWebContext* context) {
    const std::string scheme(host::kBridgeScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), OnBridgeRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, or fetches from https pages are blocked as mixed content; CORS
    // enabled, so the engine sends Origin and honours the answer's headers.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quenlith::webview::gtk

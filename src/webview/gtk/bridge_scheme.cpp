// The bridge's request channel on WebKitGTK: page script fetches
// ipc://localhost/<command>; the request is answered (possibly later, from a
// worker's result marshalled to the main loop) with the bridge's headers,
// which let only the calling origin read it.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <variant>

#include "policy/bridge_calls.h"
#include "webview/gtk/request_headers.h"
#include "webview/gtk/runtime.h"

namespace quenlith::webview::gtk {

namespace {

using RequestRef = GRef<WebKitURISchemeRequest>;

void Finish(WebKitURISchemeRequest* request, const host::BridgeResponse& response) {
    g_autoptr(GBytes) bytes = g_bytes_new(response.body.data(), response.body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : policy::BridgeResponseHeaders(response)) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply);
}

void FinishWithError(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
}

// A message let go unanswered ends its call in the page as an unhandled one.
void ReleaseDropped(const DroppedCall& call) {
    if (const auto* request = std::get_if<RequestRef>(&call)) {
        FinishWithError(request->get(), G_IO_ERROR_CANCELLED, "command call dropped");
    }
}

void ReadBody(Window& window, std::uint64_t call_id, host::BridgeRequest call);
void HoldDropped(Window& window, RequestRef request);

// Hands a call to the window's bridge handler; a call dropped for a wrong key
// is held until its document goes.
void HandOver(Window& window, std::uint64_t call_id, host::BridgeRequest call) {
    const WindowId window_id = window.id;
    host::ReplyFn reply =
        policy::ReplyOnMainLoop([&runtime = window.runtime, window_id, call_id](host::BridgeResponse response) {
            Window* w = runtime.windows.Find(window_id);
            if (auto held = w ? w->answering.Take(call_id) : std::nullopt) Finish(held->get(), response);
        });
    // Only a call still waiting for its body is needed again.
    const bool pending = call.body_pending;
    const host::BridgeOutcome outcome =
        window.options.on_bridge_request(pending ? host::BridgeRequest(call) : std::move(call), reply);
    if (outcome == host::BridgeOutcome::NeedsBody) return ReadBody(window, call_id, std::move(call));
    if (outcome == host::BridgeOutcome::Dropped) {
        if (auto held = window.answering.Take(call_id)) HoldDropped(window, std::move(*held));
    }
}

// A dropped call's body is never used, but the engine keeps it with the
// request while the call is held: it is counted (read a chunk at a time and
// thrown away) so that what is held stays within its budget.
struct DroppedBody {
    Runtime* runtime = nullptr;
    WindowId window;
    RequestRef request;
    GRef<GInputStream> stream;
    std::size_t bytes = 0;
    std::array<char, 64 * 1024> chunk{};
};

void Hold(Window& window, RequestRef request, std::size_t bytes) {
    HoldDroppedCall(window, std::move(request), bytes);
}

void CountMore(std::unique_ptr<DroppedBody> body);

void OnCounted(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<DroppedBody> body(static_cast<DroppedBody*>(data));
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n > 0) body->bytes += static_cast<std::size_t>(n);
    if (n > 0 && body->bytes < host::kMaxBodyBytes) return CountMore(std::move(body));
    Window* window = body->runtime->windows.Find(body->window);
    if (!window) return FinishWithError(body->request.get(), G_IO_ERROR_CLOSED, "the window closed");
    Hold(*window, std::move(body->request), std::min(body->bytes, host::kMaxBodyBytes));
}

void CountMore(std::unique_ptr<DroppedBody> body) {
    GInputStream* stream = body->stream.get();
    char* buffer = body->chunk.data();
    const gsize size = body->chunk.size();
    g_input_stream_read_async(stream, buffer, size, G_PRIORITY_DEFAULT, nullptr, OnCounted, body.release());
}

void HoldDropped(Window& window, RequestRef request) {
    auto body = std::make_unique<DroppedBody>();
    body->runtime = &window.runtime;
    body->stream = GRef<GInputStream>::Adopt(webkit_uri_scheme_request_get_http_body(request.get()));
    if (!body->stream) return Hold(window, std::move(request), 0);
    body->window = window.id;
    body->request = std::move(request);
    CountMore(std::move(body));
}

// A body is read on the main loop a chunk at a time, never waiting on the
// page: a frame sending large bodies cannot hold up input or painting.
struct BodyRead {
    Runtime* runtime = nullptr;
    WindowId window;
    std::uint64_t call_id = 0;
    host::BridgeRequest call;
    policy::BodyReader reader;
    GRef<GInputStream> stream;
    std::array<char, 64 * 1024> chunk{};
};

void ReadMore(std::unique_ptr<BodyRead> read);

void OnBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    g_autoptr(GError) error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (n < 0) {
        read->reader.Failed();
    } else if (n > 0 && read->reader.Add(std::string_view(read->chunk.data(), static_cast<std::size_t>(n)))) {
        return ReadMore(std::move(read));
    }
    read->reader.Into(read->call);
    read->call.body_pending = false;
    // The window may have gone meanwhile: its open calls went with it.
    Window* window = read->runtime->windows.Find(read->window);
    if (window) HandOver(*window, read->call_id, std::move(read->call));
}

void ReadMore(std::unique_ptr<BodyRead> read) {
    GInputStream* stream = read->stream.get();
    char* buffer = read->chunk.data();
    const gsize size = read->chunk.size();
    g_input_stream_read_async(stream, buffer, size, G_PRIORITY_DEFAULT, nullptr, OnBodyRead, read.release());
}

void ReadBody(Window& window, std::uint64_t call_id, host::BridgeRequest call) {
    auto held = window.answering.Find(call_id);
    auto read = std::make_unique<BodyRead>();
    read->runtime = &window.runtime;
    read->window = window.id;
    read->call_id = call_id;
    read->call = std::move(call);
    read->stream = GRef<GInputStream>::Adopt(held ? webkit_uri_scheme_request_get_http_body(held->get()) : nullptr);
    if (!read->stream) {   // no body at all
        read->call.body_pending = false;
        return HandOver(window, call_id, std::move(read->call));
    }
    ReadMore(std::move(read));
}

void OnBridgeRequest(WebKitURISchemeRequest* request, gpointer) {
    Window* window = WindowOf(webkit_uri_scheme_request_get_web_view(request));
    // The program's error page is no service document: it gets no bridge.
    if (!window || !window->options.on_bridge_request || window->error_page.showing) {
        FinishWithError(request, G_IO_ERROR_NOT_FOUND, "no command bridge for this view");
        return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    host::BridgeRequest call = policy::MakeBridgeRequest(
        method ? method : "", path ? path : "",
        [headers](std::string_view name) -> std::optional<std::string> {
            const char* value = HeaderOf(headers, std::string(name).c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        window->label);
    call.body_pending = call.method == "POST";
    // The request stays with the window; the answer finds it by number.
    HandOver(*window, window->answering.Add(RequestRef::Share(request)), std::move(call));
}

}  // namespace

void HoldDroppedCall(Window& window, DroppedCall call, std::size_t body_bytes) {
    for (const DroppedCall& released : window.dropped.Hold(std::move(call), body_bytes)) ReleaseDropped(released);
}

void ReleaseDroppedCalls(Window& window) {
    for (const DroppedCall& call : window.dropped.TakeAll()) ReleaseDropped(call);
}

void ReleasePendingCalls(Window& window) {
    for (const auto& [id, request] : window.answering.TakeAll()) {
        FinishWithError(request.get(), G_IO_ERROR_CLOSED, "the window closed");
    }
    window.answering_messages.TakeAll();   // unanswered: their calls end in the page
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

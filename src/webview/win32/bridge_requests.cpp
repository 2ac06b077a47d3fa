// The bridge's request channel on WebView2: page script fetches
// ipc://localhost/<command> (a scheme registered with the environment, open
// only to the service's origins); WebResourceRequested turns each request into
// a BridgeRequest and answers it, possibly later from a worker's result
// marshalled to the main thread, with the bridge's headers, which let only
// the calling origin read it.
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/wide.h"
#include "policy/bridge_calls.h"
#include "url/url.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

std::optional<std::string> Header(ICoreWebView2HttpRequestHeaders* headers, const wchar_t* name) {
    BOOL present = FALSE;
    if (!headers || FAILED(headers->Contains(name, &present)) || !present) return std::nullopt;
    LPWSTR value = nullptr;
    if (FAILED(headers->GetHeader(name, &value))) return std::nullopt;
    return TakeCoString(value);
}

// What a dropped call's body costs while the engine keeps it: its size as the
// stream tells it, never read. A stream that cannot tell counts as the most
// a call may carry.
std::size_t BodySize(ICoreWebView2WebResourceRequest* request) {
    Ref<IStream> stream;
    if (FAILED(request->get_Content(stream.put())) || !stream) return 0;
    STATSTG about{};
    if (FAILED(stream->Stat(&about, STATFLAG_NONAME))) return host::kMaxBodyBytes;
    return about.cbSize.QuadPart < host::kMaxBodyBytes ? static_cast<std::size_t>(about.cbSize.QuadPart)
                                                       : host::kMaxBodyBytes;
}

void ReadBody(ICoreWebView2WebResourceRequest* request, host::BridgeRequest& call) {
    policy::BodyReader reader;
    Ref<IStream> stream;
    if (SUCCEEDED(request->get_Content(stream.put())) && stream) {
        char chunk[64 * 1024];
        for (;;) {
            ULONG n = 0;
            const HRESULT hr = stream->Read(chunk, sizeof chunk, &n);
            if (FAILED(hr)) {
                reader.Failed();
                break;
            }
            if (!reader.Add(std::string_view(chunk, n)) || hr == S_FALSE || n == 0) break;   // the end
        }
    }
    reader.Into(call);
}

std::wstring ResponseHeaders(const host::BridgeResponse& response) {
    std::string headers = "Content-Type: " + response.content_type;
    for (const auto& [name, value] : policy::BridgeResponseHeaders(response)) headers += "\r\n" + name + ": " + value;
    return platform::win32::Wide(headers);
}

void Finish(const HeldRequest& held, const host::BridgeResponse& response) {
    auto& state = GetState();
    Ref<IStream> body = Ref<IStream>::Adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                                              static_cast<UINT>(response.body.size())));
    Ref<ICoreWebView2WebResourceResponse> answer;
    if (state.environment && body &&
        SUCCEEDED(state.environment->CreateWebResourceResponse(
            body.get(), response.status, platform::win32::Wide(policy::ReasonPhrase(response.status)).c_str(),
            ResponseHeaders(response).c_str(), answer.put()))) {
        held.args->put_Response(answer.get());
    }
    held.deferral->Complete();
}

HRESULT OnWebResourceRequested(std::uint32_t id, ICoreWebView2WebResourceRequestedEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    auto address = url::Parse(TakeCoString(uri));
    if (address && AnswerPlainHttp(*record, args, *address)) return S_OK;
    if (!address || address->scheme() != host::kBridgeScheme || !record->options.on_bridge_request) return S_OK;

    Ref<ICoreWebView2HttpRequestHeaders> headers;
    request->get_Headers(headers.put());
    LPWSTR method = nullptr;
    request->get_Method(&method);
    host::BridgeRequest call = policy::MakeBridgeRequest(
        method ? TakeCoString(method) : "", address->pathname(),
        [&headers](std::string_view name) { return Header(headers.get(), platform::win32::Wide(name).c_str()); },
        record->label);
    // The key is checked from the headers first: a wrong-key body is never read.
    call.body_pending = call.method == "POST";

    HeldRequest held;
    held.args = Ref<ICoreWebView2WebResourceRequestedEventArgs>::Share(args);
    if (FAILED(args->GetDeferral(held.deferral.put())) || !held.deferral) return S_OK;
    // The request stays with the window, on this thread; the answer finds it by number.
    const std::uint64_t call_id = record->answering.Add(std::move(held));
    host::ReplyFn reply = policy::ReplyOnMainLoop([id, call_id](host::BridgeResponse response) {
        Window* r = FindWindow(id);
        if (auto pending = r ? r->answering.Take(call_id) : std::nullopt) Finish(*pending, response);
    });
    host::BridgeOutcome outcome = record->options.on_bridge_request(host::BridgeRequest(call), reply);
    if (outcome == host::BridgeOutcome::NeedsBody) {
        // The body is read here, on the main thread, as the engine hands it over.
        ReadBody(request.get(), call);
        call.body_pending = false;
        outcome = record->options.on_bridge_request(std::move(call), std::move(reply));
    }
    if (outcome == host::BridgeOutcome::Dropped) {
        // Unanswered while its document lives; released when the next one loads.
        const std::size_t body_bytes = BodySize(request.get());
        if (auto pending = record->answering.Take(call_id)) {
            for (const HeldRequest& released : record->dropped.Hold(std::move(*pending), body_bytes)) {
                released.deferral->Complete();
            }
        }
    }
    return S_OK;
}

}  // namespace

HRESULT AddRequestFilter(Window& record, const std::wstring& filter) {
    if (auto view22 = record.view.As<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        const HRESULT hr = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
        if (SUCCEEDED(hr)) return hr;
    }
    static bool said = false;
    if (!std::exchange(said, true)) {
        std::fprintf(stderr,
                     "quenlith: this WebView2 runtime reports the requests of the page and its same-origin "
                     "frames only: other frames' command calls go as messages, and their plain http requests "
                     "to the service are not sent to https\n");
    }
    return record.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

Result<void> ConnectBridge(Window& record) {
    // Frames' requests too: each carries its own origin, which the call check reads.
    HRESULT hr = AddRequestFilter(record, platform::win32::Wide(std::string(host::kBridgeScheme) + "://*"));
    if (FAILED(hr)) return Fail(HresultText("listening for command calls", hr));
    if (auto ok = AddPlainHttpFilters(record); !ok) return ok;
    const std::uint32_t id = record.id.value;
    EventRegistrationToken token{};
    hr = record.view->add_WebResourceRequested(
        MakeCallback<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return OnWebResourceRequested(id, args);
            })
            .get(),
        &token);
    if (FAILED(hr)) return Fail(HresultText("listening for command calls", hr));
    return ConnectBridgeMessages(record);
}

void ReleaseDroppedCalls(Window& record) {
    // Completed without an answer: the fetch fails in the page.
    for (const HeldRequest& held : record.dropped.TakeAll()) held.deferral->Complete();
}

void ReleasePendingCalls(Window& record) {
    for (const auto& [id, held] : record.answering.TakeAll()) held.deferral->Complete();
    ReleasePendingMessages(record);
}

}  // namespace quenlith::webview::win32

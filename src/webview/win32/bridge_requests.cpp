// The bridge's request channel on WebView2: page script fetches
// ipc://localhost/<command> (a scheme registered with the environment, open
// only to the service's origins); WebResourceRequested turns each request into
// a BridgeRequest and answers it, possibly later from a worker's result
// marshalled to the main thread, with CORS headers that let only the calling
// origin read it.
#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/main_loop.h"
#include "platform/win32/wide.h"
#include "url/percent_encode.h"
#include "url/url.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

constexpr std::size_t kMaxDropped = 256;

std::optional<std::string> Header(ICoreWebView2HttpRequestHeaders* headers, const wchar_t* name) {
    BOOL present = FALSE;
    if (!headers || FAILED(headers->Contains(name, &present)) || !present) return std::nullopt;
    LPWSTR value = nullptr;
    if (FAILED(headers->GetHeader(name, &value))) return std::nullopt;
    return TakeCoString(value);
}

// Reads the body, stopping once it passes the bridge's limit so a page cannot
// make the shell buffer without bound; a read error is no end of the body.
std::string ReadBody(ICoreWebView2WebResourceRequest* request, bool& too_large, bool& incomplete) {
    std::string body;
    Ref<IStream> stream;
    if (FAILED(request->get_Content(stream.put())) || !stream) return body;
    char chunk[64 * 1024];
    for (;;) {
        ULONG n = 0;
        const HRESULT hr = stream->Read(chunk, sizeof chunk, &n);
        if (FAILED(hr)) {
            incomplete = true;
            body.clear();
            break;
        }
        if (body.size() + n > host::kMaxBodyBytes) {
            too_large = true;
            body.clear();
            break;
        }
        body.append(chunk, n);
        if (hr == S_FALSE || n == 0) break;   // the end
    }
    return body;
}

std::wstring ResponseHeaders(const host::BridgeResponse& response) {
    std::string headers = "Content-Type: " + response.content_type + "\r\n";
    if (response.allow_origin) headers += "Access-Control-Allow-Origin: " + *response.allow_origin + "\r\n";
    headers +=
        "Access-Control-Allow-Methods: POST\r\n"
        "Access-Control-Allow-Headers: Content-Type, " + std::string(host::kInvokeKeyHeader) + "\r\n"
        "Access-Control-Max-Age: 600\r\n"
        "Vary: Origin\r\n"
        "Cache-Control: no-store";
    return platform::win32::Wide(headers);
}

void Finish(const HeldRequest& held, const host::BridgeResponse& response) {
    auto& state = GetState();
    Ref<IStream> body = Ref<IStream>::Adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                                              static_cast<UINT>(response.body.size())));
    Ref<ICoreWebView2WebResourceResponse> answer;
    if (state.environment && body &&
        SUCCEEDED(state.environment->CreateWebResourceResponse(body.get(), response.status, L"",
                                                               ResponseHeaders(response).c_str(), answer.put()))) {
        held.args->put_Response(answer.get());
    }
    held.deferral->Complete();
}

HRESULT OnWebResourceRequested(std::uint32_t id, ICoreWebView2WebResourceRequestedEventArgs* args) {
    WindowRecord* record = FindWindow(id);
    if (!record || !args || !record->options.on_bridge_request) return S_OK;
    Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    auto address = url::Parse(TakeCoString(uri));
    if (!address || address->scheme() != host::kBridgeScheme) return S_OK;

    Ref<ICoreWebView2HttpRequestHeaders> headers;
    request->get_Headers(headers.put());
    host::BridgeRequest call;
    LPWSTR method = nullptr;
    request->get_Method(&method);
    call.method = method ? TakeCoString(method) : "GET";
    std::string_view path = address->pathname();
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    call.command = url::PercentDecode(path);
    call.origin = Header(headers.get(), L"Origin");
    call.content_type = Header(headers.get(), L"Content-Type");
    call.invoke_key = Header(headers.get(), platform::win32::Wide(host::kInvokeKeyHeader).c_str());
    if (call.method == "POST") call.body = ReadBody(request.get(), call.body_too_large, call.body_incomplete);
    call.window_label = record->label;
    call.webview_label = record->label;

    auto held = std::make_shared<HeldRequest>();
    held->args = Ref<ICoreWebView2WebResourceRequestedEventArgs>::Share(args);
    if (FAILED(args->GetDeferral(held->deferral.put())) || !held->deferral) return S_OK;
    host::ReplyFn reply = [held](host::BridgeResponse response) {
        // May run on a worker: the request is finished on the main thread only.
        auto pending = std::make_shared<host::BridgeResponse>(std::move(response));
        platform::PostToMainLoop([held, pending] { Finish(*held, *pending); });
    };
    if (record->options.on_bridge_request(std::move(call), std::move(reply)) == host::BridgeOutcome::Dropped) {
        // Unanswered while its document lives; released when the next one loads.
        record->dropped.push_back(*held);
        if (record->dropped.size() > kMaxDropped) {
            record->dropped.front().deferral->Complete();
            record->dropped.pop_front();
        }
    }
    return S_OK;
}

}  // namespace

Result<void> ConnectBridge(WindowRecord& record) {
    const std::wstring filter = platform::win32::Wide(std::string(host::kBridgeScheme) + "://*");
    // Frames' requests too: each carries its own origin, which the call check reads.
    HRESULT hr = E_NOINTERFACE;
    if (auto view22 = record.view.As<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        hr = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    }
    if (FAILED(hr)) hr = record.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return Fail(HresultText("listening for command calls", hr));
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
    return Ok();
}

void ReleaseDroppedCalls(WindowRecord& record) {
    // Completed without an answer: the fetch fails in the page.
    for (const HeldRequest& held : record.dropped) held.deferral->Complete();
    record.dropped.clear();
}

}  // namespace quenlith::webview::win32

// The bridge's message channel on WebView2, for pages whose
// Content-Security-Policy keeps their fetch from the bridge's scheme: the
// page's bridge script posts each call with chrome.webview.postMessage. The
// runtime reports a message with its source, the URL of the document that
// posted it (for a frame, on the frame's own event): that URL, never anything
// in the message, names the caller. The call takes the request channel's path
// from there, and its answer is posted back to the same document as JSON.
// Any other message, from any document, is ignored.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/wide.h"
#include "policy/bridge_calls.h"
#include "policy/bridge_messages.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

// Counts the documents of the top frame or of one frame, so that an answer
// is never posted to a document that came after the one that asked.
using DocumentCount = std::shared_ptr<std::uint64_t>;

void Deliver(const Window& record, const MessageCall& call, const host::BridgeResponse& response) {
    if (*call.documents != call.document) return;   // the caller's document has gone
    const std::wstring answer = platform::win32::Wide(policy::BridgeAnswerJson(call.page_call, response));
    if (call.frame) {
        BOOL destroyed = FALSE;
        if (SUCCEEDED(call.frame->IsDestroyed(&destroyed)) && !destroyed) call.frame->PostWebMessageAsJson(answer.c_str());
    } else if (record.view) {
        record.view->PostWebMessageAsJson(answer.c_str());
    }
}

// `frame` is null for the top document's messages.
HRESULT OnWebMessage(std::uint32_t id, ICoreWebView2Frame2* frame, const DocumentCount& documents,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args || !record->options.on_bridge_request) return S_OK;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;   // not the bridge's: it posts text
    const std::string posted = TakeCoString(text);
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    auto call = policy::ParseBridgeMessage(posted, TakeCoString(source), record->label);
    if (!call) return S_OK;

    MessageCall held;
    held.frame = Ref<ICoreWebView2Frame2>::Share(frame);
    held.page_call = call->call_id;
    held.documents = documents;
    held.document = *documents;
    // The call stays with the window, on this thread; the answer finds it by number.
    const std::uint64_t call_id = record->answering_messages.Add(std::move(held));
    host::ReplyFn reply = policy::ReplyOnMainLoop([id, call_id](host::BridgeResponse response) {
        Window* r = FindWindow(id);
        if (auto pending = r ? r->answering_messages.Take(call_id) : std::nullopt) Deliver(*r, *pending, response);
    });
    // A call dropped for a wrong key holds nothing of the engine: the page's
    // own promise is all that waits for it.
    if (record->options.on_bridge_request(std::move(call->request), std::move(reply)) == host::BridgeOutcome::Dropped) {
        record->answering_messages.Take(call_id);
    }
    return S_OK;
}

void ConnectFrame(std::uint32_t id, ICoreWebView2Frame* created) {
    auto frame = Ref<ICoreWebView2Frame>::Share(created).As<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
    if (!frame) return;
    auto documents = std::make_shared<std::uint64_t>(0);
    EventRegistrationToken token{};
    // The handlers get the frame as their sender: holding it here would keep it alive for ever.
    frame->add_ContentLoading(
        MakeCallback<ICoreWebView2FrameContentLoadingEventHandler, IID_ICoreWebView2FrameContentLoadingEventHandler>(
            [documents](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                ++*documents;
                return S_OK;
            })
            .get(),
        &token);
    frame->add_WebMessageReceived(
        MakeCallback<ICoreWebView2FrameWebMessageReceivedEventHandler,
                     IID_ICoreWebView2FrameWebMessageReceivedEventHandler>(
            [id, documents](ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                auto from = Ref<ICoreWebView2Frame>::Share(sender).As<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
                return from ? OnWebMessage(id, from.get(), documents, args) : S_OK;
            })
            .get(),
        &token);
    // Frames inside this one are reported by it.
    if (auto parent = frame.As<ICoreWebView2Frame7>(IID_ICoreWebView2Frame7)) {
        parent->add_FrameCreated(
            MakeCallback<ICoreWebView2FrameChildFrameCreatedEventHandler,
                         IID_ICoreWebView2FrameChildFrameCreatedEventHandler>(
                [id](ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                    Ref<ICoreWebView2Frame> child;
                    if (args && SUCCEEDED(args->get_Frame(child.put())) && child) ConnectFrame(id, child.get());
                    return S_OK;
                })
                .get(),
            &token);
    }
}

}  // namespace

Result<void> ConnectBridgeMessages(Window& record) {
    const std::uint32_t id = record.id.value;
    auto documents = std::make_shared<std::uint64_t>(0);
    EventRegistrationToken token{};
    HRESULT hr = record.view->add_ContentLoading(
        MakeCallback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
            [documents](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                ++*documents;
                return S_OK;
            })
            .get(),
        &token);
    if (SUCCEEDED(hr)) {
        hr = record.view->add_WebMessageReceived(
            MakeCallback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
                [id, documents](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    return OnWebMessage(id, nullptr, documents, args);
                })
                .get(),
            &token);
    }
    if (FAILED(hr)) return Fail(HresultText("listening for posted command calls", hr));
    // Frames post on their own objects, which the runtime hands over as they are made.
    if (auto view4 = record.view.As<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        view4->add_FrameCreated(
            MakeCallback<ICoreWebView2FrameCreatedEventHandler, IID_ICoreWebView2FrameCreatedEventHandler>(
                [id](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                    Ref<ICoreWebView2Frame> frame;
                    if (args && SUCCEEDED(args->get_Frame(frame.put())) && frame) ConnectFrame(id, frame.get());
                    return S_OK;
                })
                .get(),
            &token);
    } else {
        std::fprintf(stderr, "quenlith: this WebView2 runtime cannot take command calls from frames by message\n");
    }
    return Ok();
}

void ReleasePendingMessages(Window& record) { record.answering_messages.TakeAll(); }

}  // namespace quenlith::webview::win32

// What WebView2 tells of the window's navigations, read into the window's
// navigation memory (policy/navigation_memory.h), whose verdicts are carried
// out here. The rule itself is policy/navigation_policy.h; this file alone
// reads the engine's evidence:
// - which document: NavigationStarting is the top document's (the window's
//   page), FrameNavigationStarting a frame's; the engine says which;
// - who started it: the navigation's own Referer header (http(s) targets),
//   the program's own navigations (which the runtime flags as the user's),
//   and the link script's announcement, a web message whose source the
//   runtime names: only the top document's own messages arrive on the web
//   view's event. What the window's page shows says nothing of who started a
//   navigation: a frame with the user's activation may move the top too;
// - the user action: IsUserInitiated, the document's transient activation,
//   which lasts a few seconds and is not used up by navigating: the first
//   flagged navigation spends it (policy/user_actions.h);
// - redirect (IsRedirected, with the navigation's id kept), and a form's body
//   (its Content-Type header; the body itself is not handed over).
// Downloads follow the navigation they came from (DownloadStarting names no
// initiator). Whatever a verdict asks beyond cancelling (a hand-off, a load
// instead) runs from the main loop after the event has returned: WebView2
// allows no modal UI or nested message loop inside its events, and a launch
// may show the desktop's own.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/main_loop.h"
#include "platform/win32/wide.h"
#include "policy/downloads.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

// The link script's announcement: "quenlith-navigate", the script's number
// for it and the address, one per line. Its answer, once noted, is
// {"quenlith-navigate": <number>}: the script navigates then.
constexpr std::string_view kAnnounce = "quenlith-navigate\n";

std::string SourceOf(ICoreWebView2* view) {
    LPWSTR source = nullptr;
    if (!view || FAILED(view->get_Source(&source))) return {};
    return TakeCoString(source);
}

std::string HeaderOf(ICoreWebView2NavigationStartingEventArgs* args, const wchar_t* name) {
    Ref<ICoreWebView2HttpRequestHeaders> headers;
    LPWSTR value = nullptr;
    if (SUCCEEDED(args->get_RequestHeaders(headers.put())) && headers) headers->GetHeader(name, &value);
    return TakeCoString(value);
}

// True when the navigation stops.
bool CarryOut(Window& record, policy::Verdict verdict) {
    using Kind = policy::Verdict::Kind;
    if (!verdict.reason.empty()) std::fprintf(stderr, "quenlith: %s\n", verdict.reason.c_str());
    const std::uint32_t id = record.id.value;
    switch (verdict.kind) {
        case Kind::HandOff:
            if (record.options.hand_off) {
                platform::PostToMainLoop(
                    [open = record.options.hand_off, address = std::move(verdict.address)] { open(address); });
            }
            break;
        case Kind::LoadInstead:
        case Kind::SendBack:
            if (verdict.address.empty()) break;
            platform::PostToMainLoop([id, address = std::move(verdict.address)] {
                Window* r = FindWindow(id);
                if (r && r->view) r->view->Navigate(platform::win32::Wide(address).c_str());
            });
            break;
        default: break;
    }
    return verdict.Stops();
}

HRESULT OnStarting(std::uint32_t id, ICoreWebView2NavigationStartingEventArgs* args, policy::Document document) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string text = TakeCoString(uri);
    // The window's own blank page while it closes is the window life's.
    if (document == policy::Document::Top && ClosingNavigationStarting(*record, args, text)) return S_OK;
    const std::string referer = HeaderOf(args, L"Referer");
    BOOL user = FALSE, redirect = FALSE;
    UINT64 navigation = 0;
    args->get_IsUserInitiated(&user);
    args->get_IsRedirected(&redirect);
    args->get_NavigationId(&navigation);
    policy::NavigationStart start;
    start.target = text;
    start.document = document;
    start.referer = referer;
    start.user_flag = user != FALSE;
    start.redirect = redirect != FALSE;
    start.body = !HeaderOf(args, L"Content-Type").empty();
    start.id = navigation;
    if (CarryOut(*record, record->navigation.OnStarting(start))) args->put_Cancel(TRUE);
    return S_OK;
}

// The top document's messages: the link script's announcements, answered
// once noted. Every other message is the bridge's (bridge_messages.cpp).
HRESULT OnAnnouncement(std::uint32_t id, ICoreWebView2WebMessageReceivedEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args || !record->view) return S_OK;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
    const std::string posted = TakeCoString(text);
    if (posted.compare(0, kAnnounce.size(), kAnnounce) != 0) return S_OK;
    const auto end_of_number = posted.find('\n', kAnnounce.size());
    if (end_of_number == std::string::npos) return S_OK;
    const std::string number = posted.substr(kAnnounce.size(), end_of_number - kAnnounce.size());
    if (number.empty() || number.size() > 15 || number.find_first_not_of("0123456789") != std::string::npos) {
        return S_OK;
    }
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    record->navigation.NoteAnnouncement(posted.substr(end_of_number + 1), TakeCoString(source));
    const std::wstring answer = platform::win32::Wide("{\"quenlith-navigate\":" + number + "}");
    record->view->PostWebMessageAsJson(answer.c_str());
    return S_OK;
}

HRESULT OnDownloadStarting(std::uint32_t id, ICoreWebView2DownloadStartingEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    Ref<ICoreWebView2DownloadOperation> download;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_DownloadOperation(download.put())) && download) download->get_Uri(&uri);
    const std::string text = TakeCoString(uri);
    // The event names no initiator: the navigation it came from does (its
    // Referer and user action), else the download link's own origin.
    if (!policy::AdmitDownload(record->navigation.StartOfDownload(text), record->options.service_domain)) {
        policy::WriteDownloadRefused(text);
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

}  // namespace

Result<void> ConnectNavigation(Window& record) {
    const std::uint32_t id = record.id.value;
    EventRegistrationToken token{};
    HRESULT hr = record.view->add_NavigationStarting(
        MakeCallback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return OnStarting(id, args, policy::Document::Top);
            })
            .get(),
        &token);
    if (SUCCEEDED(hr)) {
        hr = record.view->add_FrameNavigationStarting(
            MakeCallback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
                [id](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    return OnStarting(id, args, policy::Document::Frame);
                })
                .get(),
            &token);
    }
    if (SUCCEEDED(hr)) {
        hr = record.view->add_WebMessageReceived(
            MakeCallback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
                [id](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    return OnAnnouncement(id, args);
                })
                .get(),
            &token);
    }
    if (FAILED(hr)) return Fail(HresultText("listening for the page's navigations", hr));
    if (auto view4 = record.view.As<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        view4->add_DownloadStarting(
            MakeCallback<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
                [id](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    return OnDownloadStarting(id, args);
                })
                .get(),
            &token);
    }
    return Ok();
}

void CheckCommitted(Window& record) {
    policy::Verdict verdict = record.navigation.OnCommitted(SourceOf(record.view.get()));
    if (verdict.kind != policy::Verdict::Kind::SendBack) return;
    record.navigation.NoteProgramNavigation(verdict.address);
    CarryOut(record, std::move(verdict));
}

HRESULT NavigateFromProgram(Window& record, const std::string& address) {
    if (!record.view) return E_POINTER;
    record.navigation.NoteProgramNavigation(address);
    return record.view->Navigate(platform::win32::Wide(address).c_str());
}

HRESULT ReloadFromProgram(Window& record) {
    if (!record.view) return E_POINTER;
    record.navigation.NoteProgramNavigation(SourceOf(record.view.get()));
    return record.view->Reload();
}

}  // namespace quenlith::webview::win32

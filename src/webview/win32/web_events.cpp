// What the window's web view reports, mapped onto the shell's handlers: the
// navigation policy before every top-level navigation, page-load reports,
// new-window requests (never a second window), permission requests (only the
// trusted origins are asked), downloads (none a foreign page starts) and
// crashes of the page's process (reloaded, three times a minute at most).
#include <windows.h>

#include <cstdio>

#include "platform/win32/wide.h"
#include "policy/downloads.h"
#include "policy/permission_requests.h"
#include "policy/service_documents.h"
#include "policy/top_documents.h"
#include "url/url.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

std::string CurrentUrl(ICoreWebView2* view) {
    LPWSTR source = nullptr;
    if (FAILED(view->get_Source(&source))) return {};
    return TakeCoString(source);
}

HRESULT OnNavigationStarting(std::uint32_t id, ICoreWebView2NavigationStartingEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string text = TakeCoString(uri);
    auto target = url::Parse(text);
    if (policy::RefusedBeforeAsking(text, target ? &*target : nullptr, record->options.service_domain)) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // The service is an https application: plain http on its hosts is what a
    // network attacker serves, so the window goes to the https address instead.
    if (auto upgraded = policy::UpgradeToHttps(*target, record->options.service_domain)) {
        args->put_Cancel(TRUE);
        record->view->Navigate(platform::win32::Wide(*upgraded).c_str());
        return S_OK;
    }
    NavigationContext how;
    BOOL user = FALSE, redirect = FALSE;
    args->get_IsUserInitiated(&user);
    args->get_IsRedirected(&redirect);
    Ref<ICoreWebView2HttpRequestHeaders> headers;
    LPWSTR referer = nullptr;
    if (SUCCEEDED(args->get_RequestHeaders(headers.put())) && headers) headers->GetHeader(L"Referer", &referer);
    if (!redirect && policy::RefusedForeignMove(*target, TakeCoString(referer), user != FALSE,
                                                record->options.service_domain)) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // Each navigation the user started counts as its own action.
    how.gesture = user ? ++record->gesture_serial : 0;
    how.redirect = redirect != FALSE;
    // Top-level navigations are the page's own, or a frame's with the
    // user's activation (the engine blocks the rest).
    how.from_service_document = policy::IsServiceDocument(CurrentUrl(record->view.get()), record->options.service_domain);
    if (record->options.on_navigation && !record->options.on_navigation(*target, how)) args->put_Cancel(TRUE);
    return S_OK;
}

void ReportLoad(std::uint32_t id, PageLoad::Event event) {
    Window* record = FindWindow(id);
    if (!record || !record->options.on_page_load) return;
    record->options.on_page_load(record->id, PageLoad{event, CurrentUrl(record->view.get())});
}

HRESULT OnPermissionRequested(std::uint32_t id, ICoreWebView2PermissionRequestedEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    auto asker = url::Parse(TakeCoString(uri));   // the frame that asks
    // Trusted origins get the engine's own prompt; everything else is refused unasked.
    if (!policy::MayPrompt(asker ? &*asker : nullptr, kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
                           record->options.is_trusted_origin)) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    }
    return S_OK;
}

HRESULT OnProcessFailed(std::uint32_t id, ICoreWebView2ProcessFailedEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        return S_OK;   // a helper process: the engine restarts it
    }
    if (!record->crashes.Note()) {
        std::fprintf(stderr, "quenlith: the page stopped working %zu times in a minute; it is not reloaded again\n",
                     policy::CrashReloads::kPerMinute);
        return S_OK;
    }
    std::fprintf(stderr, "quenlith: the page stopped working; reloading it\n");
    if (browser) {
        // The whole engine is gone: a new environment and web view.
        auto& state = GetState();
        state.environment.reset();
        record->view.reset();
        if (record->controller) record->controller->Close();
        record->controller.reset();
        StartWebView(*record);
    } else {
        record->view->Reload();
    }
    return S_OK;
}

HRESULT OnDownloadStarting(std::uint32_t id, ICoreWebView2DownloadStartingEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    Ref<ICoreWebView2DownloadOperation> download;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_DownloadOperation(download.put())) && download) download->get_Uri(&uri);
    const std::string text = TakeCoString(uri);
    // Only what the service serves or makes (its addresses, its blobs): the
    // event does not say which frame started it, so data: links, which any
    // frame can make, are not saved.
    // The event names no initiator: the window's own page stands for it.
    if (!policy::AdmitDownload({text, std::nullopt, CurrentUrl(record->view.get()), false, false},
                               record->options.service_domain)) {
        policy::WriteDownloadRefused(text);
        args->put_Cancel(TRUE);
    }
    return S_OK;
}

Result<void> AddDocumentScripts(Window& record) {
    auto remaining = std::make_shared<size_t>(record.options.scripts.size());
    const std::uint32_t id = record.id.value;
    auto navigate = [id] {
        Window* r = FindWindow(id);
        if (!r || !r->view) return;
        const std::wstring start = platform::win32::Wide(r->options.spec->url.href());
        if (const HRESULT hr = r->view->Navigate(start.c_str()); FAILED(hr)) {
            FailStartUp(HresultText("starting the first navigation", hr));
        }
    };
    if (*remaining == 0) {
        navigate();
        return Ok();
    }
    for (const std::string& script : record.options.scripts) {
        // The first page loads only once every script is in place.
        auto added = MakeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                  IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [remaining, navigate](HRESULT result, LPCWSTR) -> HRESULT {
                if (FAILED(result)) {
                    FailStartUp(HresultText("adding a page script", result));
                    return S_OK;
                }
                if (--*remaining == 0) navigate();
                return S_OK;
            });
        const HRESULT hr =
            record.view->AddScriptToExecuteOnDocumentCreated(platform::win32::Wide(script).c_str(), added.get());
        if (FAILED(hr)) return Fail(HresultText("adding a page script", hr));
    }
    return Ok();
}

}  // namespace

Result<void> ConfigureWebView(Window& record) {
    HRESULT hr = record.controller->get_CoreWebView2(record.view.put());
    if (FAILED(hr) || !record.view) return Fail(HresultText("reaching the web view", FAILED(hr) ? hr : E_FAIL));

    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(record.view->get_Settings(settings.put())) && settings) {
        const auto& spec = *record.options.spec;
        settings->put_IsScriptEnabled(TRUE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(spec.zoom_hotkeys_enabled);
        settings->put_AreDevToolsEnabled(spec.devtools.value_or(false));
        // The page reaches native code through the command bridge only.
        settings->put_IsWebMessageEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
    }

    const std::uint32_t id = record.id.value;
    EventRegistrationToken token{};
    record.view->add_NavigationStarting(
        MakeCallback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return OnNavigationStarting(id, args);
            })
            .get(),
        &token);
    record.view->add_ContentLoading(
        MakeCallback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                if (Window* r = FindWindow(id)) ReleaseDroppedCalls(*r);
                ReportLoad(id, PageLoad::Event::Started);
                return S_OK;
            })
            .get(),
        &token);
    record.view->add_NavigationCompleted(
        MakeCallback<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
                ReportLoad(id, PageLoad::Event::Finished);
                return S_OK;
            })
            .get(),
        &token);
    record.view->add_NewWindowRequested(
        MakeCallback<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                // Pop-ups become navigations of this window (the link script); no second window.
                if (args) args->put_Handled(TRUE);
                return S_OK;
            })
            .get(),
        &token);
    record.view->add_PermissionRequested(
        MakeCallback<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                return OnPermissionRequested(id, args);
            })
            .get(),
        &token);
    record.view->add_ProcessFailed(
        MakeCallback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return OnProcessFailed(id, args); })
            .get(),
        &token);
    if (auto view4 = record.view.As<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        view4->add_DownloadStarting(
            MakeCallback<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
                [id](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    return OnDownloadStarting(id, args);
                })
                .get(),
            &token);
    }
    if (auto ok = ConnectBridge(record); !ok) return ok;

    RECT bounds{};
    GetClientRect(record.hwnd, &bounds);
    record.controller->put_Bounds(bounds);
    record.controller->put_IsVisible(TRUE);
    if (record.options.spec->focus) record.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return AddDocumentScripts(record);
}

}  // namespace quenlith::webview::win32

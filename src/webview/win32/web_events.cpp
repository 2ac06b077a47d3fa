// What the window's web view reports, mapped onto the shell's handlers: the
// navigations of the page and of its frames (navigation_evidence.cpp), the
// check of each committed document; page-load reports, new-window requests
// (never a second window), permission requests (only the trusted origins are
// asked), sign-in requests (the same), the context menu (no item that opens
// a new window), downloads (none a foreign page starts without the user), a page
// that stopped responding (the user chooses to wait or reload), and ended
// processes (the page reloaded, three times a minute at most; a new web view
// when the whole engine went).
#include <windows.h>

#include <cstdio>

#include "platform/main_loop.h"
#include "platform/win32/wide.h"
#include "policy/context_menus.h"
#include "policy/downloads.h"
#include "policy/permission_requests.h"
#include "policy/service_documents.h"
#include "url/schemes.h"
#include "url/url.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

std::string CurrentUrl(ICoreWebView2* view) {
    LPWSTR source = nullptr;
    if (FAILED(view->get_Source(&source))) return {};
    return TakeCoString(source);
}

void ReportLoad(std::uint32_t id, PageLoad::Event event) {
    Window* record = FindWindow(id);
    if (!record || !record->view || !record->options.on_page_load) return;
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

// Takes out the items that would open a new window or tab, submenus
// included, and the separators that would be left at an end or doubled.
void DropNewWindowItems(ICoreWebView2ContextMenuItemCollection* items) {
    UINT32 count = 0;
    if (!items || FAILED(items->get_Count(&count))) return;
    auto kind_of = [items](UINT32 i, Ref<ICoreWebView2ContextMenuItem>& item) {
        COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
        if (SUCCEEDED(items->GetValueAtIndex(i, item.put())) && item) item->get_Kind(&kind);
        return kind;
    };
    for (UINT32 i = count; i-- > 0;) {
        Ref<ICoreWebView2ContextMenuItem> item;
        const auto kind = kind_of(i, item);
        if (!item) continue;
        LPWSTR name = nullptr;
        item->get_Name(&name);
        if (policy::OpensAnotherWindow(TakeCoString(name))) {
            items->RemoveValueAtIndex(i);
        } else if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) {
            Ref<ICoreWebView2ContextMenuItemCollection> children;
            if (SUCCEEDED(item->get_Children(children.put()))) DropNewWindowItems(children.get());
        }
    }
    if (FAILED(items->get_Count(&count))) return;
    bool after_item = false, previous_separator = false;
    for (UINT32 i = 0; i < count;) {
        Ref<ICoreWebView2ContextMenuItem> item;
        const bool separator = kind_of(i, item) == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
        if (separator && (!after_item || previous_separator)) {
            items->RemoveValueAtIndex(i);
            --count;
            continue;
        }
        after_item = after_item || !separator;
        previous_separator = separator;
        ++i;
    }
    if (previous_separator) items->RemoveValueAtIndex(count - 1);
}

HRESULT OnContextMenuRequested(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    Ref<ICoreWebView2ContextMenuItemCollection> items;
    if (args && SUCCEEDED(args->get_MenuItems(items.put()))) DropNewWindowItems(items.get());
    return S_OK;   // the runtime shows what is left
}

// The page stopped working several times in a minute: the user decides.
void GiveUpReloading(Window& record) {
    std::fprintf(stderr, "quenlith: the page stopped working %zu times in a minute; it is not reloaded again\n",
                 policy::CrashReloads::kPerMinute);
    const std::uint32_t id = record.id.value;
    const bool engine_gone = !record.view;
    ShowNotice(record, L"The page stopped working several times.", L"Reload", [id, engine_gone] {
        Window* r = FindWindow(id);
        if (!r) return;
        r->crashes.Reset();
        HideNotice(*r);
        if (engine_gone || !r->view) {
            RestartWebView(*r);
        } else {
            ReloadFromProgram(*r);
        }
    });
}

HRESULT OnProcessFailed(std::uint32_t id, ICoreWebView2ProcessFailedEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    // Nothing is asked or started again for a window that closes.
    if (record->life.Closing()) return ProcessFailedWhileClosing(*record, kind);
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Busy, not gone: raised every few seconds while it lasts. The
            // question is asked after this event has returned.
            if (record->unresponsive.Ask()) {
                std::fprintf(stderr, "quenlith: the page is not responding\n");
                PostMessageW(record->hwnd, kAskUnresponsive, 0, 0);
            }
            return S_OK;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            if (!record->crashes.Note()) {
                GiveUpReloading(*record);
                return S_OK;
            }
            std::fprintf(stderr, "quenlith: the page stopped working; reloading it\n");
            ReloadFromProgram(*record);
            return S_OK;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // The whole engine is gone and this web view with it. The new
            // one is made once this event has returned, not inside it.
            record->view.reset();
            if (!record->crashes.Note()) {
                GiveUpReloading(*record);
                return S_OK;
            }
            std::fprintf(stderr, "quenlith: the web engine stopped working; starting it again\n");
            PostMessageW(record->hwnd, kRestartWebView, 0, 0);
            return S_OK;
        default:
            return S_OK;   // a helper process (or a frame's): the engine restarts it
    }
}

Result<void> AddDocumentScripts(Window& record) {
    // The key's script runs first in every document, the bridge's next.
    std::vector<std::string> scripts{record.key_script};
    scripts.insert(scripts.end(), record.options.scripts.begin(), record.options.scripts.end());
    auto remaining = std::make_shared<size_t>(scripts.size());
    const std::uint32_t id = record.id.value;
    auto navigate = [id] {
        Window* r = FindWindow(id);
        if (!r || !r->view) return;
        if (const HRESULT hr = NavigateFromProgram(*r, std::string(r->options.spec->url.href())); FAILED(hr)) {
            FailStartUp(HresultText("starting the first navigation", hr));
        }
    };
    if (*remaining == 0) {
        navigate();
        return Ok();
    }
    for (const std::string& script : scripts) {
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
        // The page reaches native code through the command bridge only; web
        // messages are its channel for pages whose policy blocks its scheme
        // (bridge_messages.cpp ignores every other message).
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreHostObjectsAllowed(FALSE);
        // Dialogs come to the window, which shows only those of documents it trusts.
        settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    }
    // Files dropped on the window are the shell's (which ignores them), never the page's.
    if (auto controller4 = record.controller.As<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
        controller4->put_AllowExternalDrop(FALSE);
    } else {
        std::fprintf(stderr, "quenlith: this WebView2 runtime cannot keep dropped files from the page\n");
    }

    const std::uint32_t id = record.id.value;
    EventRegistrationToken token{};
    if (auto ok = ConnectNavigation(record); !ok) return ok;
    record.view->add_ContentLoading(
        MakeCallback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                if (Window* r = FindWindow(id)) {
                    ReleaseDroppedCalls(*r);
                    r->unresponsive.NewDocument();
                    // The window's own blank page while it closes is the window life's, not a page to check.
                    if (r->view && !r->life.Closing()) CheckCommitted(*r);
                }
                ReportLoad(id, PageLoad::Event::Started);
                return S_OK;
            })
            .get(),
        &token);
    record.view->add_NavigationCompleted(
        MakeCallback<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                Window* r = FindWindow(id);
                if (r && ClosingNavigationCompleted(*r, args)) return S_OK;
                // Raised for cancelled navigations too: the page is still the one it was.
                UINT64 navigation = 0;
                if (r && args && SUCCEEDED(args->get_NavigationId(&navigation))) r->navigation.OnCompleted(navigation);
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
    record.view->add_ScriptDialogOpening(
        MakeCallback<ICoreWebView2ScriptDialogOpeningEventHandler, IID_ICoreWebView2ScriptDialogOpeningEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                return OnScriptDialogOpening(id, args);
            })
            .get(),
        &token);
    record.view->add_ProcessFailed(
        MakeCallback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
            [id](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return OnProcessFailed(id, args); })
            .get(),
        &token);
    if (auto view10 = record.view.As<ICoreWebView2_10>(IID_ICoreWebView2_10)) {
        view10->add_BasicAuthenticationRequested(
            MakeCallback<ICoreWebView2BasicAuthenticationRequestedEventHandler,
                         IID_ICoreWebView2BasicAuthenticationRequestedEventHandler>(
                [id](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
                    return OnBasicAuthenticationRequested(id, args);
                })
                .get(),
            &token);
    }
    if (auto view11 = record.view.As<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
        view11->add_ContextMenuRequested(
            MakeCallback<ICoreWebView2ContextMenuRequestedEventHandler, IID_ICoreWebView2ContextMenuRequestedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                    return OnContextMenuRequested(args);
                })
                .get(),
            &token);
    }
    if (auto ok = ConnectBridge(record); !ok) return ok;

    RECT bounds{};
    GetClientRect(record.hwnd, &bounds);
    record.controller->put_Bounds(bounds);
    record.controller->put_IsVisible(!record.minimized && !record.notice);
    if (record.options.spec->focus) record.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return AddDocumentScripts(record);
}

void AskAboutUnresponsivePage(Window& record) {
    if (record.life.Closing()) return;  // asked for before the window began to close
    const std::uint32_t id = record.id.value;
    const bool wait = AskToWait(record.hwnd, GetState().runtime.product_name);
    Window* r = FindWindow(id);   // the window may have gone while the question was open
    if (!r) return;
    if (wait) {
        r->unresponsive.Waited();
        return;
    }
    r->unresponsive.Reloaded();
    std::fprintf(stderr, "quenlith: reloading the page that was not responding\n");
    if (r->view) ReloadFromProgram(*r);
}

void RestartWebView(Window& record) {
    if (record.life.Closing()) return;  // asked for before the window began to close: it goes without a page
    auto& state = GetState();
    // The environment the dead engine belonged to; another window may already have made the next one.
    if (record.environment && state.environment.get() == record.environment.get()) state.environment.reset();
    record.environment.reset();
    record.view.reset();
    if (record.controller) record.controller->Close();
    record.controller.reset();
    record.unresponsive.Reloaded();
    StartWebView(record);
}

}  // namespace quenlith::webview::win32

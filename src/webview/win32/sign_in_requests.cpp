// HTTP authentication (policy/sign_in_requests.h). The event does not say
// which frame asked; its address is the resource that asked, or, for a
// proxy's 407, the proxy's own address. An origin the window trusts gets the
// runtime's own sign-in dialog, which names the site that asks. Another
// address is asked about only when it is the proxy Windows uses for the
// service's address, and only over the window's own page, as on Linux;
// finding that proxy may fetch a configuration script, so it is looked up on
// a thread of its own while the request waits. Everything else is cancelled:
// the host gets no credentials and the user no dialog.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "platform/main_loop.h"
#include "platform/win32/system_proxy.h"
#include "platform/win32/wide.h"
#include "policy/sign_in_requests.h"
#include "url/url.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

std::string PageOf(Window& record) {
    LPWSTR source = nullptr;
    if (!record.view || FAILED(record.view->get_Source(&source))) return {};
    return TakeCoString(source);
}

bool MayAsk(Window& record, const std::string& asked, bool for_proxy) {
    auto asker = url::Parse(asked);
    auto page = url::Parse(PageOf(record));
    return policy::MayAskToSignIn(asker ? &*asker : nullptr, page ? &*page : nullptr, for_proxy,
                                  record.options.is_trusted_origin);
}

void Refuse(ICoreWebView2BasicAuthenticationRequestedEventArgs* args, const std::string& asked) {
    args->put_Cancel(TRUE);
    auto asker = url::Parse(asked);
    std::fprintf(stderr, "quenlith: did not ask to sign in to %s: the window does not trust it\n",
                 asker && asker->has_host() ? asker->origin().c_str()
                 : asked.empty()            ? "an unknown host"
                                            : asked.c_str());
}

}  // namespace

HRESULT OnBasicAuthenticationRequested(std::uint32_t id, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args || !record->view) return S_OK;
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    const std::string asked = TakeCoString(uri);
    if (MayAsk(*record, asked, false)) return S_OK;  // the runtime asks
    if (!MayAsk(*record, asked, true)) {
        Refuse(args, asked);
        return S_OK;
    }
    HeldSignIn held;
    held.args = Ref<ICoreWebView2BasicAuthenticationRequestedEventArgs>::Share(args);
    if (FAILED(args->GetDeferral(held.deferral.put())) || !held.deferral) {
        Refuse(args, asked);
        return S_OK;
    }
    const std::uint64_t request = record->signing_in.Add(std::move(held));
    // Only text leaves this thread; the request waits here for the answer.
    std::thread([id, request, asked, service = platform::win32::Wide(record->options.spec->url.href())] {
        const bool proxy = platform::windows::NamesProxy(asked, platform::win32::ProxiesForAddress(service));
        platform::PostToMainLoop([id, request, asked, proxy] {
            Window* r = FindWindow(id);
            auto waiting = r ? r->signing_in.Take(request) : std::nullopt;
            if (!waiting) return;  // the window went, and the request with it
            // The window may have left its page meanwhile.
            if (!proxy || !MayAsk(*r, asked, true)) Refuse(waiting->args.get(), asked);
            waiting->deferral->Complete();
        });
    }).detach();
    return S_OK;
}

void ReleaseSignIns(Window& record) {
    for (const auto& [request, held] : record.signing_in.TakeAll()) {
        held.args->put_Cancel(TRUE);
        held.deferral->Complete();
    }
}

}  // namespace quenlith::webview::win32

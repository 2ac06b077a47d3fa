// Plain http to the service's hosts never loads: the service is an https
// application, and an http answer there is what a network attacker serves.
// Every request of the window's pages to those hosts (frames, scripts,
// images, forms; top-level documents are upgraded before they start) is
// answered at once with a redirect to its https address, which keeps a
// form's method and body. Which addresses are upgraded is the policy layer's
// rule, the same one the Linux web process module applies.
#include <windows.h>
#include <shlwapi.h>

#include "platform/win32/wide.h"
#include "policy/service_documents.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

Result<void> AddPlainHttpFilters(Window& record) {
    const std::string& domain = record.options.service_domain;
    if (domain.empty()) return Ok();
    // Filters match loosely ('*' spans any characters): each request is asked of the rule again.
    const std::string patterns[] = {"http://" + domain + "/*", "http://" + domain + ":*", "http://*." + domain + "/*",
                                    "http://*." + domain + ":*"};
    for (const std::string& pattern : patterns) {
        const HRESULT hr = AddRequestFilter(record, platform::win32::Wide(pattern));
        if (FAILED(hr)) return Fail(HresultText("listening for plain http requests", hr));
    }
    return Ok();
}

bool AnswerPlainHttp(Window& record, ICoreWebView2WebResourceRequestedEventArgs* args, const url::Url& address) {
    auto upgraded = policy::UpgradeToHttps(address, record.options.service_domain);
    if (!upgraded) return false;
    auto& state = GetState();
    Ref<IStream> empty = Ref<IStream>::Adopt(SHCreateMemStream(nullptr, 0));
    Ref<ICoreWebView2WebResourceResponse> answer;
    const std::wstring headers = platform::win32::Wide("Location: " + *upgraded + "\r\nCache-Control: no-store");
    if (state.environment && empty &&
        SUCCEEDED(state.environment->CreateWebResourceResponse(empty.get(), 307, L"Temporary Redirect", headers.c_str(),
                                                               answer.put()))) {
        args->put_Response(answer.get());
    } else if (state.environment &&
               SUCCEEDED(state.environment->CreateWebResourceResponse(
                   nullptr, 403, L"Forbidden", L"Content-Type: text/plain\r\nCache-Control: no-store", answer.put()))) {
        args->put_Response(answer.get());   // refused rather than loaded in the clear
    }
    return true;
}

}  // namespace quenlith::webview::win32

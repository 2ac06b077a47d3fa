// Small COM helpers for the WebView2 adapter: callback objects made from
// lambdas, and the HRESULT text every failure carries. mingw-w64 has no WRL,
// and __uuidof needs declarations the SDK header does not make for GCC, so
// interface ids are passed explicitly.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/win32/com_ref.h"

namespace quenlith::webview::win32 {

using platform::win32::Ref;

// A COM object implementing one callback interface (an "Invoke" method), made
// from a function. WebView2 calls them on the main thread only.
template <class Interface, const IID& kIid, class... Args>
class Callback final : public Interface {
public:
    explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::function<HRESULT(Args...)> fn_;
    std::atomic<ULONG> refs_{1};
};

template <class Interface, const IID& kIid, class... Args, class F>
Ref<Interface> MakeCallbackOf(HRESULT (STDMETHODCALLTYPE Interface::*)(Args...), F&& fn) {
    return Ref<Interface>::Adopt(
        new Callback<Interface, kIid, Args...>(std::function<HRESULT(Args...)>(std::forward<F>(fn))));
}

// MakeCallback<ICoreWebView2ContentLoadingEventHandler, IID_...>(lambda): the
// lambda takes Invoke's parameters and returns an HRESULT.
template <class Interface, const IID& kIid, class F>
Ref<Interface> MakeCallback(F&& fn) {
    return MakeCallbackOf<Interface, kIid>(&Interface::Invoke, std::forward<F>(fn));
}

// "<what> failed: <system text> (HRESULT 0x80070002)".
std::string HresultText(const char* what, HRESULT hr);

// A COM string the callee allocated (CoTaskMemAlloc), as UTF-8, freed.
std::string TakeCoString(LPWSTR text);

}  // namespace quenlith::webview::win32

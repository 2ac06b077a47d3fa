#include "webview/win32/environment_options.h"

#include <atomic>
#include <cstring>

namespace quenlith::webview::win32 {

namespace {

// What the loader reads back is copied into memory it frees with CoTaskMemFree.
HRESULT CoCopy(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

template <class Self>
class Unknown {
protected:
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl() {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class SchemeObject final : public ICoreWebView2CustomSchemeRegistration, public Unknown<SchemeObject> {
public:
    explicit SchemeObject(SchemeRegistration r) : r_(std::move(r)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
            *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return CoCopy(r_.scheme, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = r_.treat_as_secure;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        r_.treat_as_secure = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (!count || !origins) return E_POINTER;
        *count = 0;
        *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * (r_.allowed_origins.size() + 1)));
        if (!*origins) return E_OUTOFMEMORY;
        for (const std::wstring& origin : r_.allowed_origins) {
            if (FAILED(CoCopy(origin, &(*origins)[*count]))) return E_OUTOFMEMORY;
            ++*count;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        if (count && !origins) return E_POINTER;
        r_.allowed_origins.assign(origins, origins + count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = r_.has_authority;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        r_.has_authority = value;
        return S_OK;
    }

private:
    SchemeRegistration r_;
};

class OptionsObject final : public ICoreWebView2EnvironmentOptions,
                            public ICoreWebView2EnvironmentOptions4,
                            public Unknown<OptionsObject> {
public:
    OptionsObject(std::wstring arguments, std::vector<SchemeRegistration> schemes) : arguments_(std::move(arguments)) {
        for (SchemeRegistration& s : schemes) {
            schemes_.push_back(Ref<ICoreWebView2CustomSchemeRegistration>::Adopt(new SchemeObject(std::move(s))));
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRefImpl();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return CoCopy(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return CoCopy(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return CoCopy(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        target_version_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** out) override {
        if (!count || !out) return E_POINTER;
        *count = 0;
        *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*) * (schemes_.size() + 1)));
        if (!*out) return E_OUTOFMEMORY;
        for (const auto& scheme : schemes_) {
            scheme->AddRef();
            (*out)[(*count)++] = scheme.get();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                           ICoreWebView2CustomSchemeRegistration** in) override {
        if (count && !in) return E_POINTER;
        schemes_.clear();
        for (UINT32 i = 0; i < count; ++i) schemes_.push_back(Ref<ICoreWebView2CustomSchemeRegistration>::Share(in[i]));
        return S_OK;
    }

private:
    std::wstring arguments_;
    std::wstring language_;
    // The runtime version the SDK was built for, as the SDK's own options
    // answer: the loader prefers a runtime channel that has it. The adapter
    // still asks for each newer interface and does without one a runtime lacks.
    std::wstring target_version_ = QUENLITH_WEBVIEW2_TARGET_VERSION;
    std::vector<Ref<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

Ref<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(std::wstring browser_arguments,
                                                            std::vector<SchemeRegistration> schemes) {
    return Ref<ICoreWebView2EnvironmentOptions>::Adopt(
        new OptionsObject(std::move(browser_arguments), std::move(schemes)));
}

}  // namespace quenlith::webview::win32

#include "platform/show_toast.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "platform/win32/com_ref.h"
#include "platform/win32/os_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/winrt_toast.h"
#include "platform/win32/winrt_toast_abi.h"

namespace quenlith::platform {

// RtlGetVersion tells the real version (GetVersionEx lies to unmanifested programs).
unsigned ToastTemplateVersion() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get_version = ntdll != nullptr ? reinterpret_cast<RtlGetVersionFn>(
                                              reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                        : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version != nullptr && get_version(&info) == 0) return info.dwMajorVersion;
    return 10;
}

namespace win32 {
namespace {

class HString {
public:
    explicit HString(const WinRtEntryPoints& winrt) : winrt_(winrt) {}
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString() {
        if (value_ != nullptr) winrt_.delete_string(value_);
    }
    HRESULT Assign(std::wstring_view text) {
        if (text.size() > std::numeric_limits<UINT32>::max()) return E_INVALIDARG;
        return winrt_.create_string(text.data(), static_cast<UINT32>(text.size()), &value_);
    }
    HSTRING get() const { return value_; }

private:
    const WinRtEntryPoints& winrt_;
    HSTRING value_ = nullptr;
};

// Windows' own words for the codes activation commonly ends with, for systems
// whose message table lacks them (Wine has none of these).
std::string_view KnownHresultText(HRESULT hr) {
    switch (hr) {
        case REGDB_E_CLASSNOTREG: return "Class not registered";
        case E_NOINTERFACE: return "No such interface supported";
        case E_NOTIMPL: return "Not implemented";
        case E_UNEXPECTED: return "Catastrophic failure";
        case E_FAIL: return "Unspecified error";
        case E_POINTER: return "Invalid pointer";
        default: return {};
    }
}

// "<system message> (HRESULT 0x80040154)"; the code stands alone when no text
// is known (XML parser codes, for one).
std::string HresultText(HRESULT hr) {
    char code[24];
    std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    wchar_t buffer[1024];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(hr), 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ')) {
        --length;
    }
    std::string text = length > 0 ? Narrow(std::wstring_view(buffer, length)) : std::string(KnownHresultText(hr));
    if (text.empty()) return code;
    return text + " (" + code + ")";
}

// A call that reported success but handed back nothing is a failure too, not
// a null pointer to call through later.
Failure StepFailed(const std::string& step, HRESULT hr) {
    return Fail(step + ": " + (FAILED(hr) ? HresultText(hr) : std::string("the system returned no object")));
}

// A handler for a toast's Activated or Dismissed event: it counts, and
// nothing more. The system may call it from any thread, after the toast and
// the worker that showed it are gone.
std::atomic<unsigned long> activated_count{0};
std::atomic<unsigned long> dismissed_count{0};

template <class Interface>
class CountingHandler final : public Interface {
public:
    explicit CountingHandler(std::atomic<unsigned long>& count) : count_(count) {}
    HRESULT STDMETHODCALLTYPE Invoke(abi::IToastNotification*, IInspectable*) override {
        count_.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::kIid) || IsEqualIID(iid, abi::kAgileObjectIid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<unsigned long>& count_;
    std::atomic<ULONG> refs_{1};
};

// Runs an activation; a thread that is in no apartment joins the process's
// multithreaded one (for good: the toast's handlers need it after this call)
// and tries again.
template <class Activate>
HRESULT InApartment(const WinRtEntryPoints& winrt, Activate activate) {
    HRESULT hr = activate();
    if (hr != CO_E_NOTINITIALIZED) return hr;
    CO_MTA_USAGE_COOKIE cookie = nullptr;
    if (const HRESULT joined = winrt.increment_mta_usage(&cookie); FAILED(joined)) return joined;
    return activate();
}

Result<void> Deliver(const WinRtEntryPoints& winrt, std::string_view document, std::string_view identity) {
    using namespace abi;

    HString manager_class(winrt), identity_text(winrt), xml_class(winrt), toast_class(winrt), xml_text(winrt);
    for (auto [string, text] : {std::pair{&manager_class, std::wstring(kToastNotificationManagerClass)},
                                std::pair{&identity_text, Wide(identity)},
                                std::pair{&xml_class, std::wstring(kXmlDocumentClass)},
                                std::pair{&toast_class, std::wstring(kToastNotificationClass)},
                                std::pair{&xml_text, Wide(document)}}) {
        if (HRESULT hr = string->Assign(text); FAILED(hr)) {
            return StepFailed("could not make a Windows Runtime string", hr);
        }
    }

    // The document first, then the toast made from it, then the notifier that shows it.
    Ref<IInspectable> instance;
    HRESULT hr = InApartment(winrt, [&] { return winrt.activate_instance(xml_class.get(), instance.put()); });
    if (FAILED(hr) || instance.get() == nullptr) {
        return StepFailed("could not create an XML document (Windows.Data.Xml.Dom.XmlDocument)", hr);
    }
    Ref<IXmlDocumentIO> loader;
    hr = instance->QueryInterface(IXmlDocumentIO::kIid, loader.put_void());
    if (FAILED(hr) || loader.get() == nullptr) {
        return StepFailed("the XML document cannot load text (IXmlDocumentIO)", hr);
    }
    hr = loader->LoadXml(xml_text.get());
    if (FAILED(hr)) return StepFailed("the toast document was refused by XmlDocument.LoadXml", hr);
    // The factory takes the document's IXmlDocument, not whichever interface
    // activation happened to return.
    Ref<IXmlDocument> xml;
    hr = instance->QueryInterface(IXmlDocument::kIid, xml.put_void());
    if (FAILED(hr) || xml.get() == nullptr) return StepFailed("the XML document has no IXmlDocument", hr);

    Ref<IToastNotificationFactory> factory;
    hr = winrt.get_activation_factory(toast_class.get(), IToastNotificationFactory::kIid, factory.put_void());
    if (FAILED(hr) || factory.get() == nullptr) {
        return StepFailed("could not reach the toast notification factory "
                          "(Windows.UI.Notifications.ToastNotification)",
                          hr);
    }
    Ref<IToastNotification> toast;
    hr = factory->CreateToastNotification(xml.get(), toast.put());
    if (FAILED(hr) || toast.get() == nullptr) return StepFailed("could not create the toast notification", hr);
    EventRegistrationToken token{};
    auto activated = Ref<ToastActivatedHandler>::Adopt(new CountingHandler<ToastActivatedHandler>(activated_count));
    hr = toast->add_Activated(activated.get(), &token);
    if (FAILED(hr)) return StepFailed("the toast took no Activated handler", hr);
    auto dismissed = Ref<ToastDismissedHandler>::Adopt(new CountingHandler<ToastDismissedHandler>(dismissed_count));
    hr = toast->add_Dismissed(dismissed.get(), &token);
    if (FAILED(hr)) return StepFailed("the toast took no Dismissed handler", hr);

    Ref<IToastNotificationManagerStatics> manager;
    hr = winrt.get_activation_factory(manager_class.get(), IToastNotificationManagerStatics::kIid,
                                      manager.put_void());
    if (FAILED(hr) || manager.get() == nullptr) {
        return StepFailed("could not reach the toast notification manager "
                          "(Windows.UI.Notifications.ToastNotificationManager)",
                          hr);
    }
    Ref<IToastNotifier> notifier;
    hr = manager->CreateToastNotifierWithId(identity_text.get(), notifier.put());
    if (FAILED(hr) || notifier.get() == nullptr) {
        return StepFailed("could not create a toast notifier for \"" + std::string(identity) + "\"", hr);
    }
    hr = notifier->Show(toast.get());
    if (FAILED(hr)) return StepFailed("the toast notifier did not show the toast", hr);
    return Ok();
}

template <class Fn>
Result<void> Resolve(HMODULE module, const char* name, Fn& out) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        return Fail(std::string("Windows toast notifications need the Windows Runtime: combase.dll has no ") + name);
    }
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
    return Ok();
}

Result<WinRtEntryPoints> LoadSystemWinRt() {
    // Kept loaded for the life of the process, as a linked import would be.
    HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (combase == nullptr) {
        return Fail("Windows toast notifications need the Windows Runtime (combase.dll): " + LastOsErrorText());
    }
    WinRtEntryPoints winrt{};
    for (auto resolved : {Resolve(combase, "CoIncrementMTAUsage", winrt.increment_mta_usage),
                          Resolve(combase, "RoGetActivationFactory", winrt.get_activation_factory),
                          Resolve(combase, "RoActivateInstance", winrt.activate_instance),
                          Resolve(combase, "WindowsCreateString", winrt.create_string),
                          Resolve(combase, "WindowsDeleteString", winrt.delete_string),
                          Resolve(combase, "WindowsGetStringRawBuffer", winrt.string_buffer)}) {
        if (!resolved) return Fail(resolved.error());
    }
    return winrt;
}

}  // namespace

Result<WinRtEntryPoints> SystemWinRt() {
    static const Result<WinRtEntryPoints> loaded = LoadSystemWinRt();
    return loaded;
}

Result<void> DeliverToast(const WinRtEntryPoints& winrt, std::string_view document, std::string_view identity) {
    return Deliver(winrt, document, identity);
}

ToastEventCounts CountedToastEvents() {
    return {activated_count.load(std::memory_order_relaxed), dismissed_count.load(std::memory_order_relaxed)};
}

}  // namespace win32

// The sender's name and icon are not passed: Windows takes both from the
// registration of `identity`.
Result<void> ShowToastDocument(std::string_view document, std::string_view identity, const ToastSender&) {
    auto winrt = win32::SystemWinRt();
    if (!winrt) return Fail(winrt.error());
    auto shown = win32::DeliverToast(*winrt, document, identity);
    if (!shown) return shown;
    // Paces bursts, as on Linux: a page that sends hundreds of notifications
    // at once reaches the notification platform a few at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Ok();
}

}  // namespace quenlith::platform

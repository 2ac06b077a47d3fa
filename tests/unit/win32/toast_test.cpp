// Toast delivery through the Windows Runtime: a stand-in runtime whose
// objects record what they are asked, in what order and in which apartment,
// and fail at a chosen step; and runs against Wine's runtime, which
// registers no toast classes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/show_toast.h"
#include "platform/win32/winrt_toast.h"
#include "platform/win32/winrt_toast_abi.h"

namespace quenlith::platform {
namespace {

namespace abi = win32::abi;

enum class Step {
    none, manager_factory, create_notifier, activate_xml, query_io, load_xml, query_document, toast_factory,
    create_toast, add_activated, add_dismissed, show, join,
};

// What the stand-in runtime was asked, and where it fails. `fail_with` S_OK
// makes an object-returning step succeed with no object.
struct Journal {
    Step fail_at = Step::none;
    HRESULT fail_with = E_FAIL;
    bool in_apartment = true;   // the calling thread's, as Windows would see it
    int joined = 0;             // CoIncrementMTAUsage calls
    std::vector<std::string> order;   // the calls that matter, in order
    std::vector<std::wstring> classes;
    std::wstring identity, xml;
    const void* loaded = nullptr;   // the IXmlDocument that loaded text
    const void* content = nullptr;  // what CreateToastNotification was given
    const void* created = nullptr;  // the toast it made
    const void* shown = nullptr;
    int shows = 0;
    IUnknown* activated = nullptr;   // the handlers the toast holds
    IUnknown* dismissed = nullptr;
    bool raise_events = false;       // Show has both handlers called from another thread
    int agile = 0;                   // handlers that answered for IAgileObject
    int live = 0;     // stand-in objects not yet released
    int strings = 0;  // strings not yet deleted
};

Journal* journal = nullptr;
win32::WinRtEntryPoints system_winrt{};

bool Fails(Step step, HRESULT& hr) {
    if (journal->fail_at != step) return false;
    hr = journal->fail_with;
    return true;
}

std::wstring Text(HSTRING string) {
    UINT32 length = 0;
    PCWSTR buffer = system_winrt.string_buffer(string, &length);
    return std::wstring(buffer, length);
}

template <class First, class... Rest>
class StandIn : public First, public Rest... {
public:
    StandIn() { ++journal->live; }
    virtual ~StandIn() { --journal->live; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IInspectable))) {
            *out = static_cast<First*>(this);
        }
        Offer<First>(iid, out);
        (Offer<Rest>(iid, out), ...);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

private:
    template <class Interface>
    void Offer(REFIID iid, void** out) {
        if (*out == nullptr && IsEqualIID(iid, Interface::kIid)) *out = static_cast<Interface*>(this);
    }
    ULONG refs_ = 1;
};

#define SLOT(name) \
    HRESULT STDMETHODCALLTYPE name(abi::SlotOnly) override { return E_NOTIMPL; }

// Holds its handlers as the system's toast does, and lets them go with itself.
class Toast : public StandIn<abi::IToastNotification> {
public:
    ~Toast() override {
        for (IUnknown* handler : {activated_, dismissed_}) {
            if (handler) handler->Release();
        }
    }

private:
    SLOT(get_Content) SLOT(put_ExpirationTime) SLOT(get_ExpirationTime)
    HRESULT STDMETHODCALLTYPE add_Dismissed(abi::ToastDismissedHandler* handler, EventRegistrationToken* token) override {
        journal->order.push_back("add_Dismissed");
        if (HRESULT hr = S_OK; Fails(Step::add_dismissed, hr)) return hr;
        return Hold(handler, dismissed_, journal->dismissed, token);
    }
    SLOT(remove_Dismissed)
    HRESULT STDMETHODCALLTYPE add_Activated(abi::ToastActivatedHandler* handler, EventRegistrationToken* token) override {
        journal->order.push_back("add_Activated");
        if (HRESULT hr = S_OK; Fails(Step::add_activated, hr)) return hr;
        return Hold(handler, activated_, journal->activated, token);
    }
    SLOT(remove_Activated) SLOT(add_Failed) SLOT(remove_Failed)

    HRESULT Hold(IUnknown* handler, IUnknown*& slot, IUnknown*& seen, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        handler->AddRef();
        slot = seen = handler;
        token->value = 1;
        return S_OK;
    }
    IUnknown* activated_ = nullptr;
    IUnknown* dismissed_ = nullptr;
};

class ToastFactory : public StandIn<abi::IToastNotificationFactory> {
    HRESULT STDMETHODCALLTYPE CreateToastNotification(abi::IXmlDocument* content,
                                                      abi::IToastNotification** value) override {
        *value = nullptr;
        journal->content = content;
        journal->order.push_back("CreateToastNotification");
        if (HRESULT hr = S_OK; Fails(Step::create_toast, hr)) return hr;
        *value = new Toast;
        journal->created = *value;
        return S_OK;
    }
};

class Notifier : public StandIn<abi::IToastNotifier> {
    HRESULT STDMETHODCALLTYPE Show(abi::IToastNotification* notification) override {
        ++journal->shows;
        journal->shown = notification;
        journal->order.push_back("Show");
        if (HRESULT hr = S_OK; Fails(Step::show, hr)) return hr;
        if (journal->raise_events) {
            std::thread system([notification] {
                for (IUnknown* handler : {journal->activated, journal->dismissed}) {
                    IUnknown* agile = nullptr;
                    if (SUCCEEDED(handler->QueryInterface(abi::kAgileObjectIid, reinterpret_cast<void**>(&agile)))) {
                        ++journal->agile;
                        agile->Release();
                    }
                }
                abi::ToastActivatedHandler* activated = nullptr;
                abi::ToastDismissedHandler* dismissed = nullptr;
                journal->activated->QueryInterface(abi::ToastActivatedHandler::kIid, reinterpret_cast<void**>(&activated));
                journal->dismissed->QueryInterface(abi::ToastDismissedHandler::kIid, reinterpret_cast<void**>(&dismissed));
                if (activated) activated->Invoke(notification, nullptr);
                if (dismissed) dismissed->Invoke(notification, nullptr);
                if (activated) activated->Release();
                if (dismissed) dismissed->Release();
            });
            system.join();
        }
        return S_OK;
    }
    SLOT(Hide) SLOT(get_Setting) SLOT(AddToSchedule) SLOT(RemoveFromSchedule) SLOT(GetScheduledToastNotifications)
};

class Manager : public StandIn<abi::IToastNotificationManagerStatics> {
    SLOT(CreateToastNotifier)
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, abi::IToastNotifier** result) override {
        *result = nullptr;
        journal->identity = Text(id);
        journal->order.push_back("CreateToastNotifierWithId");
        if (HRESULT hr = S_OK; Fails(Step::create_notifier, hr)) return hr;
        *result = new Notifier;
        return S_OK;
    }
    SLOT(GetTemplateContent)
};

// Activation hands out its IXmlDocumentIO (as IInspectable), so a caller that
// passes that pointer on as the document, without asking, is caught.
class XmlDocument : public StandIn<abi::IXmlDocumentIO, abi::IXmlDocument> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        HRESULT hr = S_OK;
        if ((IsEqualIID(iid, abi::IXmlDocumentIO::kIid) && Fails(Step::query_io, hr)) ||
            (IsEqualIID(iid, abi::IXmlDocument::kIid) && Fails(Step::query_document, hr))) {
            *out = nullptr;
            return FAILED(hr) ? hr : E_NOINTERFACE;
        }
        return StandIn::QueryInterface(iid, out);
    }

private:
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
        journal->xml = Text(xml);
        journal->order.push_back("LoadXml");
        if (HRESULT hr = S_OK; Fails(Step::load_xml, hr)) return hr;
        journal->loaded = static_cast<abi::IXmlDocument*>(this);
        return S_OK;
    }
    SLOT(LoadXmlWithSettings) SLOT(SaveToFileAsync)
    SLOT(get_Doctype) SLOT(get_Implementation) SLOT(get_DocumentElement) SLOT(CreateElement)
    SLOT(CreateDocumentFragment) SLOT(CreateTextNode) SLOT(CreateComment) SLOT(CreateProcessingInstruction)
    SLOT(CreateAttribute) SLOT(CreateEntityReference) SLOT(GetElementsByTagName) SLOT(CreateCDataSection)
    SLOT(get_DocumentUri) SLOT(CreateAttributeNS) SLOT(CreateElementNS) SLOT(GetElementById) SLOT(ImportNode)
};

#undef SLOT

HRESULT WINAPI StandInFactory(HSTRING class_id, REFIID iid, void** out) {
    *out = nullptr;
    // As Windows: no activation on a thread that is in no apartment.
    if (!journal->in_apartment) return CO_E_NOTINITIALIZED;
    const std::wstring name = Text(class_id);
    journal->classes.push_back(name);
    IInspectable* object = nullptr;
    HRESULT hr = S_OK;
    if (name == abi::kToastNotificationManagerClass) {
        if (Fails(Step::manager_factory, hr)) return hr;
        object = static_cast<abi::IToastNotificationManagerStatics*>(new Manager);
    } else if (name == abi::kToastNotificationClass) {
        if (Fails(Step::toast_factory, hr)) return hr;
        object = static_cast<abi::IToastNotificationFactory*>(new ToastFactory);
    } else {
        return REGDB_E_CLASSNOTREG;
    }
    hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

HRESULT WINAPI StandInActivate(HSTRING class_id, IInspectable** out) {
    *out = nullptr;
    if (!journal->in_apartment) return CO_E_NOTINITIALIZED;
    const std::wstring name = Text(class_id);
    journal->classes.push_back(name);
    if (name != abi::kXmlDocumentClass) return REGDB_E_CLASSNOTREG;
    if (HRESULT hr = S_OK; Fails(Step::activate_xml, hr)) return hr;
    *out = static_cast<abi::IXmlDocumentIO*>(new XmlDocument);
    return S_OK;
}

HRESULT WINAPI StandInJoin(CO_MTA_USAGE_COOKIE* cookie) {
    ++journal->joined;
    if (HRESULT hr = S_OK; Fails(Step::join, hr)) return hr;
    journal->in_apartment = true;
    *cookie = reinterpret_cast<CO_MTA_USAGE_COOKIE>(1);
    return S_OK;
}

HRESULT WINAPI CountedCreateString(LPCWSTR text, UINT32 length, HSTRING* string) {
    HRESULT hr = system_winrt.create_string(text, length, string);
    if (SUCCEEDED(hr) && *string != nullptr) ++journal->strings;
    return hr;
}

HRESULT WINAPI CountedDeleteString(HSTRING string) {
    if (string != nullptr) --journal->strings;
    return system_winrt.delete_string(string);
}

std::string HresultCode(HRESULT hr) {
    char code[24];
    std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    return code;
}

constexpr std::string_view kDocument =
    "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
    "<text id=\"1\">Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</text><text id=\"3\">a &amp; b</text>"
    "</binding></visual><audio silent=\"true\" /></toast>";
constexpr std::wstring_view kDocumentWide =
    L"<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
    L"<text id=\"1\">Gr\u00FC\u00DFe \U0001F600</text><text id=\"3\">a &amp; b</text>"
    L"</binding></visual><audio silent=\"true\" /></toast>";

class ToastDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        auto system = win32::SystemWinRt();
        ASSERT_TRUE(system) << system.error().message;
        system_winrt = *system;
        winrt = {&StandInJoin, &StandInFactory, &StandInActivate, &CountedCreateString, &CountedDeleteString,
                 system_winrt.string_buffer};
        journal = &log;
    }
    void TearDown() override { journal = nullptr; }

    // Whatever happened, every object (the toast's handlers with the toast) and string went.
    void ExpectAllReleased() {
        EXPECT_EQ(log.live, 0);
        EXPECT_EQ(log.strings, 0);
    }

    Journal log;
    win32::WinRtEntryPoints winrt{};
};

TEST_F(ToastDelivery, ShowsTheLoadedDocumentUnderTheIdentityOnce) {
    auto shown = win32::DeliverToast(winrt, kDocument, "Quenlith.D\xC3\xA9sktop\\app");
    ASSERT_TRUE(shown) << shown.error().message;

    EXPECT_EQ(log.identity, L"Quenlith.D\u00E9sktop\\app");
    EXPECT_EQ(log.xml, kDocumentWide);
    // The document before the toast, the toast (with its handlers) before the notifier.
    EXPECT_EQ(log.classes, (std::vector<std::wstring>{abi::kXmlDocumentClass, abi::kToastNotificationClass,
                                                      abi::kToastNotificationManagerClass}));
    EXPECT_EQ(log.order, (std::vector<std::string>{"LoadXml", "CreateToastNotification", "add_Activated",
                                                   "add_Dismissed", "CreateToastNotifierWithId", "Show"}));
    ASSERT_NE(log.loaded, nullptr);
    EXPECT_EQ(log.content, log.loaded) << "the toast was made from something other than the loaded document";
    ASSERT_NE(log.created, nullptr);
    EXPECT_EQ(log.shown, log.created);
    EXPECT_EQ(log.shows, 1);
    EXPECT_EQ(log.joined, 0) << "a thread in an apartment has nothing to join";
    ExpectAllReleased();
}

// The system calls the handlers from a thread of its own, whenever the user
// clicks or dismisses the toast: they say they are agile and only count.
TEST_F(ToastDelivery, TheHandlersAreAgileAndOnlyCount) {
    log.raise_events = true;
    const auto before = win32::CountedToastEvents();
    ASSERT_TRUE(win32::DeliverToast(winrt, kDocument, "io.quenlith.desktop"));
    EXPECT_EQ(log.agile, 2);
    const auto after = win32::CountedToastEvents();
    EXPECT_EQ(after.activated, before.activated + 1);
    EXPECT_EQ(after.dismissed, before.dismissed + 1);
    ExpectAllReleased();
}

TEST_F(ToastDelivery, AFailingStepIsNamedAndNothingIsShownOrKept) {
    constexpr HRESULT kXmlParseError = static_cast<HRESULT>(0xC00CE556);
    struct Case {
        Step step;
        HRESULT hr;
        std::string_view message_start;
    };
    const Case cases[] = {
        {Step::manager_factory, REGDB_E_CLASSNOTREG,
         "could not reach the toast notification manager (Windows.UI.Notifications.ToastNotificationManager): "},
        {Step::manager_factory, S_OK, "could not reach the toast notification manager"},
        {Step::create_notifier, E_INVALIDARG, "could not create a toast notifier for \"io.quenlith.desktop\": "},
        {Step::create_notifier, S_OK, "could not create a toast notifier"},
        {Step::activate_xml, REGDB_E_CLASSNOTREG,
         "could not create an XML document (Windows.Data.Xml.Dom.XmlDocument): "},
        {Step::query_io, E_NOINTERFACE, "the XML document cannot load text (IXmlDocumentIO): "},
        {Step::load_xml, kXmlParseError, "the toast document was refused by XmlDocument.LoadXml: "},
        {Step::query_document, E_NOINTERFACE, "the XML document has no IXmlDocument: "},
        {Step::toast_factory, E_ACCESSDENIED,
         "could not reach the toast notification factory (Windows.UI.Notifications.ToastNotification): "},
        {Step::create_toast, E_OUTOFMEMORY, "could not create the toast notification: "},
        {Step::create_toast, S_OK, "could not create the toast notification: "},
        {Step::add_activated, E_FAIL, "the toast took no Activated handler: "},
        {Step::add_dismissed, E_FAIL, "the toast took no Dismissed handler: "},
        {Step::show, E_UNEXPECTED, "the toast notifier did not show the toast: "},
    };
    for (const Case& c : cases) {
        log = Journal{};
        log.fail_at = c.step;
        log.fail_with = c.hr;
        auto shown = win32::DeliverToast(winrt, kDocument, "io.quenlith.desktop");
        const std::string context = "step " + std::to_string(static_cast<int>(c.step)) + ", " + HresultCode(c.hr);
        ASSERT_FALSE(shown) << context;
        const std::string& message = shown.error().message;
        EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << context << ": " << message;
        if (FAILED(c.hr)) {
            EXPECT_NE(message.find(HresultCode(c.hr)), std::string::npos) << context << ": " << message;
        } else {
            EXPECT_NE(message.find("the system returned no object"), std::string::npos) << context << ": " << message;
        }
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(log.shows, c.step == Step::show ? 1 : 0) << context;
        ExpectAllReleased();
    }
}

// A worker in no apartment joins the process's multithreaded one when the
// first activation says so, and only then; it never enters and leaves one
// per toast (the entry points offer no way to).
TEST_F(ToastDelivery, AThreadInNoApartmentJoinsTheMultithreadedOneOnce) {
    log.in_apartment = false;
    auto shown = win32::DeliverToast(winrt, kDocument, "io.quenlith.desktop");
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(log.joined, 1);
    EXPECT_EQ(log.shows, 1);
    // The thread stays in it: the next toast joins nothing.
    ASSERT_TRUE(win32::DeliverToast(winrt, kDocument, "io.quenlith.desktop"));
    EXPECT_EQ(log.joined, 1);
    EXPECT_EQ(log.shows, 2);

    log = Journal{};
    log.in_apartment = false;
    log.fail_at = Step::join;
    log.fail_with = E_OUTOFMEMORY;
    shown = win32::DeliverToast(winrt, kDocument, "io.quenlith.desktop");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message.rfind("could not create an XML document (Windows.Data.Xml.Dom.XmlDocument): ", 0), 0u)
        << shown.error().message;
    EXPECT_NE(shown.error().message.find(HresultCode(E_OUTOFMEMORY)), std::string::npos);
    EXPECT_EQ(log.shows, 0);
    ExpectAllReleased();
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine registers no toast classes: every call fails at its first activation
// with a clear line, from a fresh thread and from one already in a
// single-threaded apartment, and repeated calls leave the runtime usable.
// (Wine activates without asking for an apartment; the stand-in above plays
// Windows, which does.)
TEST(ToastOnWine, NoToastClassesIsAClearFailure) {
    if (!UnderWine()) GTEST_SKIP() << "Windows itself would show the toast";
    for (bool single_threaded : {false, true}) {
        std::vector<std::string> messages;
        std::thread worker([&] {
            if (single_threaded) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            for (int i = 0; i < 2; ++i) {
                auto shown = ShowToastDocument(kDocument, "io.quenlith.desktop", ToastSender{"Quenlith", "quenlith"});
                messages.push_back(shown ? "shown" : shown.error().message);
            }
            if (single_threaded) CoUninitialize();
        });
        worker.join();

        for (const std::string& message : messages) {
            EXPECT_EQ(message,
                      "could not create an XML document (Windows.Data.Xml.Dom.XmlDocument): "
                      "Class not registered (HRESULT 0x80040154)");
        }
    }
}

}  // namespace
}  // namespace quenlith::platform

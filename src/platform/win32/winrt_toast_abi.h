// The few Windows Runtime interfaces toast delivery calls, declared here
// because mingw-w64 cannot compile the Windows SDK's windows.ui.notifications.h.
// Each interface keeps its interface id and every method in the SDK's order,
// so the methods called sit at their real vtable slots; methods never called
// take a SlotOnly, which nobody can construct, so calling one does not compile.
// tests/windows/check_winrt_abi.py compares this file with the SDK's headers:
// keep one declaration per line in the form it reads.
#pragma once

#include <eventtoken.h>
#include <inspectable.h>

namespace quenlith::platform::win32::abi {

// An interface id from its registry text, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
consteval IID Iid(const char (&text)[37]) {
    auto hex = [&](int from, int digits) {
        unsigned long long value = 0;
        for (int i = from; i < from + digits; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : throw "not a hexadecimal digit";
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    };
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') throw "misplaced hyphen";
    IID id{};
    id.Data1 = static_cast<unsigned long>(hex(0, 8));
    id.Data2 = static_cast<unsigned short>(hex(9, 4));
    id.Data3 = static_cast<unsigned short>(hex(14, 4));
    for (int i = 0; i < 2; ++i) id.Data4[i] = static_cast<unsigned char>(hex(19 + 2 * i, 2));
    for (int i = 0; i < 6; ++i) id.Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
    return id;
}

struct SlotOnly {
    SlotOnly() = delete;
};

struct IToastNotification;
struct IToastNotifier;
struct IXmlDocument;

// Objects handed to the Windows Runtime that it may call from any thread say so.
inline constexpr IID kAgileObjectIid = Iid("94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90");

// Windows.Data.Xml.Dom
struct IXmlDocument : public IInspectable {
    static constexpr IID kIid = Iid("f7f3a506-1e87-42d6-bcfb-b8c809fa5494");
    virtual HRESULT STDMETHODCALLTYPE get_Doctype(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Implementation(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentElement(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateElement(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDocumentFragment(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTextNode(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComment(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAttribute(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEntityReference(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElementsByTagName(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCDataSection(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentUri(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAttributeNS(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateElementNS(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElementById(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE ImportNode(SlotOnly) = 0;
};

struct IXmlDocumentIO : public IInspectable {
    static constexpr IID kIid = Iid("6cd0e74e-ee65-4489-9ebf-ca43e87ba637");
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(SlotOnly) = 0;
};

// Windows.Foundation.TypedEventHandler<ToastNotification, Object>, which
// the SDK declares as a template specialisation (named on the line before).
// SDK: __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_IInspectable
struct ToastActivatedHandler : public IUnknown {
    static constexpr IID kIid = Iid("ab54de2d-97d9-5528-b6ad-105afe156530");
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

// Windows.Foundation.TypedEventHandler<ToastNotification, ToastDismissedEventArgs>;
// the arguments are never read, so they stay an IInspectable.
// SDK: __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs
struct ToastDismissedHandler : public IUnknown {
    static constexpr IID kIid = Iid("61c2402f-0ed0-5a18-ab69-59f4aa99a368");
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

// Windows.UI.Notifications
struct IToastNotification : public IInspectable {
    static constexpr IID kIid = Iid("997e2675-059e-4e60-8b06-1760917c8b80");
    virtual HRESULT STDMETHODCALLTYPE get_Content(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(ToastDismissedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(ToastActivatedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(SlotOnly) = 0;
};

struct IToastNotificationFactory : public IInspectable {
    static constexpr IID kIid = Iid("04124b20-82c6-4229-b109-fd9ed4662b53");
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** value) = 0;
};

struct IToastNotifier : public IInspectable {
    static constexpr IID kIid = Iid("75927b93-03f3-41ec-91d3-6e5bac1b38e7");
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(SlotOnly) = 0;
};

struct IToastNotificationManagerStatics : public IInspectable {
    static constexpr IID kIid = Iid("50ac103f-d235-4598-bbef-98fe4d1a3ad4");
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(SlotOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id, IToastNotifier** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(SlotOnly) = 0;
};

inline constexpr wchar_t kToastNotificationManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr wchar_t kToastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

}  // namespace quenlith::platform::win32::abi

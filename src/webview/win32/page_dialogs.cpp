// The page's dialogs (alert, confirm, prompt, "leave this page?") and the
// question about a page that stopped responding. WebView2's own dialogs are
// off: a dialog shows only for a document on an origin the window trusts, so
// a frame of another site cannot ask for a password in the app's name or
// lock the user out with one dialog after another; for any other document it
// answers as a browser does once the user has stopped a page's dialogs. A
// dialog is never shown inside the event that asked for it (WebView2 allows
// no modal loop there): the event is deferred and the window shows it next.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "policy/unresponsive_pages.h"
#include "url/url.h"
#include "webview/win32/win32_state.h"

namespace quenlith::webview::win32 {

namespace {

constexpr int kFirstButton = 100;

// A task dialog the window owns; the id of the button pressed.
int AskInTaskDialog(HWND owner, const std::wstring& title, const std::wstring& instruction,
                    const std::wstring& content, const std::vector<std::wstring>& buttons, int default_button,
                    TASKDIALOG_COMMON_BUTTON_FLAGS common = 0) {
    std::vector<TASKDIALOG_BUTTON> list;
    for (size_t i = 0; i < buttons.size(); ++i) list.push_back({kFirstButton + static_cast<int>(i), buttons[i].c_str()});
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = common;
    config.pszWindowTitle = title.c_str();
    config.pszMainInstruction = instruction.empty() ? nullptr : instruction.c_str();
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(list.size());
    config.pButtons = list.empty() ? nullptr : list.data();
    config.nDefaultButton = default_button;
    int pressed = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return IDCANCEL;
    return pressed;
}

// The prompt: the page's message, a text field with its default, OK and
// Cancel. Built in memory: the program carries no dialog resources.
struct PromptState {
    std::wstring message;
    std::wstring text;
};

constexpr WORD kPromptMessage = 200, kPromptField = 201;

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lparam);
            state = reinterpret_cast<PromptState*>(lparam);
            SetDlgItemTextW(dialog, kPromptMessage, state->message.c_str());
            SetDlgItemTextW(dialog, kPromptField, state->text.c_str());
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK && state) {
                const int length = GetWindowTextLengthW(GetDlgItem(dialog, kPromptField));
                std::wstring text(static_cast<size_t>(length) + 1, L'\0');
                GetDlgItemTextW(dialog, kPromptField, text.data(), length + 1);
                text.resize(static_cast<size_t>(length));
                state->text = std::move(text);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

class Template {
public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const std::wstring& text) {
        for (wchar_t c : text) Word(static_cast<WORD>(c));
        Word(0);
    }
    void Align() {
        if (words_.size() % 2) Word(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const std::wstring& text) {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
        Word(id);
        Word(0xFFFF);
        Word(atom);
        Text(text);
        Word(0);
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    std::vector<WORD> words_;
};

std::optional<std::wstring> Prompt(HWND owner, const std::wstring& title, const std::wstring& message,
                                   const std::wstring& default_text) {
    constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
    Template t;
    t.Dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.Dword(0);
    t.Word(4);
    for (short v : {0, 0, 264, 92}) t.Word(static_cast<WORD>(v));
    t.Word(0);   // no menu
    t.Word(0);   // the standard dialog class
    t.Text(title);
    t.Word(9);
    t.Text(L"Segoe UI");
    t.Item(SS_LEFT | SS_NOPREFIX, 7, 7, 250, 40, kPromptMessage, kStatic, L"");
    t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 50, 250, 14, kPromptField, kEdit, L"");
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 71, 50, 14, IDOK, kButton, L"OK");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 207, 71, 50, 14, IDCANCEL, kButton, L"Cancel");
    PromptState state{message, default_text};
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner, PromptProc,
                                                   reinterpret_cast<LPARAM>(&state));
    if (result != IDOK) return std::nullopt;
    return state.text;
}

std::wstring ProductName() {
    const std::string& name = GetState().runtime.product_name;
    return platform::win32::Wide(name.empty() ? std::string("Quenlith") : name);
}

// Shows one held dialog and answers it; true when it was accepted. The
// window may go while it is open.
bool Show(HWND owner, const HeldDialog& held) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    held.args->get_Kind(&kind);
    LPWSTR uri = nullptr, message = nullptr, default_text = nullptr;
    held.args->get_Uri(&uri);
    held.args->get_Message(&message);
    held.args->get_DefaultText(&default_text);
    auto page = url::Parse(TakeCoString(uri));
    const std::wstring text = platform::win32::Wide(TakeCoString(message));
    const std::wstring initial = platform::win32::Wide(TakeCoString(default_text));
    const std::wstring says = (page && !page->hostname().empty() ? platform::win32::Wide(page->hostname())
                                                                  : ProductName()) + L" says";
    switch (kind) {
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
            AskInTaskDialog(owner, ProductName(), says, text, {}, IDOK, TDCBF_OK_BUTTON);
            held.args->Accept();
            break;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
            if (AskInTaskDialog(owner, ProductName(), says, text, {}, IDOK, TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON) ==
                IDOK) {
                held.args->Accept();
            }
            break;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
            if (auto answer = Prompt(owner, says, text, initial)) {
                held.args->put_ResultText(answer->c_str());
                held.args->Accept();
            }
            break;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
            if (AskInTaskDialog(owner, L"Leave page", L"Leave this page?",
                                L"Changes you made on the page may not be saved.", {L"Leave", L"Stay"},
                                kFirstButton + 1) == kFirstButton) {
                held.args->Accept();
                return true;
            }
            break;
    }
    return false;
}

bool IsLeaveQuestion(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    args->get_Kind(&kind);
    return kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
}

}  // namespace

HRESULT OnScriptDialogOpening(std::uint32_t id, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    Window* record = FindWindow(id);
    if (!record || !args) return S_OK;
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    const std::string asker = TakeCoString(uri);
    auto page = url::Parse(asker);
    if (!page || !record->options.is_trusted_origin || !record->options.is_trusted_origin(*page)) {
        // Not shown: an alert is over at once, a confirm and a prompt are
        // refused, and the page may always be left.
        COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
        args->get_Kind(&kind);
        if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) args->Accept();
        std::fprintf(stderr, "quenlith: did not show a dialog of %s: the window does not trust that page\n",
                     asker.c_str());
        return S_OK;
    }
    if (record->session_ending && !IsLeaveQuestion(args)) {
        // The session ends: nobody is there to answer. As a dialog not shown.
        std::fprintf(stderr, "quenlith: did not show a dialog of %s: the session is ending\n", asker.c_str());
        return S_OK;
    }
    if (IsLeaveQuestion(args)) {
        // While the window closes at the session's end nobody is asked.
        const policy::LifeVerdict verdict = record->life.LeaveQuestion();
        if (verdict.step == policy::LifeStep::AnswerLeave) {
            args->Accept();
            return S_OK;
        }
        CarryOut(*record, verdict);
    }
    HeldDialog held;
    held.args = Ref<ICoreWebView2ScriptDialogOpeningEventArgs>::Share(args);
    if (FAILED(args->GetDeferral(held.deferral.put())) || !held.deferral) return S_OK;
    record->dialogs.push_back(std::move(held));
    PostMessageW(record->hwnd, kShowDialogs, 0, 0);
    return S_OK;
}

void ShowHeldDialogs(Window& record) {
    if (record.session_ending) return ReleaseHeldDialogs(record);
    if (record.dialog_open) return;   // the open one shows the rest when it is answered
    const std::uint32_t id = record.id.value;
    const HWND owner = record.hwnd;
    for (Window* r = &record; r && !r->dialogs.empty(); r = FindWindow(id)) {
        HeldDialog held = std::move(r->dialogs.front());
        r->dialogs.pop_front();
        r->dialog_open = true;
        const bool leave_question = IsLeaveQuestion(held.args.get());
        const bool accepted = Show(owner, held);
        held.deferral->Complete();
        if (Window* still = FindWindow(id)) {
            still->dialog_open = false;
            if (leave_question) CarryOut(*still, still->life.LeaveAnswered(accepted));
        }
    }
}

void ReleaseHeldDialogs(Window& record) {
    for (const HeldDialog& held : std::exchange(record.dialogs, {})) held.deferral->Complete();
}

bool AskToWait(HWND owner, const std::string& product_name) {
    const std::wstring title = platform::win32::Wide(product_name.empty() ? std::string("Quenlith") : product_name);
    using platform::win32::Wide;
    return AskInTaskDialog(owner, title, Wide(policy::kUnresponsiveInstruction), Wide(policy::kUnresponsiveDetail),
                           {Wide(policy::kUnresponsiveWait), Wide(policy::kUnresponsiveReload)},
                           kFirstButton) != kFirstButton + 1;
}

}  // namespace quenlith::webview::win32

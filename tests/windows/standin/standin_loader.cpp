// A stand-in WebView2 runtime, built as WebView2Loader.dll and put beside a
// copy of quenlith.exe: its objects record what the program asks of the web
// view and raise the events a scenario file scripts, so the adapter can be
// checked under Wine, which has no WebView2 runtime. It behaves as WebView2.h
// says the real runtime may, and holds the program to the contract:
//  - every call and every Release of its objects happens on the thread that
//    created the environment ("wrong-thread ..." lines);
//  - no event handler runs a nested message loop or shows modal UI
//    ("reentered ..."; a thread hook sees every message loop and modal
//    dialog, and a dialog shown inside a handler is closed so the run goes
//    on), and no web view is made inside the ProcessFailed handler of the
//    old one;
//  - navigations started through the API (Navigate, Reload) are reported as
//    user-initiated, as the header says; Reload raises NavigationStarting;
//    a cancelled navigation still raises NavigationCompleted, unsuccessful,
//    with OPERATION_CANCELED;
//  - a web view whose browser process ended, or that the program closed,
//    is closed: calls on it fail, and it raises no more events;
//  - a deferral is completed once, never twice and never dropped;
//  - an origin that the bridge's scheme does not allow gets no request
//    through, and no event;
//  - a web view whose parent window went while it was being made ends its
//    creation with E_ABORT (QUENLITH_STANDIN_CLOSE_EARLY: the window is
//    closed while its web view is made);
//  - it offers the newer interfaces (ICoreWebView2_22, Controller4, Environment5, the
//    source-kind request filter, downloads, permission requests, dialogs,
//    Frame7) and raises their events; command calls may come as a CORS
//    preflight or without an Origin header; navigations may be redirects; a
//    busy page raises RenderProcessUnresponsive again and again;
//  - requests reach the program only through its filters (a glob over the
//    normalised URI; the deprecated filter reaches the main frame and its
//    same-origin frames only, and QUENLITH_STANDIN_OLD_RUNTIME offers no
//    other); a document's GET meets them while NavigationStarting is still
//    pending, and an answer that redirects is followed as the same
//    navigation; an answer made without a reason phrase or headers leaves
//    its request unfinished;
//  - beforeunload asks only after input on the page; the runtime shows the
//    page's dialogs itself until the setting that turns them off reaches a
//    new document; messages posted to a document are delivered after the
//    call returns and dropped when another document came first; frames in
//    frames are reported by their parent; a navigation to a scheme the web
//    does not load is offered to the system by the runtime's own prompt;
//  - the browser process ends once its last web view is closed and says so
//    at once; a crash reports ProcessFailed and BrowserProcessExited in
//    either order; the session's end comes from another thread, and how long
//    WM_ENDSESSION took is measured.
//   QUENLITH_STANDIN_SCENARIO  file of steps, one per line (run once the
//                              first page has loaded):
//     navigate <url> [user] [redirect] [post] [referer=<url>]
//                                      a top-level navigation the page starts
//                                      ("post": a form's, with a body)
//     frame-navigate <url> [user] [referer=<url>]
//                                      a frame's navigation
//     top-from-frame <name> <url> [user]
//                                      the frame's document navigates the top
//                                      (top.location = ...): the top's
//                                      NavigationStarting, flagged while the
//                                      frame's activation lasts; the Referer is
//                                      the frame's origin for http(s) targets,
//                                      as the default referrer policy sends it
//     new-window <url>                 window.open / a _blank link
//     bridge <origin|-> <key|nokey> <command> <body>
//                                      a command call from a page of <origin>
//                                      ("-": no Origin header)
//     preflight <origin> <command>     the CORS preflight of a command call
//     calls-then-close <n> <command>   n calls, and the window closed at once
//     page-load                        a new document (releases held calls)
//     message <key|guess|nokey> <command> <body>
//                                      the top document posts a command call
//                                      with chrome.webview.postMessage; the
//                                      event's source is that document's URL
//     frame <name> <url> [in=<name>]   an iframe is made (FrameCreated, of
//                                      the web view or of the frame it is
//                                      in) and loads <url>
//     frame-load <name> <url>          the frame loads another document
//     frame-message-then-load <name> <url> <key|guess|nokey> <command> <body>
//                                      the frame posts a call, then loads
//                                      another document before any answer
//     frame-message <name> <key|guess|nokey> <command> <body>
//                                      the frame's document posts a call: its
//                                      own event, its own URL as the source
//     post <text>                      the top document posts any other text
//     announce <url>                   the top document's link script says it
//                                      is about to navigate there, as it posts
//                                      it: "quenlith-navigate", a number and the
//                                      address, one per line
//     crash                            the page's process ends
//     unresponsive <wait|reload>       the page stops responding; the
//                                      question it gets is answered
//     browser-crash [fail] [exited-first]
//                                      the browser process ends ("fail": the
//                                      next environment cannot be made)
//     download <url>                   a download starts
//     permission <url> <kind>          a frame asks for a permission
//     dialog <url> <kind> <answer> <message>
//                                      alert / confirm / prompt /
//                                      beforeunload; answered with a button
//                                      name, or text=<text> for a prompt
//     sign-in <url>                    a resource answers 401 with a Basic challenge
//     context-menu <name|-> ...        the user opens the context menu: items by
//                                      name, "-" a separator
//     minimize / restore / activate    the user minimises, restores, comes back
//     resize <w> <h> / dpi <dpi>       the window's size or its monitor's DPI changes
//     drop                             a file and a link dropped on the web view
//     probe                            the window's icon and what it shows
//     click <button>                   the user presses a button of the window
//     close                            the user closes the window
//     arm-beforeunload <Leave|Stay>    the page gets a beforeunload handler:
//                                      leaving it (Navigate included) raises
//                                      its dialog, answered with that button
//     hang                             the page's script stops answering
//     session-end [closeapp] [browser-exits [exited-first]] [busy] [alert]
//                                      WM_QUERYENDSESSION and WM_ENDSESSION
//                                      (closeapp: Restart Manager's), with
//                                      the browser process ending, the page
//                                      reported busy or asking for an alert
//                                      meanwhile
//     request <url> [post] [from=<origin>]
//                                      a request of the page (frame,
//                                      subresource; from a frame of that
//                                      origin), raised when a filter matches
//     second-start [hung|elevated]     the program started again meanwhile,
//                                      this run not answering, or held as
//                                      one started as administrator
//     interact                         the user types in the page
//     same-document <url>              pushState: the source changes
//     close-while-busy                 the user closes a page whose script
//                                      never returns, reported unresponsive
//   QUENLITH_STANDIN_LOG       what the program asked, one line per event
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "webview2_stubs.h"

namespace {

// ---- plumbing ---------------------------------------------------------------

std::string Narrow(const wchar_t* text) {
    if (!text) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

LPWSTR CoString(const std::string& text) {
    const std::wstring wide = Wide(text);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (out) std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return out;
}

std::mutex log_lock;

void Log(const std::string& line) {
    const char* path = std::getenv("QUENLITH_STANDIN_LOG");
    if (!path) return;
    std::lock_guard<std::mutex> hold(log_lock);
    std::ofstream(path, std::ios::app) << line << "\n";
}

std::string Escaped(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// ---- the contract -----------------------------------------------------------------

// The thread that created the environment: WebView2's objects belong to it.
std::atomic<DWORD> ui_thread{0};
// The event handler (or completion handler) running now, if any.
int handler_depth = 0;
int reported_depth = 0;   // the handler level whose nested loop was already reported
std::string handler_name;

void OnUiThread(const char* what) {
    const DWORD ui = ui_thread.load();
    if (ui && GetCurrentThreadId() != ui) {
        Log(std::string("wrong-thread ") + what + " on thread " + std::to_string(GetCurrentThreadId()));
    }
}

// Runs a program's handler as the runtime does: one at a time, and never
// while another is on the stack.
template <class F>
void InHandler(const std::string& name, F&& f) {
    const std::string outer = handler_name;
    ++handler_depth;
    handler_name = name;
    f();
    if (reported_depth >= handler_depth) reported_depth = 0;
    --handler_depth;
    handler_name = outer;
}

}  // namespace

namespace standin {
void Unimplemented(const char* method) {
    OnUiThread(method);
    Log(std::string("unimplemented ") + method);
}
}  // namespace standin

namespace {

// The real runtime answers asynchronously: so does this one, from the
// program's own message loop. A task that runs while a handler is on the
// stack means the handler runs a nested message loop.
std::map<UINT_PTR, std::function<void()>>& Tasks() {
    static std::map<UINT_PTR, std::function<void()>> tasks;
    return tasks;
}

void CALLBACK RunTask(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = Tasks().find(id);
    if (it == Tasks().end()) return;
    auto task = std::move(it->second);
    Tasks().erase(it);
    if (handler_depth > 0) Log("reentered: a message loop ran inside the " + handler_name + " handler");
    task();
}

void Later(std::function<void()> task, UINT delay_ms = 10) {
    const UINT_PTR id = SetTimer(nullptr, 0, delay_ms, RunTask);
    Tasks()[id] = std::move(task);
}

// What the runtime raises at once: a message posted to a window of its own,
// which the program's loop takes next (ahead of every timer), wherever that
// loop runs.
constexpr UINT kSoonMessage = WM_APP + 0x51;
std::map<WPARAM, std::function<void()>> soon_tasks;

LRESULT CALLBACK SoonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kSoonMessage) return DefWindowProcW(window, message, wparam, lparam);
    auto it = soon_tasks.find(wparam);
    if (it == soon_tasks.end()) return 0;
    auto task = std::move(it->second);
    soon_tasks.erase(it);
    if (handler_depth > 0) Log("reentered: a message loop ran inside the " + handler_name + " handler");
    task();
    return 0;
}

void Soon(std::function<void()> task) {
    static HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = SoonProc;
        wc.lpszClassName = L"QuenlithStandInRuntime";
        RegisterClassW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }();
    static WPARAM next = 1;
    soon_tasks[next] = std::move(task);
    PostMessageW(window, kSoonMessage, next++, 0);
}

// Every message loop of the thread, the program's own and any a call runs
// inside (a modal dialog, a message box, a launch that shows the desktop's
// UI, a menu), takes its messages through these hooks: one that runs while
// a handler is on the stack is a nested loop. A dialog shown there is closed
// at once, so that the run can end.
void ReportNestedLoop(HWND window) {
    if (handler_depth == 0) return;
    if (reported_depth != handler_depth) {
        reported_depth = handler_depth;
        Log("reentered: a message loop ran inside the " + handler_name + " handler");
    }
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    wchar_t name[16] = {};
    if (root && GetClassNameW(root, name, 16) && lstrcmpW(name, L"#32770") == 0) {
        Log("modal dialog inside the " + handler_name + " handler closed");
        PostMessageW(root, WM_COMMAND, IDOK, 0);
        PostMessageW(root, WM_CLOSE, 0, 0);
    }
}

LRESULT CALLBACK OnGetMessage(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0 && lparam) ReportNestedLoop(reinterpret_cast<MSG*>(lparam)->hwnd);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK OnModalMessage(int code, WPARAM wparam, LPARAM lparam) {
    if (code >= 0 && lparam) ReportNestedLoop(reinterpret_cast<MSG*>(lparam)->hwnd);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void WatchMessageLoops() {
    SetWindowsHookExW(WH_GETMESSAGE, OnGetMessage, nullptr, GetCurrentThreadId());
    SetWindowsHookExW(WH_MSGFILTER, OnModalMessage, nullptr, GetCurrentThreadId());
}

// Reference counting and QueryInterface for a stub with the ids it answers
// to; every call is checked for its thread.
template <class Base>
class Com : public Base {
public:
    Com(const char* name, std::vector<const IID*> iids) : name_(name), iids_(std::move(iids)) {}
    virtual ~Com() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        OnUiThread((name_ + "::QueryInterface").c_str());
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) *out = this;
        for (const IID* known : iids_) {
            if (IsEqualIID(iid, *known)) *out = this;
        }
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        OnUiThread((name_ + "::AddRef").c_str());
        return ++refs_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        OnUiThread((name_ + (left == 0 ? "::Release (final)" : "::Release")).c_str());
        if (left == 0) delete this;
        return left;
    }

protected:
    void Here(const char* method) { OnUiThread((name_ + "::" + method).c_str()); }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::vector<const IID*> iids_;
    std::atomic<ULONG> refs_{1};
};

template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    explicit Held(T* x) : p(x) { if (p) p->AddRef(); }
    Held(const Held& o) : Held(o.p) {}
    Held& operator=(const Held& o) { Held copy(o); std::swap(p, copy.p); return *this; }
    ~Held() { if (p) p->Release(); }
    T* operator->() const { return p; }
    // Takes the reference `x` came with.
    static Held Adopt(T* x) { Held h; h.p = x; return h; }
};

// ---- event arguments -----------------------------------------------------------

// Deferrals the program took and has not completed. An event whose
// deferral is never completed never ends (a request hangs, a dialog stays
// open); one completed twice is a fault of the program.
int open_deferrals = 0;

struct Deferral final : Com<standin::Stub_ICoreWebView2Deferral> {
    std::function<void()> done;
    std::string event;
    bool completed = false;
    explicit Deferral(std::string of) : Com("Deferral", {&IID_ICoreWebView2Deferral}), event(std::move(of)) {
        ++open_deferrals;
    }
    ~Deferral() override {
        if (completed) return;
        --open_deferrals;
        Log("deferral never completed: " + event + " (its last reference went)");
    }
    HRESULT STDMETHODCALLTYPE Complete() override {
        Here("Complete");
        if (completed) {
            Log("deferral completed twice: " + event);
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        completed = true;
        --open_deferrals;
        if (done) std::exchange(done, nullptr)();
        return S_OK;
    }
};

// At the end of the process: deferrals the program kept without completing.
struct OpenDeferralsAtExit {
    ~OpenDeferralsAtExit() {
        if (open_deferrals > 0) Log("deferral never completed: " + std::to_string(open_deferrals) + " open at exit");
    }
} open_deferrals_at_exit;

// Arguments that may be deferred: `finished` runs when the handler has
// returned without a deferral, or when the deferral completes.
template <class Base>
struct Deferrable : Com<Base> {
    using Com<Base>::Com;
    std::function<void()> finished;
    bool deferred = false;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        this->Here("GetDeferral");
        auto* deferral = new Deferral(this->Name());
        deferred = true;
        Held<Deferrable> self(this);
        deferral->done = [self] { if (self.p->finished) std::exchange(self.p->finished, nullptr)(); };
        *out = deferral;
        return S_OK;
    }
    void Returned() {
        if (!deferred && finished) std::exchange(finished, nullptr)();
    }
};

struct Headers final : Com<standin::Stub_ICoreWebView2HttpRequestHeaders> {
    std::map<std::string, std::string> values;   // names as sent
    Headers() : Com("Headers", {&IID_ICoreWebView2HttpRequestHeaders}) {}
    const std::string* Find(LPCWSTR name) const {
        const std::string wanted = Narrow(name);
        for (const auto& [k, v] : values) {
            if (lstrcmpiA(k.c_str(), wanted.c_str()) == 0) return &v;
        }
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        Here("GetHeader");
        const std::string* found = Find(name);
        if (!found) return E_INVALIDARG;
        *value = CoString(*found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        Here("Contains");
        *value = Find(name) != nullptr;
        return S_OK;
    }
};

Held<Headers> MakeHeaders(std::map<std::string, std::string> values) {
    auto headers = Held<Headers>::Adopt(new Headers);
    headers->values = std::move(values);
    return headers;
}

struct NavigationStartingArgs final : Com<standin::Stub_ICoreWebView2NavigationStartingEventArgs> {
    std::string uri;
    BOOL user = FALSE, redirect = FALSE, cancel = FALSE;
    UINT64 id = 0;
    Held<Headers> headers = MakeHeaders({});
    NavigationStartingArgs() : Com("NavigationStartingArgs", {&IID_ICoreWebView2NavigationStartingEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { Here("get_Uri"); *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { Here("get_IsUserInitiated"); *out = user; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { Here("get_IsRedirected"); *out = redirect; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) override {
        Here("get_RequestHeaders");
        headers->AddRef();
        *out = headers.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { Here("get_Cancel"); *out = cancel; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { Here("put_Cancel"); cancel = value; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { Here("get_NavigationId"); *out = id; return S_OK; }
};

struct NewWindowArgs final : Com<standin::Stub_ICoreWebView2NewWindowRequestedEventArgs> {
    std::string uri;
    BOOL handled = FALSE;
    NewWindowArgs() : Com("NewWindowArgs", {&IID_ICoreWebView2NewWindowRequestedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { Here("get_Uri"); *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { Here("put_Handled"); handled = value; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { Here("get_Handled"); *out = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { Here("get_IsUserInitiated"); *out = TRUE; return S_OK; }
};

struct Request final : Com<standin::Stub_ICoreWebView2WebResourceRequest> {
    std::string uri, method = "POST", body;
    Held<Headers> headers = MakeHeaders({});
    Request() : Com("Request", {&IID_ICoreWebView2WebResourceRequest}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { Here("get_Uri"); *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { Here("get_Method"); *out = CoString(method); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
        Here("get_Headers");
        headers->AddRef();
        *out = headers.p;
        return S_OK;
    }
    IStream* content = nullptr;   // made at the first ask; how far it was read shows whether it was
    ~Request() override {
        if (content) content->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        Here("get_Content");
        // A preflight has no body at all.
        if (method != "POST") {
            *out = nullptr;
            return S_OK;
        }
        if (!content) content = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
        if (content) content->AddRef();
        *out = content;
        return S_OK;
    }
    bool BodyRead() const {
        if (!content || body.empty()) return false;
        ULARGE_INTEGER at{};
        LARGE_INTEGER zero{};
        return SUCCEEDED(content->Seek(zero, STREAM_SEEK_CUR, &at)) && at.QuadPart > 0;
    }
};

struct Response final : Com<standin::Stub_ICoreWebView2WebResourceResponse> {
    int status = 0;
    std::string headers, body;
    // Made without a reason phrase or without headers: runtimes since 93
    // leave such a request unfinished (WebView2Feedback #1706, #1911, #3020).
    bool empty_fields = false;
    Response() : Com("Response", {&IID_ICoreWebView2WebResourceResponse}) {}
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { Here("get_StatusCode"); *out = status; return S_OK; }
};

struct ResourceArgs final : Deferrable<standin::Stub_ICoreWebView2WebResourceRequestedEventArgs2> {
    Held<Request> request = Held<Request>::Adopt(new Request);
    Held<Response> response;
    ResourceArgs()
        : Deferrable("ResourceArgs",
                     {&IID_ICoreWebView2WebResourceRequestedEventArgs, &IID_ICoreWebView2WebResourceRequestedEventArgs2}) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        Here("get_Request");
        request->AddRef();
        *out = request.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        Here("put_Response");
        response = Held<Response>(static_cast<Response*>(value));
        return S_OK;
    }
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
        Here("get_ResourceContext");
        *out = context;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) override {
        Here("get_RequestedSourceKind");
        *out = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
        return S_OK;
    }
};

struct ProcessFailedArgs final : Com<standin::Stub_ICoreWebView2ProcessFailedEventArgs> {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    ProcessFailedArgs() : Com("ProcessFailedArgs", {&IID_ICoreWebView2ProcessFailedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        Here("get_ProcessFailedKind");
        *out = kind;
        return S_OK;
    }
};

struct DownloadOperation final : Com<standin::Stub_ICoreWebView2DownloadOperation> {
    std::string uri;
    DownloadOperation() : Com("DownloadOperation", {&IID_ICoreWebView2DownloadOperation}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { Here("get_Uri"); *out = CoString(uri); return S_OK; }
};

struct DownloadArgs final : Deferrable<standin::Stub_ICoreWebView2DownloadStartingEventArgs> {
    Held<DownloadOperation> operation = Held<DownloadOperation>::Adopt(new DownloadOperation);
    BOOL cancel = FALSE;
    DownloadArgs() : Deferrable("DownloadArgs", {&IID_ICoreWebView2DownloadStartingEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
        Here("get_DownloadOperation");
        operation->AddRef();
        *out = operation.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { Here("get_Cancel"); *out = cancel; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { Here("put_Cancel"); cancel = value; return S_OK; }
};

struct PermissionArgs final : Deferrable<standin::Stub_ICoreWebView2PermissionRequestedEventArgs> {
    std::string uri;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    PermissionArgs() : Deferrable("PermissionArgs", {&IID_ICoreWebView2PermissionRequestedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { Here("get_Uri"); *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        Here("get_PermissionKind");
        *out = kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { Here("get_IsUserInitiated"); *out = FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override { Here("get_State"); *out = state; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        Here("put_State");
        state = value;
        return S_OK;
    }
};

struct DialogArgs final : Deferrable<standin::Stub_ICoreWebView2ScriptDialogOpeningEventArgs> {
    std::string uri, message, default_text, result;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    bool accepted = false;
    DialogArgs() : Deferrable("DialogArgs", {&IID_ICoreWebView2ScriptDialogOpeningEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { Here("get_Uri"); *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* out) override { Here("get_Kind"); *out = kind; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* out) override { Here("get_Message"); *out = CoString(message); return S_OK; }
    HRESULT STDMETHODCALLTYPE Accept() override { Here("Accept"); accepted = true; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* out) override {
        Here("get_DefaultText");
        *out = CoString(default_text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* out) override { Here("get_ResultText"); *out = CoString(result); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR value) override {
        Here("put_ResultText");
        result = Narrow(value);
        return S_OK;
    }
};

struct SignInResponse final : Com<standin::Stub_ICoreWebView2BasicAuthenticationResponse> {
    std::string user, password;
    SignInResponse() : Com("SignInResponse", {&IID_ICoreWebView2BasicAuthenticationResponse}) {}
    HRESULT STDMETHODCALLTYPE get_UserName(LPWSTR* out) override { Here("get_UserName"); *out = CoString(user); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR v) override { Here("put_UserName"); user = Narrow(v); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Password(LPWSTR* out) override { Here("get_Password"); *out = CoString(password); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR v) override { Here("put_Password"); password = Narrow(v); return S_OK; }
};

struct SignInArgs final : Deferrable<standin::Stub_ICoreWebView2BasicAuthenticationRequestedEventArgs> {
    std::string uri;
    BOOL cancel = FALSE;
    Held<SignInResponse> response = Held<SignInResponse>::Adopt(new SignInResponse);
    SignInArgs() : Deferrable("SignInArgs", {&IID_ICoreWebView2BasicAuthenticationRequestedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { Here("get_Uri"); *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* out) override {
        Here("get_Challenge");
        *out = CoString("Basic realm=\"Quenlith sign-in\"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse** out) override {
        Here("get_Response");
        response->AddRef();
        *out = response.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { Here("get_Cancel"); *out = cancel; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { Here("put_Cancel"); cancel = value; return S_OK; }
};

struct MenuItem final : Com<standin::Stub_ICoreWebView2ContextMenuItem> {
    std::string name;
    MenuItem() : Com("MenuItem", {&IID_ICoreWebView2ContextMenuItem}) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { Here("get_Name"); *out = CoString(name); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* out) override {
        Here("get_Kind");
        *out = name == "-" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
        return S_OK;
    }
};

struct MenuItems final : Com<standin::Stub_ICoreWebView2ContextMenuItemCollection> {
    std::vector<Held<MenuItem>> items;
    MenuItems() : Com("MenuItems", {&IID_ICoreWebView2ContextMenuItemCollection}) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
        Here("get_Count");
        *out = static_cast<UINT32>(items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 i, ICoreWebView2ContextMenuItem** out) override {
        Here("GetValueAtIndex");
        if (i >= items.size()) return E_INVALIDARG;
        items[i]->AddRef();
        *out = items[i].p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 i) override {
        Here("RemoveValueAtIndex");
        if (i >= items.size()) return E_INVALIDARG;
        items.erase(items.begin() + i);
        return S_OK;
    }
};

struct MenuArgs final : Deferrable<standin::Stub_ICoreWebView2ContextMenuRequestedEventArgs> {
    Held<MenuItems> items = Held<MenuItems>::Adopt(new MenuItems);
    BOOL handled = FALSE;
    MenuArgs() : Deferrable("MenuArgs", {&IID_ICoreWebView2ContextMenuRequestedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
        Here("get_MenuItems");
        items->AddRef();
        *out = items.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { Here("put_Handled"); handled = value; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { Here("get_Handled"); *out = handled; return S_OK; }
};

template <class Base, const IID& kIid>
struct EmptyArgs final : Com<Base> {
    explicit EmptyArgs(const char* name) : Com<Base>(name, {&kIid}) {}
};
using ContentLoadingArgs =
    EmptyArgs<standin::Stub_ICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs>;

struct CompletedArgs final : Com<standin::Stub_ICoreWebView2NavigationCompletedEventArgs> {
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 id = 0;
    CompletedArgs() : Com("CompletedArgs", {&IID_ICoreWebView2NavigationCompletedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { Here("get_IsSuccess"); *out = success; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        Here("get_WebErrorStatus");
        *out = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { Here("get_NavigationId"); *out = id; return S_OK; }
};

// ---- the web view -----------------------------------------------------------------

struct Settings final : Com<standin::Stub_ICoreWebView2Settings> {
    // The web view's setting for its next document: the header says a change
    // applies after the next navigation.
    std::shared_ptr<bool> default_dialogs_next;
    explicit Settings(std::shared_ptr<bool> dialogs)
        : Com("Settings", {&IID_ICoreWebView2Settings}), default_dialogs_next(std::move(dialogs)) {}
    HRESULT Put(const char* name, BOOL value) {
        Here(name);
        Log(std::string("setting ") + name + "=" + (value ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return Put("script", v); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return Put("status-bar", v); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return Put("zoom-control", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return Put("dev-tools", v); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return Put("web-message", v); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return Put("host-objects", v); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
        *default_dialogs_next = v;
        return Put("default-dialogs", v);
    }
};

// An event's handlers, in the order they were added.
template <class Handler>
struct Handlers {
    std::string name;
    std::vector<Held<Handler>> list;
    explicit Handlers(const char* event) : name(event) {}
    HRESULT Add(Handler* h, EventRegistrationToken* token) {
        list.emplace_back(h);
        if (token) token->value = static_cast<__int64>(list.size());
        return S_OK;
    }
    template <class Sender, class Args>
    void Raise(Sender* sender, Args* args) {
        InHandler(name, [&] {
            for (auto& h : list) h->Invoke(sender, args);
        });
    }
};

// A posted message, reported with the URL of the document that posted it.
struct WebMessageArgs final : Com<standin::Stub_ICoreWebView2WebMessageReceivedEventArgs> {
    std::string source;
    std::string text;   // the page posted a string
    WebMessageArgs() : Com("WebMessageArgs", {&IID_ICoreWebView2WebMessageReceivedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        Here("get_Source");
        *out = CoString(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        Here("get_WebMessageAsJson");
        std::string json = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') json += '\\';
            if (c == '\n') {
                json += "\\n";
                continue;
            }
            json += c;
        }
        *out = CoString(json + "\"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        Here("TryGetWebMessageAsString");
        *out = CoString(text);
        return S_OK;
    }
};

// An iframe of the page: its messages come on its own event, and what the
// program posts to it goes to its document, asynchronously: a message that
// finds another document there is discarded, as the header says. Frames in
// it are reported by it (ICoreWebView2Frame7), not by the web view.
struct Frame final : Com<standin::Stub_ICoreWebView2Frame7> {
    std::string name;
    std::string url;
    std::uint64_t document = 0;
    bool destroyed = false;
    Handlers<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message{"FrameWebMessageReceived"};
    Handlers<ICoreWebView2FrameContentLoadingEventHandler> content_loading{"FrameContentLoading"};
    Handlers<ICoreWebView2FrameChildFrameCreatedEventHandler> frame_created{"FrameChildFrameCreated"};
    Frame()
        : Com("Frame",
              {&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2, &IID_ICoreWebView2Frame3, &IID_ICoreWebView2Frame4,
               &IID_ICoreWebView2Frame5, &IID_ICoreWebView2Frame6, &IID_ICoreWebView2Frame7}) {}
    HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameChildFrameCreatedEventHandler* h,
                                               EventRegistrationToken* t) override {
        Here("add_FrameCreated");
        return frame_created.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
        Here("get_Name");
        *out = CoString(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* out) override {
        Here("IsDestroyed");
        *out = destroyed;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        Here("add_WebMessageReceived");
        return web_message.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        Here("add_ContentLoading");
        return content_loading.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        Here("PostWebMessageAsJson");
        const std::string text = Narrow(json);
        Held<Frame> self(this);
        const std::uint64_t to = document;
        Soon([self, text, to] {
            if (self.p->destroyed) return;
            Log(self.p->document == to ? "answer frame " + self.p->name + " " + text
                                       : "message to frame " + self.p->name + " discarded: its document changed");
        });
        return S_OK;
    }
    void Load(const std::string& target) {
        url = target;
        ++document;
        auto loading = Held<ContentLoadingArgs>::Adopt(new ContentLoadingArgs("ContentLoadingArgs"));
        content_loading.Raise(static_cast<ICoreWebView2Frame*>(this), loading.p);
    }
};

struct FrameCreatedArgs final : Com<standin::Stub_ICoreWebView2FrameCreatedEventArgs> {
    Held<Frame> frame;
    FrameCreatedArgs() : Com("FrameCreatedArgs", {&IID_ICoreWebView2FrameCreatedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override {
        Here("get_Frame");
        frame->AddRef();
        *out = frame.p;
        return S_OK;
    }
};

// The text of a command call as the page's bridge script posts it.
std::string PostedCall(const std::string& key, const std::string& command, const std::string& body) {
    static int next_call = 1;
    return "quenlith-call\n" + key + "\n" + std::to_string(next_call++) + "\n" + command + "\n" + body;
}

// Waits for the window's one dialog, says what it shows, and answers it;
// `settled` says the program answered without one. A loaded machine may take
// seconds to show it: looked for up to a minute. `then` runs after either.
void AnswerDialog(const std::string& what, const std::string& answer, std::function<bool()> settled = {},
                  std::function<void()> then = {}, int tries = 1200);

// A WebView2 filter or allowed-origin pattern: '*' stands for any run of characters.
bool Matches(const std::string& pattern, const std::string& text) {
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                             std::tolower(static_cast<unsigned char>(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The origins the environment's options allow to fetch the bridge's scheme:
// the runtime blocks every other origin's request before any event.
std::vector<std::string> scheme_origins;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A request filter, as the header describes it: a glob over the whole URI in
// which '*' is any run of characters and '?' one character, each taken
// literally after a backslash.
bool FilterMatches(const std::string& pattern, const std::string& text, size_t p = 0, size_t t = 0) {
    for (; p < pattern.size(); ++p, ++t) {
        if (pattern[p] == '*') {
            for (size_t rest = t; rest <= text.size(); ++rest) {
                if (FilterMatches(pattern, text, p + 1, rest)) return true;
            }
            return false;
        }
        if (t >= text.size()) return false;
        if (pattern[p] == '?') continue;
        if (pattern[p] == '\\' && p + 1 < pattern.size() && (pattern[p + 1] == '*' || pattern[p + 1] == '?')) ++p;
        if (pattern[p] != text[t]) return false;
    }
    return t == text.size();
}

// What the runtime hands the program and matches filters against: the URI
// normalised (scheme and host in lower case, the scheme's own port dropped,
// an empty path made "/") and without its fragment.
std::string NormalizedUri(const std::string& uri) {
    std::string text = uri.substr(0, uri.find('#'));
    const size_t scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return text;
    const std::string scheme = Lower(text.substr(0, scheme_end));
    const std::string rest = text.substr(scheme_end + 3);
    const size_t authority_end = rest.find_first_of("/?");
    std::string authority = rest.substr(0, authority_end);
    std::string tail = authority_end == std::string::npos ? "" : rest.substr(authority_end);
    const size_t at = authority.rfind('@');
    const std::string user = at == std::string::npos ? "" : authority.substr(0, at + 1);
    std::string host = authority.substr(at == std::string::npos ? 0 : at + 1), port;
    if (const size_t colon = host.rfind(':');
        colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    if (tail.empty() || tail[0] == '?') tail = "/" + tail;
    return scheme + "://" + user + Lower(host) + (port.empty() ? "" : ":" + port) + tail;
}

std::string OriginOf(const std::string& uri) {
    const std::string normal = NormalizedUri(uri);
    const size_t scheme_end = normal.find("://");
    if (scheme_end == std::string::npos) return "null";
    return normal.substr(0, normal.find('/', scheme_end + 3));
}

// The deprecated AddWebResourceRequestedFilter reaches the requests of the
// main frame and of its same-origin frames only; an older runtime
// (QUENLITH_STANDIN_OLD_RUNTIME) has nothing else.
struct Filter {
    std::string uri;
    bool every_frame = false;
};

struct WebView;
struct Controller;
// The browser process of an environment: it ends once the program has
// closed every web view of it, and says so (BrowserProcessExited) at once,
// whether the program listens yet or not.
void WebViewClosed(ICoreWebView2Environment* environment);
// The web view the scenario acts on: the newest one.
Held<WebView> current_view;
HWND parent_window = nullptr;
bool scenario_started = false;
int environments_to_fail = 0;
UINT64 next_navigation_id = 1;

struct WebView final : Com<standin::Stub_ICoreWebView2_22> {
    std::string source = "about:blank";
    std::string invoke_key;
    bool closed = false;   // its browser process ended, or the program closed it
    std::string leave_answer;   // the page's beforeunload handler: how the user answers it ("" none)
    bool hung = false;          // the page's script never returns: nothing leaves it
    // The document has had the user's input: without it, the engine shows
    // no beforeunload question at all (the page is left as if it agreed).
    bool activated = false;
    // The runtime shows the page's dialogs itself (and raises no
    // ScriptDialogOpening) unless the setting said otherwise before this document.
    bool default_dialogs = true;
    std::shared_ptr<bool> default_dialogs_next = std::make_shared<bool>(true);
    std::uint64_t document = 0;   // counts the top documents, for posted messages
    std::vector<Filter> filters;  // WebResourceRequested filters
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting{"NavigationStarting"};
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting{"FrameNavigationStarting"};
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading{"ContentLoading"};
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed{"NavigationCompleted"};
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window{"NewWindowRequested"};
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested{"WebResourceRequested"};
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested{"PermissionRequested"};
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed{"ProcessFailed"};
    Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting{"DownloadStarting"};
    Handlers<ICoreWebView2ScriptDialogOpeningEventHandler> script_dialog{"ScriptDialogOpening"};
    Handlers<ICoreWebView2BasicAuthenticationRequestedEventHandler> sign_in{"BasicAuthenticationRequested"};
    Handlers<ICoreWebView2ContextMenuRequestedEventHandler> context_menu{"ContextMenuRequested"};
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message{"WebMessageReceived"};
    Handlers<ICoreWebView2FrameCreatedEventHandler> frame_created{"FrameCreated"};
    std::map<std::string, Held<Frame>> frames;

    WebView() : Com("WebView", Interfaces()) {}

    // An older runtime (QUENLITH_STANDIN_OLD_RUNTIME) has no source-kind filters.
    static std::vector<const IID*> Interfaces() {
        std::vector<const IID*> ids{
            &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
            &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
            &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
            &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
            &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
            &IID_ICoreWebView2_21, &IID_ICoreWebView2_22};
        if (std::getenv("QUENLITH_STANDIN_OLD_RUNTIME")) ids.pop_back();
        return ids;
    }

    // A closed web view answers nothing.
    bool Usable(const char* method) {
        Here(method);
        if (!closed) return true;
        Log(std::string("call on a closed web view: ") + method);
        return false;
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        if (!Usable("get_Settings")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        *out = new Settings(default_dialogs_next);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        if (!Usable("get_Source")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        *out = CoString(source);
        return S_OK;
    }
#define STANDIN_EVENT(Event, Handler, list)                                                 \
    HRESULT STDMETHODCALLTYPE add_##Event(Handler* h, EventRegistrationToken* t) override { \
        if (!Usable("add_" #Event)) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);       \
        return list.Add(h, t);                                                              \
    }
    STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting)
    STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting)
    STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading)
    STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed)
    STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window)
    STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource_requested)
    STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_requested)
    STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)
    STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting)
    STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, script_dialog)
    STANDIN_EVENT(BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler, sign_in)
    STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, context_menu)
    STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message)
    STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_created)
#undef STANDIN_EVENT
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        if (!Usable("PostWebMessageAsJson")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        const std::string text = Narrow(json);
        Held<WebView> self(this);
        const std::uint64_t to = document;
        Soon([self, text, to] {
            if (self.p->closed) return;
            Log(self.p->document == to ? "answer top " + text : "message to the top discarded: its document changed");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        if (!Usable("AddWebResourceRequestedFilter")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        Log("filter " + Narrow(uri) + " main-frame-and-same-origin");
        filters.push_back({Narrow(uri), false});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        if (!Usable("AddWebResourceRequestedFilterWithRequestSourceKinds")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        Log("filter " + Narrow(uri) +
            (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL ? " all-sources" : " some-sources"));
        filters.push_back({Narrow(uri), kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        if (!Usable("AddScriptToExecuteOnDocumentCreated")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        const std::string text = Narrow(script);
        // The key's script carries the run's invoke key (32 hex digits); a scenario's calls use it.
        bool key = false;
        for (size_t at = text.find("return '"); at != std::string::npos; at = text.find("return '", at + 1)) {
            const std::string candidate = text.substr(at + 8, 33);
            if (candidate.size() == 33 && candidate[32] == '\'' &&
                candidate.find_first_not_of("0123456789abcdef") == 32) {
                invoke_key = candidate.substr(0, 32);
                key = true;
            }
        }
        Log(std::string("document-script key=") + (key ? "1" : "0") +
            " origin-test=" + (text.find("self.origin") != std::string::npos ? "1 " : "0 ") +
            Escaped(text.substr(0, 120)));
        Held<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
        Later([handler] {
            InHandler("AddScriptToExecuteOnDocumentCreatedCompleted", [&] { handler->Invoke(S_OK, L"script"); });
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        if (!Usable("ExecuteScript")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        Log("execute " + Escaped(Narrow(script).substr(0, 160)));
        Held<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
        Later([handler] {
            if (handler.p) InHandler("ExecuteScriptCompleted", [&] { handler->Invoke(S_OK, L"null"); });
        });
        return S_OK;
    }
    // Navigations asked for through the API count as the user's (the
    // header: IsUserInitiated is TRUE for them).
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (!Usable("Navigate")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        Log("navigate-call " + Narrow(uri));
        const std::string target = Narrow(uri);
        Held<WebView> self(this);
        Later([self, target] {
            if (self.p->closed) return;
            if (self.p->hung) return Log("the page does not answer: " + target + " waits");
            // Leaving a page runs its beforeunload first, whoever navigates.
            if (!self.p->leave_answer.empty()) return self.p->AskToLeave(target);
            if (self.p->Start(target, true, false, "")) StartScenario();
        });
        return S_OK;
    }

    // The page's beforeunload: asked only of a document the user has given
    // input to; with the runtime's own dialogs off, a ScriptDialogOpening of
    // its kind, whose Accept lets the navigation go on.
    void AskToLeave(const std::string& target) {
        const std::string what = "dialog beforeunload of " + source;
        Held<WebView> self(this);
        auto leave = [self, target] {
            self.p->leave_answer.clear();
            // Not inside the dialog's event.
            Later([self, target] {
                if (!self.p->closed) self.p->Start(target, false, false, "");
            });
        };
        if (!activated) {
            Log(what + " not asked: no input on the page");
            return leave();
        }
        if (default_dialogs) {
            Log(what + " shown by the runtime itself");
            if (leave_answer == "Leave") return leave();
            return Log("navigation " + target + " kept the page " + source);
        }
        auto args = Held<DialogArgs>::Adopt(new DialogArgs);
        args->uri = source;
        args->kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
        Held<DialogArgs> held = args;
        args->finished = [held, what, self, target, leave] {
            Log(what + " answered accepted=" + (held.p->accepted ? "1" : "0") + " text=");
            if (self.p->closed) return;
            if (!held.p->accepted) {
                Log("navigation " + target + " kept the page " + self.p->source);
                return;
            }
            leave();
        };
        script_dialog.Raise(this, args.p);
        args->Returned();
        AnswerDialog(what, leave_answer, [held] { return !held.p->finished; });
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (!Usable("Reload")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        Log("reload");
        Held<WebView> self(this);
        Later([self] { self.p->Start(self.p->source, true, false, ""); });
        return S_OK;
    }

    // Asks the program, then loads the page unless it cancelled. A redirect
    // keeps its navigation's id. Cancelled or not, the navigation completes.
    // The document's own GET may already go out while NavigationStarting is
    // pending (WebView2Feedback #4765): it meets the program's filters first,
    // and an answer that redirects is followed once the navigation may go on.
    bool Start(const std::string& target, bool user, bool redirect, const std::string& referer, bool post = false,
               UINT64 same_id = 0) {
        if (closed) return false;
        Held<NavigationStartingArgs> args = Held<NavigationStartingArgs>::Adopt(new NavigationStartingArgs);
        args->uri = target;
        args->user = user;
        args->redirect = redirect;
        args->id = same_id ? same_id : redirect ? next_navigation_id - 1 : next_navigation_id++;
        if (!referer.empty()) args->headers->values["Referer"] = referer;
        if (post) args->headers->values["Content-Type"] = "application/x-www-form-urlencoded";
        std::string moved = post ? std::string() : DocumentRequest(target, "GET", "");
        navigation_starting.Raise(this, args.p);
        const bool cancelled = args->cancel;
        Log("navigation " + target + (cancelled ? " cancelled" : " allowed"));
        if (closed) return false;
        if (cancelled) {
            Complete(args->id, false);
            return false;
        }
        if (post) moved = DocumentRequest(target, "POST", "");
        if (!moved.empty()) return Start(moved, user, true, referer, post, args->id);
        if (LaunchedOutside(target)) {
            Complete(args->id, false);
            return false;
        }
        if (source != target) Log("page left " + source);
        source = target;
        Load(args->id);
        return true;
    }

    bool StartInFrame(const std::string& target, bool user, const std::string& referer, bool redirect = false,
                      UINT64 same_id = 0) {
        Held<NavigationStartingArgs> args = Held<NavigationStartingArgs>::Adopt(new NavigationStartingArgs);
        args->uri = target;
        args->user = user;
        args->redirect = redirect;
        args->id = same_id ? same_id : next_navigation_id++;
        if (!referer.empty()) args->headers->values["Referer"] = referer;
        const std::string moved = DocumentRequest(target, "GET", OriginOf(target));
        frame_navigation_starting.Raise(this, args.p);
        Log("frame-navigation " + target + (args->cancel ? " cancelled" : " allowed"));
        if (args->cancel) return false;
        if (!moved.empty()) return StartInFrame(moved, user, referer, true, args->id);
        return !LaunchedOutside(target);
    }

    // A navigation the program let go to a scheme the web does not load:
    // the runtime raises LaunchingExternalUriScheme after NavigationStarting
    // and, with no handler that cancels it, asks the user to open the program
    // the system has for it.
    bool LaunchedOutside(const std::string& target) {
        const std::string scheme = Lower(target.substr(0, target.find(':')));
        for (const char* web : {"http", "https", "about", "data", "blob", "file", "ipc", "javascript"}) {
            if (scheme == web) return false;
        }
        Log("external-uri " + target + " offered to the system by the runtime's own prompt");
        return true;
    }

    void Load(UINT64 id) {
        if (closed) return;
        // A new document: its own input, and the settings as they are now.
        ++document;
        activated = false;
        default_dialogs = *default_dialogs_next;
        auto loading = Held<ContentLoadingArgs>::Adopt(new ContentLoadingArgs("ContentLoadingArgs"));
        content_loading.Raise(this, loading.p);
        if (closed) return;
        Complete(id, true);
    }

    void Complete(UINT64 id, bool success) {
        auto completed = Held<CompletedArgs>::Adopt(new CompletedArgs);
        completed->id = id;
        completed->success = success;
        completed->status = success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
        navigation_completed.Raise(this, completed.p);
    }

    void Bridge(const std::string& method, const std::string& origin, const std::string& key,
                const std::string& command, const std::string& body) {
        auto args = Held<ResourceArgs>::Adopt(new ResourceArgs);
        args->request->uri = "ipc://localhost/" + command;
        args->request->method = method;
        args->request->body = body;
        if (origin != "-") args->request->headers->values["Origin"] = origin;
        if (method == "OPTIONS") {
            args->request->headers->values["Access-Control-Request-Method"] = "POST";
            args->request->headers->values["Access-Control-Request-Headers"] = "content-type,quenlith-invoke-key";
        } else {
            args->request->headers->values["Content-Type"] = "application/json";
        }
        if (key == "key") args->request->headers->values["Quenlith-Invoke-Key"] = invoke_key;
        const std::string what = (method == "OPTIONS" ? "preflight " : "bridge ") + command;
        if (origin != "-" && !Filtered(args->request->uri, origin == OriginOf(source) ? "" : origin)) {
            Log(what + " from " + origin + " not raised: no filter of the program reaches that frame");
            return;
        }
        if (origin != "-") {
            bool allowed = false;
            for (const std::string& pattern : scheme_origins) allowed = allowed || Matches(pattern, origin);
            if (!allowed) {
                Log(what + " from " + origin + " blocked by the runtime");
                return;
            }
        }
        Held<ResourceArgs> held = args;
        args->finished = [held, what] {
            if (!held.p->response.p) {
                Log(what + " released without an answer" + (held.p->request->BodyRead() ? " after its body was read" : ""));
                return;
            }
            Response* r = held.p->response.p;
            if (r->empty_fields)
                return Log(what + " never finished: its answer has an empty reason phrase or no headers");
            Log(what + " status=" + std::to_string(r->status) + " body=" + Escaped(r->body) +
                " headers=" + Escaped(r->headers));
        };
        resource_requested.Raise(this, args.p);
        args->Returned();
    }

    // The top document (frame empty) or a frame posts `text`.
    void Post(const std::string& frame, const std::string& text) {
        auto args = Held<WebMessageArgs>::Adopt(new WebMessageArgs);
        args->text = text;
        if (frame.empty()) {
            args->source = source;
            web_message.Raise(this, args.p);
            return;
        }
        auto found = frames.find(frame);
        if (found == frames.end()) return Log("unknown frame " + frame);
        args->source = found->second->url;
        found->second->web_message.Raise(static_cast<ICoreWebView2Frame*>(found->second.p), args.p);
    }

    std::string KeyOf(const std::string& which) const {
        if (which == "key") return invoke_key;
        return which == "guess" ? std::string("deadbeef") + "deadbeef" + "deadbeef" + "deadbeef" : std::string();
    }

    // Whether a request reaches the program: one of its filters matches the
    // normalised URI, and reaches the document that asks (`from`: a frame's
    // origin, empty for the top document).
    bool Filtered(const std::string& uri, const std::string& from) const {
        const bool same_origin = from.empty() || from == OriginOf(source);
        for (const Filter& filter : filters) {
            if ((filter.every_frame || same_origin) && FilterMatches(filter.uri, uri)) return true;
        }
        return false;
    }

    // A request of the page (a frame, a script, an image, or a document):
    // raised only when the program filters it. Answers the address an answer
    // that redirects sends the request to.
    std::string Resource(const std::string& address, const std::string& method, const std::string& from = "",
                         const std::string& what = "request",
                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT) {
        const std::string uri = NormalizedUri(address);
        if (!Filtered(uri, from)) {
            Log(what + " " + uri + " not filtered");
            return {};
        }
        auto args = Held<ResourceArgs>::Adopt(new ResourceArgs);
        args->request->uri = uri;
        args->request->method = method;
        args->request->body = method == "POST" ? "a=1" : "";
        args->context = context;
        Held<ResourceArgs> held = args;
        auto moved = std::make_shared<std::string>();
        args->finished = [held, uri, what, moved] {
            Response* r = held.p->response.p;
            if (r && r->empty_fields)
                return Log(what + " " + uri +
                           " never finished: its answer has an empty reason "
                           "phrase or no headers");
            Log(what + " " + uri +
                (r ? " status=" + std::to_string(r->status) + " headers=" + Escaped(r->headers)
                   : std::string(" passed")));
            const size_t at =
                r && r->status >= 300 && r->status < 400 ? r->headers.find("Location: ") : std::string::npos;
            if (at != std::string::npos) *moved = r->headers.substr(at + 10, r->headers.find("\r\n", at) - at - 10);
        };
        resource_requested.Raise(this, args.p);
        args->Returned();
        return *moved;  // empty while an answer is deferred
    }

    std::string DocumentRequest(const std::string& address, const std::string& method, const std::string& from) {
        return Resource(address, method, from, "document-request", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    }

    static void StartScenario();
};

struct Controller final : Com<standin::Stub_ICoreWebView2Controller4> {
    Held<WebView> view;
    Held<ICoreWebView2Environment> environment;  // the one whose browser process shows it
    RECT bounds{};
    BOOL visible = TRUE;
    BOOL allow_drop = TRUE;   // the runtime's default
    Controller()
        : Com("Controller", {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                             &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4}) {}
    bool Usable(const char* method) {
        Here(method);
        if (!view->closed && !closed_by_program) return true;
        Log(std::string("call on a closed controller: ") + method);
        return false;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        if (!Usable("get_CoreWebView2")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        view->AddRef();
        *out = view.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
        if (!Usable("put_Bounds")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        bounds = b;
        Log("bounds " + std::to_string(b.right - b.left) + "x" + std::to_string(b.bottom - b.top));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override { Here("get_Bounds"); *out = bounds; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        if (!Usable("put_IsVisible")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        visible = v;
        Log(std::string("visible ") + (v ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override { Here("get_IsVisible"); *out = visible; return S_OK; }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        if (!Usable("MoveFocus")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        Log("focus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        return Usable("NotifyParentWindowPositionChanged") ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL v) override {
        if (!Usable("put_AllowExternalDrop")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        allow_drop = v;
        Log(std::string("allow-external-drop ") + (v ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* out) override { Here("get_AllowExternalDrop"); *out = allow_drop; return S_OK; }
    // Closing ends the web view: every later call on it, or on the
    // controller, fails as the header says.
    bool closed_by_program = false;
    HRESULT STDMETHODCALLTYPE Close() override {
        Here("Close");
        if (!closed_by_program) {
            Log("controller-closed");
            WebViewClosed(environment.p);
        }
        closed_by_program = true;
        view->closed = true;
        return S_OK;
    }
};
Held<Controller> current_controller;

struct Environment;
// The environment of the newest web view.
extern Held<Environment> current_environment;

using BrowserExitedArgs = EmptyArgs<standin::Stub_ICoreWebView2BrowserProcessExitedEventArgs,
                                    IID_ICoreWebView2BrowserProcessExitedEventArgs>;

struct Environment final : Com<standin::Stub_ICoreWebView2Environment5> {
    std::map<__int64, Held<ICoreWebView2BrowserProcessExitedEventHandler>> exited_handlers;
    __int64 next_token = 1;
    int open_views = 0;
    bool exited = false;  // its browser process has ended: once
    Environment()
        : Com("Environment", {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                              &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                              &IID_ICoreWebView2Environment5}) {}
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        Here("add_BrowserProcessExited");
        token->value = next_token++;
        exited_handlers.emplace(token->value, Held<ICoreWebView2BrowserProcessExitedEventHandler>(handler));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
        Here("remove_BrowserProcessExited");
        exited_handlers.erase(token.value);
        return S_OK;
    }
    void BrowserExited() {
        if (exited) return;
        exited = true;
        Log("browser-process-exited heard-by=" + std::to_string(exited_handlers.size()));
        auto args = Held<BrowserExitedArgs>::Adopt(new BrowserExitedArgs("BrowserExitedArgs"));
        auto handlers = exited_handlers;
        InHandler("BrowserProcessExited", [&] {
            for (auto& [token, handler] : handlers) handler->Invoke(this, args.p);
        });
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        Here("CreateCoreWebView2Controller");
        if (handler_depth > 0 && handler_name == "ProcessFailed") {
            Log("reentered: a web view was made inside the ProcessFailed handler");
        }
        Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
        Held<Environment> self(this);
        if (std::getenv("QUENLITH_STANDIN_CLOSE_EARLY")) {
            Log("closing before the web view exists");
            PostMessageW(parent, WM_CLOSE, 0, 0);
        }
        Later([handler, parent, self] {
            if (!IsWindow(parent)) {
                // The parent went first: the creation ends, and nothing is made.
                Log("controller-aborted");
                InHandler("CreateCoreWebView2ControllerCompleted", [&] { handler->Invoke(E_ABORT, nullptr); });
                return;
            }
            auto controller = Held<Controller>::Adopt(new Controller);
            controller->view = Held<WebView>::Adopt(new WebView);
            controller->environment = Held<ICoreWebView2Environment>(self.p);
            ++self->open_views;
            current_environment = Held<Environment>(self.p);
            parent_window = parent;
            current_view = controller->view;
            current_controller = controller;
            Log("controller-created");
            InHandler("CreateCoreWebView2ControllerCompleted", [&] { handler->Invoke(S_OK, controller.p); });
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        Here("CreateWebResourceResponse");
        auto* response = new Response;
        response->status = status;
        response->headers = Narrow(headers);
        response->empty_fields = !reason || !*reason || !headers || !*headers;
        char chunk[4096];
        ULONG n = 0;
        while (content && SUCCEEDED(content->Read(chunk, sizeof chunk, &n)) && n > 0) response->body.append(chunk, n);
        *out = response;
        return S_OK;
    }
};

Held<Environment> current_environment;

void WebViewClosed(ICoreWebView2Environment* closed_in) {
    auto* environment = static_cast<Environment*>(closed_in);
    if (!environment || --environment->open_views > 0) return;
    Held<Environment> held(environment);
    Soon([held] { held->BrowserExited(); });
}

// ---- what the window shows --------------------------------------------------------------

std::string TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return Escaped(Narrow(text));
}

std::string ClassOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return Narrow(name);
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(parent, [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The visible dialogs the window owns.
std::vector<HWND> OwnedDialogs(HWND owner) {
    struct Search {
        HWND owner;
        std::vector<HWND> found;
    } search{owner, {}};
    EnumThreadWindows(GetCurrentThreadId(), [](HWND w, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetWindow(w, GW_OWNER) == s->owner && IsWindowVisible(w) && ClassOf(w) == "#32770") s->found.push_back(w);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Describe(HWND dialog) {
    std::string line = "title=" + TextOf(dialog);
    for (HWND child : Children(dialog)) {
        const std::string text = TextOf(child);
        if (!text.empty()) line += " | " + text;
    }
    return line;
}

std::string WithoutAmpersands(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '&') out += c;
    }
    return out;
}

bool Press(HWND parent, const std::string& button) {
    for (HWND child : Children(parent)) {
        if (lstrcmpiA(ClassOf(child).c_str(), "Button") == 0 && WithoutAmpersands(TextOf(child)) == button) {
            PostMessageW(child, BM_CLICK, 0, 0);
            return true;
        }
    }
    return false;
}

void AnswerDialog(const std::string& what, const std::string& answer, std::function<bool()> settled,
                  std::function<void()> then, int tries) {
    const std::vector<HWND> dialogs = OwnedDialogs(parent_window);
    if (dialogs.empty()) {
        if (tries > 0 && !(settled && settled())) {
            Later([what, answer, settled, then, tries] { AnswerDialog(what, answer, settled, then, tries - 1); }, 50);
            return;
        }
        Log(what + " asked nothing");
        if (then) then();
        return;
    }
    HWND dialog = dialogs.front();
    Log(what + " asked " + std::to_string(dialogs.size()) + ": " + Describe(dialog));
    std::string button = answer;
    if (answer.rfind("text=", 0) == 0) {
        for (HWND child : Children(dialog)) {
            if (lstrcmpiA(ClassOf(child).c_str(), "Edit") == 0) SetWindowTextW(child, Wide(answer.substr(5)).c_str());
        }
        button = "OK";
    }
    if (!Press(dialog, button)) {
        Log(what + " has no button " + button);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
    if (then) then();
}

void Probe() {
    HWND parent = parent_window;
    const LONG_PTR ex_style = GetWindowLongPtrW(parent, GWL_EXSTYLE);
    Log(std::string("window accepts-files=") + ((ex_style & WS_EX_ACCEPTFILES) ? "1" : "0"));
    Log(std::string("class-icon=") + (GetClassLongPtrW(parent, GCLP_HICON) ? "1" : "0"));
    auto icon = reinterpret_cast<HICON>(SendMessageW(parent, WM_GETICON, ICON_BIG, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) {
        Log("window-icon none");
    } else {
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        BITMAPINFO header{};
        header.bmiHeader.biSize = sizeof header.bmiHeader;
        header.bmiHeader.biWidth = bitmap.bmWidth;
        header.bmiHeader.biHeight = -bitmap.bmHeight;
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        std::vector<unsigned char> bgra(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
        HDC dc = GetDC(nullptr);
        GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, bgra.data(), &header, DIB_RGB_COLORS);
        ReleaseDC(nullptr, dc);
        bool same = true;
        for (size_t i = 4; i < bgra.size(); ++i) same = same && bgra[i] == bgra[i % 4];
        char pixel[16];
        std::snprintf(pixel, sizeof pixel, "%02x%02x%02x%02x", bgra[2], bgra[1], bgra[0], bgra[3]);
        Log("window-icon " + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight) + " " + pixel +
            (same ? " solid" : " mixed"));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    for (HWND child : Children(parent)) {
        if (IsWindowVisible(child)) Log("shows " + ClassOf(child) + ": " + TextOf(child));
    }
}

// The controller's bounds are the window's client area.
void CheckBounds(const std::string& after) {
    RECT client{};
    GetClientRect(parent_window, &client);
    const RECT& b = current_controller->bounds;
    const bool same = EqualRect(&client, &b);
    Log("bounds-check after " + after + (same ? " ok" : " wrong: web view " + std::to_string(b.right - b.left) + "x" +
                                                          std::to_string(b.bottom - b.top) + ", window " +
                                                          std::to_string(client.right) + "x" +
                                                          std::to_string(client.bottom)));
}

// ---- the scenario ----------------------------------------------------------------------

std::deque<std::string> ReadScenario() {
    std::deque<std::string> steps;
    const char* path = std::getenv("QUENLITH_STANDIN_SCENARIO");
    if (!path) return steps;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') steps.push_back(line);
    }
    return steps;
}

void RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto args = Held<ProcessFailedArgs>::Adopt(new ProcessFailedArgs);
    args->kind = kind;
    Held<WebView> view = current_view;
    view->process_failed.Raise(view.p, args.p);
}

COREWEBVIEW2_SCRIPT_DIALOG_KIND DialogKind(const std::string& name) {
    if (name == "confirm") return COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
    if (name == "prompt") return COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
    if (name == "beforeunload") return COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
    return COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
}

// The words after the verb: the arguments, and named flags.
struct Words {
    std::vector<std::string> plain;
    std::map<std::string, std::string> named;
    bool Has(const std::string& flag) const {
        for (const auto& w : plain) {
            if (w == flag) return true;
        }
        return false;
    }
    std::string At(size_t i) const { return i < plain.size() ? plain[i] : std::string(); }
};

Words Split(std::istringstream& in) {
    Words words;
    for (std::string w; in >> w;) {
        const size_t eq = w.find('=');
        if (eq != std::string::npos && w.rfind("text=", 0) != 0) words.named[w.substr(0, eq)] = w.substr(eq + 1);
        else words.plain.push_back(w);
    }
    return words;
}

// The browser process ends (it crashed, or the session ends for it too):
// every web view of it reports ProcessFailed, its environment
// BrowserProcessExited, in either order.
void BrowserProcessEnds(bool exited_first) {
    Held<WebView> view = current_view;
    Held<Environment> environment = current_environment;
    view->closed = true;
    if (exited_first) environment->BrowserExited();
    RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    if (!exited_first) environment->BrowserExited();
}

// ---- the session's end -------------------------------------------------------------

// Windows sends WM_QUERYENDSESSION and WM_ENDSESSION from another thread
// (also Restart Manager, for an installer): the program takes them in
// whatever message loop it is running, and may be ended as soon as
// WM_ENDSESSION returns, or shown as keeping Windows from signing out when it
// takes longer than 5 seconds. How long it took is measured on the window's
// thread, from its window procedure's call to its return.
LARGE_INTEGER session_end_started{};
int browser_ends_in_session = 0;  // 0 no, 1 ProcessFailed first, 2 BrowserProcessExited first
bool busy_in_session = false, alert_in_session = false;

void AlertAtSessionEnd() {
    auto args = Held<DialogArgs>::Adopt(new DialogArgs);
    args->uri = current_view->source;
    args->message = "saved?";
    Held<DialogArgs> held = args;
    args->finished = [held] {
        Log(std::string("dialog alert at the session's end answered accepted=") + (held.p->accepted ? "1" : "0"));
    };
    current_view->script_dialog.Raise(current_view.p, args.p);
    args->Returned();
}

LRESULT CALLBACK BeforeWindowProcedure(int code, WPARAM wparam, LPARAM lparam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code >= 0 && message && message->hwnd == parent_window && message->message == WM_SHOWWINDOW &&
        !message->wParam) {
        Log("window hidden");
    }
    if (code >= 0 && message && message->hwnd == parent_window && message->message == WM_ENDSESSION) {
        QueryPerformanceCounter(&session_end_started);
        // Events the engine raises meanwhile reach the program through the
        // only message loop that runs then, its own inside WM_ENDSESSION: the
        // page reported busy, an alert, the browser process ending (it gets
        // the session's end too, and may go first).
        if (busy_in_session)
            Soon([] { RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); });
        if (alert_in_session) Soon(AlertAtSessionEnd);
        if (const int order = browser_ends_in_session) Soon([order] { BrowserProcessEnds(order == 2); });
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK AfterWindowProcedure(int code, WPARAM wparam, LPARAM lparam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (code >= 0 && message && message->hwnd == parent_window) {
        if (message->message == WM_QUERYENDSESSION)
            Log("query-end-session answered " + std::to_string(message->lResult));
        if (message->message == WM_ENDSESSION) {
            LARGE_INTEGER now{}, frequency{};
            QueryPerformanceCounter(&now);
            QueryPerformanceFrequency(&frequency);
            const long long ms = (now.QuadPart - session_end_started.QuadPart) * 1000 / frequency.QuadPart;
            Log(std::string("end-session returned window=") + (IsWindow(parent_window) ? "1" : "0") +
                " controller-closed=" + (current_controller->closed_by_program ? "1" : "0") +
                " took=" + std::to_string(ms) + "ms");
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void WatchSessionEnd() {
    SetWindowsHookExW(WH_CALLWNDPROC, BeforeWindowProcedure, nullptr, GetCurrentThreadId());
    SetWindowsHookExW(WH_CALLWNDPROCRET, AfterWindowProcedure, nullptr, GetCurrentThreadId());
}

//   session-end [closeapp] [browser-exits [exited-first]] [busy] [alert]
// closeapp: Restart Manager's; browser-exits: the browser process ends
// while the window closes; busy, alert: the page is reported unresponsive,
// or asks for an alert, as the session ends.
void EndSession(const Words& words) {
    const LPARAM how = words.Has("closeapp") ? ENDSESSION_CLOSEAPP : 0;
    browser_ends_in_session = !words.Has("browser-exits") ? 0 : words.Has("exited-first") ? 2 : 1;
    busy_in_session = words.Has("busy");
    alert_in_session = words.Has("alert");
    // Whatever the program shows while the session ends is answered, so that the run ends.
    AnswerDialog("a dialog during the session's end", "OK", [] { return !IsWindow(parent_window); });
    HWND window = parent_window;
    std::thread([window, how] {
        const LRESULT agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, how);
        SendMessageW(window, WM_ENDSESSION, agreed ? TRUE : FALSE, how);
    }).detach();
}

void RunSteps(std::shared_ptr<std::deque<std::string>> steps);
void StartSecondRun(const std::string& kind);
// The steps after a second start, which wait for it to end.
std::shared_ptr<std::deque<std::string>> waiting_steps;

void Next(std::shared_ptr<std::deque<std::string>> steps, UINT delay_ms = 300) {
    // Answers from the program's workers arrive through its message loop.
    Later([steps] { RunSteps(steps); }, delay_ms);
}

void RunSteps(std::shared_ptr<std::deque<std::string>> steps) {
    if (steps->empty()) return;
    const std::string step = steps->front();
    steps->pop_front();
    std::istringstream line(step);
    std::string verb;
    line >> verb;
    Held<WebView> view = current_view;
    UINT delay = 300;
    if (verb == "bridge") {
        // The body is the rest of the line, spaces and all.
        std::string origin, key, command, body;
        line >> origin >> key >> command;
        std::getline(line >> std::ws, body);
        view->Bridge("POST", origin, key, command, body);
        return Next(steps, delay);
    }
    if (verb == "frame-message-then-load") {
        // The frame posts a call and loads another document before any answer can come.
        std::string frame, url, key, command, body;
        line >> frame >> url >> key >> command;
        std::getline(line >> std::ws, body);
        view->Post(frame, PostedCall(view->KeyOf(key), command, body));
        if (view->frames.count(frame)) view->frames[frame]->Load(url);
        return Next(steps, delay);
    }
    if (verb == "message" || verb == "frame-message" || verb == "post") {
        std::string frame, key, command, body;
        if (verb == "frame-message") line >> frame;
        if (verb != "post") line >> key >> command;
        std::getline(line >> std::ws, body);
        view->Post(frame, verb == "post" ? body : PostedCall(view->KeyOf(key), command, body));
        return Next(steps, delay);
    }
    if (verb == "dialog") {
        std::string url, kind, answer, message;
        line >> url >> kind >> answer;
        std::getline(line >> std::ws, message);
        auto args = Held<DialogArgs>::Adopt(new DialogArgs);
        args->uri = url;
        args->kind = DialogKind(kind);
        args->message = message;
        args->default_text = "default";
        const std::string what = "dialog " + kind + " of " + url;
        Held<DialogArgs> held = args;
        args->finished = [held, what] {
            Log(what + " answered accepted=" + (held.p->accepted ? "1" : "0") + " text=" + held.p->result);
        };
        if (view->default_dialogs) {
            // The runtime's own dialog: no event for the program.
            Log(what + " shown by the runtime itself");
            return Next(steps, delay);
        }
        view->script_dialog.Raise(view.p, args.p);
        args->Returned();
        AnswerDialog(what, answer, [held] { return !held.p->finished; }, [steps] { Next(steps, 1000); });
        return;
    }
    const Words words = Split(line);
    if (verb == "navigate") {
        view->Start(words.At(0), words.Has("user"), words.Has("redirect"),
                    words.named.count("referer") ? words.named.at("referer") : "", words.Has("post"));
    } else if (verb == "top-from-frame") {
        auto found = view->frames.find(words.At(0));
        if (found == view->frames.end()) {
            Log("unknown frame " + words.At(0));
        } else {
            const std::string& from = found->second->url;
            const auto host_start = from.find("://");
            const auto path_start = host_start == std::string::npos ? from.size() : from.find('/', host_start + 3);
            const bool web = words.At(1).rfind("http", 0) == 0;
            view->Start(words.At(1), words.Has("user"), false, web ? from.substr(0, path_start) + "/" : "");
        }
    } else if (verb == "announce") {
        static int announced = 0;
        view->Post("", "quenlith-navigate\n" + std::to_string(++announced) + "\n" + words.At(0));
    } else if (verb == "frame-navigate") {
        view->StartInFrame(words.At(0), words.Has("user"), words.named.count("referer") ? words.named.at("referer") : "");
    } else if (verb == "new-window") {
        auto args = Held<NewWindowArgs>::Adopt(new NewWindowArgs);
        args->uri = words.At(0);
        view->new_window.Raise(view.p, args.p);
        Log("new-window " + words.At(0) + (args->handled ? " handled" : " not handled"));
    } else if (verb == "preflight") {
        view->Bridge("OPTIONS", words.At(0), "nokey", words.At(1), "");
    } else if (verb == "calls-then-close") {
        const int count = std::atoi(words.At(0).c_str());
        for (int i = 0; i < count; ++i) view->Bridge("POST", "https://quenlith.io", "key", words.At(1), "{}");
        Log("closing with calls open");
        PostMessageW(parent_window, WM_CLOSE, 0, 0);
    } else if (verb == "page-load") {
        view->Load(next_navigation_id++);
    } else if (verb == "frame") {
        //   frame <name> <url> [in=<frame>]
        auto frame = Held<Frame>::Adopt(new Frame);
        frame->name = words.At(0);
        view->frames[frame->name] = frame;
        auto args = Held<FrameCreatedArgs>::Adopt(new FrameCreatedArgs);
        args->frame = frame;
        const auto parent = words.named.count("in") ? view->frames.find(words.named.at("in")) : view->frames.end();
        if (parent != view->frames.end()) {
            parent->second->frame_created.Raise(static_cast<ICoreWebView2Frame*>(parent->second.p), args.p);
        } else {
            view->frame_created.Raise(view.p, args.p);
        }
        frame->Load(words.At(1));
    } else if (verb == "frame-load") {
        // The frame's document is replaced (its own navigation, or its parent's doing).
        if (view->frames.count(words.At(0))) view->frames[words.At(0)]->Load(words.At(1));
    } else if (verb == "crash") {
        RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    } else if (verb == "unresponsive") {
        // Raised again and again while the page stays busy.
        RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        Log("unresponsive raised");
        Later([] { RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); }, 100);
        const std::string answer = words.At(0) == "reload" ? "Reload" : "Wait";
        Later([answer, steps] { AnswerDialog("unresponsive", answer, {}, [steps] { Next(steps, 1000); }); }, 250);
        return;
    } else if (verb == "browser-crash") {
        if (words.Has("fail")) environments_to_fail = 1;
        BrowserProcessEnds(words.Has("exited-first"));
        delay = 1000;
    } else if (verb == "download") {
        auto args = Held<DownloadArgs>::Adopt(new DownloadArgs);
        args->operation->uri = words.At(0);
        const std::string target = words.At(0);
        Held<DownloadArgs> held = args;
        args->finished = [held, target] { Log("download " + target + (held.p->cancel ? " cancelled" : " saved")); };
        view->download_starting.Raise(view.p, args.p);
        args->Returned();
    } else if (verb == "permission") {
        auto args = Held<PermissionArgs>::Adopt(new PermissionArgs);
        args->uri = words.At(0);
        args->kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(std::atoi(words.At(1).c_str()));
        const std::string what = "permission " + words.At(0) + " " + words.At(1);
        Held<PermissionArgs> held = args;
        args->finished = [held, what] {
            const auto state = held.p->state;
            Log(what + " " + (state == COREWEBVIEW2_PERMISSION_STATE_DENY    ? "denied"
                              : state == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "allowed"
                                                                             : "left to the runtime's prompt"));
        };
        view->permission_requested.Raise(view.p, args.p);
        args->Returned();
    } else if (verb == "sign-in") {
        auto args = Held<SignInArgs>::Adopt(new SignInArgs);
        args->uri = words.At(0);
        const std::string what = "sign-in " + words.At(0);
        Held<SignInArgs> held = args;
        // Neither cancelled nor answered: the runtime asks the user itself.
        args->finished = [held, what] {
            const bool answered = !held.p->response->user.empty() || !held.p->response->password.empty();
            Log(what + (held.p->cancel ? " cancelled" : answered ? " answered" : " shown by the runtime itself"));
        };
        view->sign_in.Raise(view.p, args.p);
        args->Returned();
    } else if (verb == "context-menu") {
        auto args = Held<MenuArgs>::Adopt(new MenuArgs);
        for (const std::string& name : words.plain) {
            auto item = Held<MenuItem>::Adopt(new MenuItem);
            item->name = name;
            args->items->items.push_back(item);
        }
        Held<MenuArgs> held = args;
        args->finished = [held] {
            std::string shown;
            for (const auto& item : held.p->items->items) shown += " " + item->name;
            Log("context-menu shows" + shown + (held.p->handled ? " (handled by the program)" : ""));
        };
        view->context_menu.Raise(view.p, args.p);
        args->Returned();
    } else if (verb == "minimize") {
        ShowWindow(parent_window, SW_MINIMIZE);
    } else if (verb == "restore") {
        ShowWindow(parent_window, SW_RESTORE);
        Later([] { CheckBounds("restore"); }, 100);
    } else if (verb == "resize") {
        SetWindowPos(parent_window, nullptr, 0, 0, std::atoi(words.At(0).c_str()), std::atoi(words.At(1).c_str()),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Later([] { CheckBounds("resize"); }, 100);
    } else if (verb == "dpi") {
        const int dpi = std::atoi(words.At(0).c_str());
        RECT now{};
        GetWindowRect(parent_window, &now);
        RECT suggested{now.left, now.top, now.left + MulDiv(now.right - now.left, dpi, 96),
                       now.top + MulDiv(now.bottom - now.top, dpi, 96)};
        SendMessageW(parent_window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        Later([] { CheckBounds("dpi change"); }, 100);
    } else if (verb == "activate") {
        // The user comes back to the window: it gets the focus, and should hand it on to the page.
        SetFocus(nullptr);
        Log("activated");
        SendMessageW(parent_window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    } else if (verb == "drop") {
        // As the runtime does: a page that allows external drops gets the
        // files and links dropped on it (and a link it does not take opens).
        if (current_controller->allow_drop) {
            Log("page received a drop: file:///C:/users/me/secret.txt https://evil.example/dropped");
            view->Start("https://evil.example/dropped", true, false, "");
        } else {
            Log("drop refused by the web view");
        }
        // The window, which the shell makes a drop target of its own.
        const wchar_t files[] = L"C:\\users\\me\\secret.txt\0";
        HGLOBAL drop = GlobalAlloc(GHND, sizeof(DROPFILES) + sizeof files);
        auto* header = static_cast<DROPFILES*>(GlobalLock(drop));
        header->pFiles = sizeof(DROPFILES);
        header->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), files, sizeof files);
        GlobalUnlock(drop);
        PostMessageW(parent_window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    } else if (verb == "probe") {
        Probe();
    } else if (verb == "click") {
        std::string button;
        for (const std::string& word : words.plain) button += (button.empty() ? "" : " ") + word;
        if (!Press(parent_window, button)) Log("no button " + button);
        delay = 1000;
    } else if (verb == "close") {
        PostMessageW(parent_window, WM_CLOSE, 0, 0);
        delay = 1000;
    } else if (verb == "arm-beforeunload") {
        // The page now has a beforeunload handler; the user will answer it so.
        view->leave_answer = words.At(0);
    } else if (verb == "hang") {
        view->hung = true;
    } else if (verb == "interact") {
        view->activated = true;  // the user types in the page
    } else if (verb == "same-document") {
        // history.pushState or a fragment: the source changes, the document does not.
        view->source = words.At(0);
        Log("same-document " + words.At(0));
    } else if (verb == "close-while-busy") {
        // The user closes a page whose script never returns; the engine
        // reports it unresponsive while the window waits for it.
        view->hung = true;
        PostMessageW(parent_window, WM_CLOSE, 0, 0);
        Later([] { RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); }, 200);
        Later([] { RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); }, 400);
        Later([] { AnswerDialog("unresponsive while closing", "Wait", [] { return !IsWindow(parent_window); }); }, 500);
        delay = 1000;
    } else if (verb == "session-end") {
        EndSession(words);
        delay = 1000;
    } else if (verb == "request") {
        view->Resource(words.At(0), words.Has("post") ? "POST" : "GET",
                       words.named.count("from") ? words.named.at("from") : "");
    } else if (verb == "second-start") {
        waiting_steps = steps;
        StartSecondRun(words.At(0));
        return;   // the next step waits for it
    } else {
        Log("unknown step " + step);
    }
    Next(steps, delay);
}

// Starts the program again (the same copy, the same profile) with no
// scenario, its standard error into a file; the next step waits for it to
// end, at most a minute (a loaded machine starts a program slowly).

void WaitForSecondRun(HANDLE process, std::string errors, int tries) {
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        if (tries > 0) return Later([process, errors, tries] { WaitForSecondRun(process, errors, tries - 1); }, 100);
        Log("second-start still running: ended by the stand-in");
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 5000);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    std::ifstream in(errors);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Log("second-start exit=" + std::to_string(code) + " stderr=" + Escaped(text));
    Log(std::string("foreground is the first window=") + (GetForegroundWindow() == parent_window ? "1" : "0"));
    Next(waiting_steps, 300);
}

// The profile folder the program gave the environment.
std::string profile_folder;

// A first run started as administrator: its objects carry its elevated
// token's rights, and the second run's attempt to open its profile's mutex
// is refused (access denied). Made here by taking every right on the
// program's mutex from everyone; its name is the program's rule for it (the
// profile folder's name, then an FNV-1a hash of the folder).
void HoldProfileAsAdministrator() {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : profile_folder) {
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const std::string name =
        "Local\\" + profile_folder.substr(profile_folder.find_last_of('\\') + 1) + ".profile-" + hex;
    HANDLE mutex = OpenMutexW(READ_CONTROL | WRITE_DAC, FALSE, Wide(name).c_str());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    PACL denied = nullptr;
    if (!mutex ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &denied, &defaulted) ||
        SetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, denied, nullptr) !=
            ERROR_SUCCESS) {
        Log("second-start elevated: the profile's mutex " + name + " could not be closed to others");
    }
    if (descriptor) LocalFree(descriptor);
    if (mutex) CloseHandle(mutex);
}

//   second-start [hung|elevated]
// hung: this run takes no message until the second has ended (or a minute
// has passed); elevated: this run is held as one started as administrator.
void StartSecondRun(const std::string& kind) {
    if (kind == "elevated") HoldProfileAsAdministrator();
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const char* log = std::getenv("QUENLITH_STANDIN_LOG");
    const std::string errors = std::string(log ? log : "standin.log") + ".second-stderr";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(Wide(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = out;
    startup.hStdOutput = out;
    PROCESS_INFORMATION process{};
    // No scenario for it: were it to open a window, that window would stay.
    SetEnvironmentVariableW(L"QUENLITH_STANDIN_SCENARIO", nullptr);
    const BOOL started = CreateProcessW(exe, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"QUENLITH_STANDIN_SCENARIO", Wide(std::getenv("QUENLITH_STANDIN_SCENARIO") ?
                                                                   std::getenv("QUENLITH_STANDIN_SCENARIO") : "").c_str());
    CloseHandle(out);
    if (!started) {
        Log("second-start failed");
        return Next(waiting_steps, 300);
    }
    CloseHandle(process.hThread);
    if (kind == "hung") {
        WaitForSingleObject(process.hProcess, 60000);
        Log("second-start ended while this run did not answer");
    }
    WaitForSecondRun(process.hProcess, errors, 600);
}

void WebView::StartScenario() {
    if (scenario_started) return;
    scenario_started = true;
    Next(std::make_shared<std::deque<std::string>>(ReadScenario()));
}

// What the process set before it made its windows.
void LogDpiAwareness() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using GetContextFn = HANDLE(WINAPI*)();
    using AwarenessFn = int(WINAPI*)(HANDLE);
    using EqualFn = BOOL(WINAPI*)(HANDLE, HANDLE);
    auto get = reinterpret_cast<GetContextFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<AwarenessFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    auto equal = reinterpret_cast<EqualFn>(reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
    if (!get || !awareness) {
        Log("dpi-awareness unknown");
        return;
    }
    HANDLE context = get();
    const bool v2 = equal && equal(context, reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));
    Log("dpi-awareness " + std::to_string(awareness(context)) + (v2 ? " per-monitor-v2" : ""));
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR, LPWSTR* version) {
    *version = CoString("0.0.0.0 stand-in");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (!ui_thread.load()) {
        ui_thread = GetCurrentThreadId();
        LogDpiAwareness();
        WatchMessageLoops();
        WatchSessionEnd();
    }
    OnUiThread("CreateCoreWebView2EnvironmentWithOptions");
    if (handler_depth > 0 && handler_name == "ProcessFailed") {
        Log("reentered: an environment was made inside the ProcessFailed handler");
    }
    Log("environment folder=" + (browser_folder ? Narrow(browser_folder) : std::string("(installed)")) +
        " profile=" + Narrow(user_data_folder));
    profile_folder = Narrow(user_data_folder);
    if (options) {
        LPWSTR arguments = nullptr, target = nullptr;
        options->get_AdditionalBrowserArguments(&arguments);
        Log("browser-arguments " + Narrow(arguments));
        CoTaskMemFree(arguments);
        options->get_TargetCompatibleBrowserVersion(&target);
        Log("target-version " + Narrow(target));
        CoTaskMemFree(target);
        ICoreWebView2EnvironmentOptions4* options4 = nullptr;
        if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                              reinterpret_cast<void**>(&options4)))) {
            UINT32 count = 0;
            ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
            options4->GetCustomSchemeRegistrations(&count, &schemes);
            for (UINT32 i = 0; i < count; ++i) {
                LPWSTR name = nullptr;
                BOOL secure = FALSE, authority = FALSE;
                UINT32 n = 0;
                LPWSTR* origins = nullptr;
                schemes[i]->get_SchemeName(&name);
                schemes[i]->get_TreatAsSecure(&secure);
                schemes[i]->get_HasAuthorityComponent(&authority);
                schemes[i]->GetAllowedOrigins(&n, &origins);
                std::string line = "scheme " + Narrow(name) + " secure=" + (secure ? "1" : "0") +
                                   " authority=" + (authority ? "1" : "0") + " origins=";
                for (UINT32 k = 0; k < n; ++k) {
                    line += (k ? "," : "") + Narrow(origins[k]);
                    if (Narrow(name) == "ipc") scheme_origins.push_back(Narrow(origins[k]));
                    CoTaskMemFree(origins[k]);
                }
                Log(line);
                CoTaskMemFree(origins);
                CoTaskMemFree(name);
                schemes[i]->Release();
            }
            CoTaskMemFree(schemes);
            options4->Release();
        }
    }
    Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
    const bool fail = environments_to_fail > 0;
    if (fail) --environments_to_fail;
    Later([handler, fail] {
        if (fail) {
            Log("environment failed");
            InHandler("CreateCoreWebView2EnvironmentCompleted",
                      [&] { handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr); });
            return;
        }
        auto environment = Held<Environment>::Adopt(new Environment);
        InHandler("CreateCoreWebView2EnvironmentCompleted", [&] { handler->Invoke(S_OK, environment.p); });
    });
    return S_OK;
}

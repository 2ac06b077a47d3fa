// A stand-in WebView2 runtime, built as WebView2Loader.dll and put beside a
// copy of quenlith.exe: its objects record what the program asks of the web
// view and raise the events a scenario file scripts, so the adapter can be
// checked under Wine, which has no WebView2 runtime.
//   QUENLITH_STANDIN_SCENARIO  file of steps, one per line (run once the
//                              first page has loaded):
//     navigate <url> [user]            a top-level navigation the page starts
//     new-window <url>                 window.open / a _blank link
//     bridge <origin> <key|nokey> <command> <body>
//                                      a command call from a page of <origin>
//     page-load                        a new document (releases held calls)
//     crash                            the page's process ends
//     close                            the user closes the window
//   QUENLITH_STANDIN_LOG       what the program asked, one line per event
#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <string>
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

void Log(const std::string& line) {
    const char* path = std::getenv("QUENLITH_STANDIN_LOG");
    if (!path) return;
    std::ofstream(path, std::ios::app) << line << "\n";
}

std::string Escaped(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// The real runtime answers asynchronously: so does this one, from the
// program's own message loop.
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
    task();
}

void Later(std::function<void()> task, UINT delay_ms = 10) {
    const UINT_PTR id = SetTimer(nullptr, 0, delay_ms, RunTask);
    Tasks()[id] = std::move(task);
}

// Reference counting and QueryInterface for a stub with the ids it answers to.
template <class Base>
class Com : public Base {
public:
    explicit Com(std::vector<const IID*> iids) : iids_(std::move(iids)) {}
    virtual ~Com() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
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
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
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
};

// ---- event arguments -----------------------------------------------------------

struct Deferral final : Com<standin::Stub_ICoreWebView2Deferral> {
    std::function<void()> done;
    Deferral() : Com({&IID_ICoreWebView2Deferral}) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (done) std::exchange(done, nullptr)();
        return S_OK;
    }
};

struct NavigationStartingArgs final : Com<standin::Stub_ICoreWebView2NavigationStartingEventArgs> {
    std::string uri;
    BOOL user = FALSE, cancel = FALSE;
    NavigationStartingArgs() : Com({&IID_ICoreWebView2NavigationStartingEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { *out = user; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { *out = FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { *out = cancel; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { cancel = value; return S_OK; }
};

struct NewWindowArgs final : Com<standin::Stub_ICoreWebView2NewWindowRequestedEventArgs> {
    std::string uri;
    BOOL handled = FALSE;
    NewWindowArgs() : Com({&IID_ICoreWebView2NewWindowRequestedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { handled = value; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { *out = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { *out = TRUE; return S_OK; }
};

struct Headers final : Com<standin::Stub_ICoreWebView2HttpRequestHeaders> {
    std::map<std::string, std::string> values;   // names as sent
    Headers() : Com({&IID_ICoreWebView2HttpRequestHeaders}) {}
    const std::string* Find(LPCWSTR name) const {
        const std::string wanted = Narrow(name);
        for (const auto& [k, v] : values) {
            if (lstrcmpiA(k.c_str(), wanted.c_str()) == 0) return &v;
        }
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        const std::string* found = Find(name);
        if (!found) return E_INVALIDARG;
        *value = CoString(*found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        *value = Find(name) != nullptr;
        return S_OK;
    }
};

struct Request final : Com<standin::Stub_ICoreWebView2WebResourceRequest> {
    std::string uri, method = "POST", body;
    Held<Headers> headers;
    Request() : Com({&IID_ICoreWebView2WebResourceRequest}) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { *out = CoString(uri); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { *out = CoString(method); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
        headers->AddRef();
        *out = headers.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        *out = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
        return S_OK;
    }
};

struct Response final : Com<standin::Stub_ICoreWebView2WebResourceResponse> {
    int status = 0;
    std::string headers, body;
    Response() : Com({&IID_ICoreWebView2WebResourceResponse}) {}
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { *out = status; return S_OK; }
};

struct ResourceArgs final : Com<standin::Stub_ICoreWebView2WebResourceRequestedEventArgs> {
    Held<Request> request;
    Held<Response> response;
    ResourceArgs() : Com({&IID_ICoreWebView2WebResourceRequestedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        request->AddRef();
        *out = request.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        response = Held<Response>(static_cast<Response*>(value));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override;
    std::function<void()> finished;   // the program answered, or let the request go
    bool deferred = false;
};

HRESULT ResourceArgs::GetDeferral(ICoreWebView2Deferral** out) {
    auto* deferral = new Deferral;
    deferred = true;
    Held<ResourceArgs> self(this);
    deferral->done = [self] { if (self->finished) std::exchange(self.p->finished, nullptr)(); };
    *out = deferral;
    return S_OK;
}

struct ProcessFailedArgs final : Com<standin::Stub_ICoreWebView2ProcessFailedEventArgs> {
    ProcessFailedArgs() : Com({&IID_ICoreWebView2ProcessFailedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        *out = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        return S_OK;
    }
};

template <class Base, const IID& kIid>
struct EmptyArgs final : Com<Base> {
    EmptyArgs() : Com<Base>({&kIid}) {}
};
using ContentLoadingArgs =
    EmptyArgs<standin::Stub_ICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs>;
using CompletedArgs = EmptyArgs<standin::Stub_ICoreWebView2NavigationCompletedEventArgs,
                                IID_ICoreWebView2NavigationCompletedEventArgs>;

// ---- the web view -----------------------------------------------------------------

struct Settings final : Com<standin::Stub_ICoreWebView2Settings> {
    Settings() : Com({&IID_ICoreWebView2Settings}) {}
    HRESULT Put(const char* name, BOOL value) {
        Log(std::string("setting ") + name + "=" + (value ? "1" : "0"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return Put("script", v); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return Put("status-bar", v); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return Put("zoom-control", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return Put("dev-tools", v); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return Put("web-message", v); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return Put("host-objects", v); }
};

// An event's handlers, in the order they were added.
template <class Handler>
struct Handlers {
    std::vector<Held<Handler>> list;
    HRESULT Add(Handler* h, EventRegistrationToken* token) {
        list.emplace_back(h);
        if (token) token->value = static_cast<__int64>(list.size());
        return S_OK;
    }
    template <class Args>
    void Raise(ICoreWebView2* sender, Args* args) {
        for (auto& h : list) h->Invoke(sender, args);
    }
};

struct WebView final : Com<standin::Stub_ICoreWebView2> {
    std::string source = "about:blank";
    std::string invoke_key;
    std::vector<std::string> filters;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
    bool scenario_started = false;
    HWND parent = nullptr;

    WebView() : Com({&IID_ICoreWebView2}) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        *out = new Settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { *out = CoString(source); return S_OK; }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return navigation_starting.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        return content_loading.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return navigation_completed.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return new_window.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return resource_requested.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return permission_requested.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return process_failed.Add(h, t);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        Log("filter " + Narrow(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        const std::string text = Narrow(script);
        // The bridge script carries the run's invoke key; a scenario's calls use it.
        const auto at = text.find("var KEY = '");
        if (at != std::string::npos) {
            const size_t start = at + 11;
            invoke_key = text.substr(start, text.find('\'', start) - start);
        }
        Log(std::string("document-script key=") + (at != std::string::npos ? "1 " : "0 ") +
            Escaped(text.substr(0, 160)));
        Held<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
        Later([handler] { if (handler.p) handler->Invoke(S_OK, L"script"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        Log("execute " + Escaped(Narrow(script).substr(0, 160)));
        Held<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
        Later([handler] { if (handler.p) handler->Invoke(S_OK, L"null"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        Log("navigate-call " + Narrow(uri));
        const std::string target = Narrow(uri);
        Held<WebView> self(this);
        Later([self, target] {
            if (self.p->Start(target, false)) self.p->StartScenario();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        Log("reload");
        Held<WebView> self(this);
        Later([self] { self.p->Load(); });
        return S_OK;
    }

    // Asks the program, then loads the page unless it cancelled.
    bool Start(const std::string& target, bool user) {
        auto* args = new NavigationStartingArgs;
        args->uri = target;
        args->user = user;
        navigation_starting.Raise(this, args);
        const bool cancelled = args->cancel;
        args->Release();
        Log("navigation " + target + (cancelled ? " cancelled" : " allowed"));
        if (cancelled) return false;
        source = target;
        Load();
        return true;
    }

    void Load() {
        auto* loading = new ContentLoadingArgs;
        content_loading.Raise(this, loading);
        loading->Release();
        auto* completed = new CompletedArgs;
        navigation_completed.Raise(this, completed);
        completed->Release();
    }

    void Bridge(const std::string& origin, const std::string& key, const std::string& command,
                const std::string& body) {
        auto* args = new ResourceArgs;
        args->request = Held<Request>(new Request);
        args->request.p->Release();
        args->request->uri = "ipc://localhost/" + command;
        args->request->body = body;
        args->request->headers = Held<Headers>(new Headers);
        args->request->headers.p->Release();
        args->request->headers->values["Origin"] = origin;
        args->request->headers->values["Content-Type"] = "application/json";
        if (key == "key") args->request->headers->values["Quenlith-Invoke-Key"] = invoke_key;
        Held<ResourceArgs> held(args);
        args->finished = [held, command] {
            if (!held.p->response.p) {
                Log("bridge " + command + " released without an answer");
                return;
            }
            Response* r = held.p->response.p;
            Log("bridge " + command + " status=" + std::to_string(r->status) + " body=" + Escaped(r->body) +
                " headers=" + Escaped(r->headers));
        };
        resource_requested.Raise(this, args);
        // A handler that took no deferral has answered (or declined) at once.
        if (!args->deferred && args->finished) std::exchange(args->finished, nullptr)();
        args->Release();
    }

    void StartScenario();
};

struct Controller final : Com<standin::Stub_ICoreWebView2Controller> {
    Held<WebView> view;
    Controller() : Com({&IID_ICoreWebView2Controller}) {}
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        view->AddRef();
        *out = view.p;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
        Log("bounds " + std::to_string(b.right - b.left) + "x" + std::to_string(b.bottom - b.top));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override { Log(std::string("visible ") + (v ? "1" : "0")); return S_OK; }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { Log("controller-closed"); return S_OK; }
};

struct Environment final : Com<standin::Stub_ICoreWebView2Environment> {
    Environment() : Com({&IID_ICoreWebView2Environment}) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
        Later([handler, parent] {
            auto* controller = new Controller;
            controller->view = Held<WebView>(new WebView);
            controller->view.p->Release();
            controller->view->parent = parent;
            handler->Invoke(S_OK, controller);
            controller->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        auto* response = new Response;
        response->status = status;
        response->headers = Narrow(headers);
        (void)reason;
        char chunk[4096];
        ULONG n = 0;
        while (content && SUCCEEDED(content->Read(chunk, sizeof chunk, &n)) && n > 0) response->body.append(chunk, n);
        *out = response;
        return S_OK;
    }
};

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

void RunSteps(Held<WebView> view, std::shared_ptr<std::deque<std::string>> steps) {
    if (steps->empty()) return;
    const std::string step = steps->front();
    steps->pop_front();
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    if (verb == "navigate") {
        std::string target, user;
        words >> target >> user;
        view->Start(target, user == "user");
    } else if (verb == "new-window") {
        std::string target;
        words >> target;
        auto* args = new NewWindowArgs;
        args->uri = target;
        view->new_window.Raise(view.p, args);
        Log("new-window " + target + (args->handled ? " handled" : " not handled"));
        args->Release();
    } else if (verb == "bridge") {
        std::string origin, key, command, body;
        words >> origin >> key >> command;
        std::getline(words >> std::ws, body);
        view->Bridge(origin, key, command, body);
    } else if (verb == "page-load") {
        view->Load();
    } else if (verb == "crash") {
        auto* args = new ProcessFailedArgs;
        view->process_failed.Raise(view.p, args);
        args->Release();
    } else if (verb == "close") {
        PostMessageW(view->parent, WM_CLOSE, 0, 0);
    } else {
        Log("unknown step " + step);
    }
    // Answers from the program's workers arrive through its message loop.
    Later([view, steps] { RunSteps(view, steps); }, 300);
}

void WebView::StartScenario() {
    if (scenario_started) return;
    scenario_started = true;
    Held<WebView> self(this);
    Later([self] { RunSteps(self, std::make_shared<std::deque<std::string>>(ReadScenario())); }, 300);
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
    Log("environment folder=" + (browser_folder ? Narrow(browser_folder) : std::string("(installed)")) +
        " profile=" + Narrow(user_data_folder));
    if (options) {
        LPWSTR arguments = nullptr;
        options->get_AdditionalBrowserArguments(&arguments);
        Log("browser-arguments " + Narrow(arguments));
        CoTaskMemFree(arguments);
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
    Later([handler] {
        auto* environment = new Environment;
        handler->Invoke(S_OK, environment);
        environment->Release();
    });
    return S_OK;
}

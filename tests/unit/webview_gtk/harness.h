// In-process tests of the WebKitGTK web view adapter: real web views on a
// private X display (the program starts its own Xvfb and home folder, see
// harness.cpp), driven through webview/webview.h against an https server that
// runs on the same main context. The program runs inside tests/e2e/run.sh
// (run.sh --exec), whose namespaces resolve the service's and a foreign
// site's names to 127.0.0.1 and trust the certificate it made for them.
// Every wait is on a condition with a deadline.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webview/webview.h"

namespace quenlith::webview::testing {

using namespace std::chrono_literals;

// Runs the default main context until `done` holds; false when time ran out.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);

// Standard error of the whole process (the adapter's lines; the engine's
// child processes write there too). Offsets let a test look only at its own.
std::size_t StderrSize();
bool StderrHas(std::string_view text, std::size_t from);
std::string StderrSince(std::size_t from);

// The runtime's desktop notices (downloads done or failed), in order.
struct Notice {
    std::string title, body;
};
const std::vector<Notice>& Notices();

// The user's download folder, as the test home's user-dirs.dirs names it.
const std::string& DownloadFolder();
std::vector<std::string> FilesIn(const std::string& folder);   // sorted names
std::string ReadFile(const std::string& path);

// The value of `name` in the query of `address` ("" when absent).
std::string QueryValue(std::string_view address, const char* name);

// The service's domain, and a foreign site's host.
inline constexpr char kServiceDomain[] = "quenlith.io";
inline constexpr char kForeignHost[] = "evil.example";

// An https server on 127.0.0.1 (random port); https://quenlith.io:<port>/ is
// the service, https://evil.example:<port>/ a foreign site on the same server.
class Server {
public:
    struct Reply {
        int status = 200;
        std::string content_type = "text/html";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Request {
        std::string method;
        std::string url;       // as asked for: https://<Host header><path>[?query]
        std::string path, query, referer;
    };

    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void Route(const std::string& path, Reply reply);
    void Page(const std::string& path, std::string html) { Route(path, Reply{200, "text/html", std::move(html), {}}); }
    // Also answers on `socket` (bound, and now listening), at its own port.
    void Listen(GSocket* socket);

    std::string Service(std::string_view path) const;   // https://quenlith.io:<port><path>
    std::string Foreign(std::string_view path) const;   // https://evil.example:<port><path>
    unsigned port() const { return port_; }
    const std::vector<Request>& requests() const { return requests_; }
    bool Saw(std::string_view url) const;                // exactly this address was asked for
    bool SawPath(std::string_view path) const;           // on any host or port
    // Queries of the /report requests the pages made, in order.
    std::vector<std::string> Reports() const;
    bool HasReport(std::string_view query) const;

private:
    static void Handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data);

    SoupServer* server_ = nullptr;
    unsigned port_ = 0;
    std::map<std::string, Reply, std::less<>> routes_;
    std::vector<Request> requests_;
};

// What a window's handlers saw. Shared with the handlers, so a window that
// outlives its test touches nothing that has gone.
struct Seen {
    std::vector<PageLoad> loads;
    std::vector<std::string> handed;   // addresses the window handed to the desktop
    std::vector<host::BridgeRequest> calls;                         // as the bridge handler got them, body read
    bool closed = false;

    bool Loaded(std::string_view url) const;   // a Finished for it
    bool Committed(std::string_view url) const;   // a Started for it
    bool HandedOff(std::string_view url) const;
    std::size_t Count(PageLoad::Event event) const;
};

// One window of the adapter, closed (as by its close button) when the test ends.
class TestWindow {
public:
    using Bridge = std::function<host::BridgeOutcome(const host::BridgeRequest&, host::ReplyFn)>;
    struct Setup {
        std::vector<std::string> scripts;
        Bridge bridge;              // default: no bridge handler; gets each call with its body
        std::string invoke_key;
        permissions::TrustedOrigins trusted;   // default: no origin is trusted
    };

    explicit TestWindow(const std::string& url, Setup setup = {});
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    void Eval(std::string_view script) const;
    const Seen& seen() const { return *seen_; }

private:
    WindowId id_;
    std::string title_;
    std::shared_ptr<Seen> seen_;
};

}  // namespace quenlith::webview::testing

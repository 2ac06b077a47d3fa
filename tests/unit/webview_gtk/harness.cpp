/*
 * Gives the web view tests a process of their own and the tools to watch it. main runs the tests
 * inside an environment that sets up temporary folders, captured standard error, an X display and
 * the runtime, in that order, and cleans up afterwards. Tests then start a local HTTPS server and
 * open windows whose callbacks write into a shared record. The server answers on the main GLib
 * context, so a test has to turn that loop with WaitFor before it looks at what was recorded.
 * Standard error is the exception: a separate thread collects it under a lock.
 */
#include "harness.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "permissions/call_origin.h"
#include "url/url.h"

namespace quenlith::webview::testing {

namespace {

// What the process writes to fd 2, kept and passed on to the real standard error.
struct StderrCapture {
    std::mutex mutex;
    // Only ever appended to, so a size taken before a step stays a valid starting point for
    // reading what that step wrote.
    std::string text;
};

StderrCapture& Captured() {
    static auto* capture = new StderrCapture;   // the reader thread outlives every static
    return *capture;
}

// Grows for the whole run and is not emptied between tests, so a test notes the size first and
// looks for what was added.
std::vector<Notice>& NoticeList() {
    static std::vector<Notice> notices;
    return notices;
}

// Filled step by step during setup and read again by main for the cleanup. An empty root or a zero
// pid means that step was never reached and there is nothing to undo.
struct ProcessState {
    std::string root;       // the temporary folder everything lives in
    std::string downloads;
    pid_t xvfb = 0;
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

// Puts a pipe in the place of fd 2 and lets a detached thread drain it, so output written straight
// to the descriptor, also by C libraries, is caught.
bool CaptureStderr() {
    int fds[2];
    // Child processes do not inherit the pipe's own descriptors across exec. The copy that dup2
    // puts on fd 2 lacks the close-on-exec flag, so what children write to standard error is
    // captured too.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // The 3 asks for a descriptor of 3 or higher, so the saved copy cannot land on one of the
    // standard three.
    const int original = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original < 0 || dup2(fds[1], STDERR_FILENO) < 0) return false;
    close(fds[1]);
    std::thread([read_end = fds[0], original] {
        char chunk[4096];
        for (;;) {
            const ssize_t n = read(read_end, chunk, sizeof chunk);
            if (n <= 0) return;
            {
                // The lock covers only the append. A slow write to the real standard error below
                // then does not hold up a test that wants to read the text.
                std::lock_guard lock(Captured().mutex);
                Captured().text.append(chunk, static_cast<std::size_t>(n));
            }
            (void)!write(original, chunk, static_cast<std::size_t>(n));
            g_main_context_wakeup(nullptr);   // a wait may be looking for this line
        }
    }).detach();
    return true;
}

// A display of our own: Xvfb picks a free number and writes it to the pipe.
bool StartXvfb(const std::string& log) {
    int fds[2];
    // No close-on-exec flag here, unlike the standard error pipe: Xvfb must inherit the write end
    // to report its display number.
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The setting survives the exec, so Xvfb is told to stop even when the test process dies
        // without reaching its cleanup.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        // Without this, Xvfb would write to the captured standard error and mix its lines with
        // those the tests search.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
               static_cast<char*>(nullptr));
        // Reached only if the exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and closes the pipe, so the parent reads end of file and reports
        // failure.
        _exit(127);
    }
    // The parent must give up its write end, or the read loop below would wait forever when Xvfb
    // dies without writing a number.
    close(fds[1]);
    // Stored before the wait for the number, so main can stop and reap the child even if the start
    // fails.
    State().xvfb = pid;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    // If Xvfb writes "99" and a newline, the loop stops at the newline and DISPLAY becomes ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

std::string MakeFolder(const std::string& path) {
    g_mkdir_with_parents(path.c_str(), 0700);
    return path;
}

// Called by nftw for each entry. Returning 0 keeps the walk going even when one entry cannot be
// removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

// The whole program shares one runtime, display and home folder.
class Process : public ::testing::Environment {
public:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place with the name
        // it chose.
        char root[] = "/tmp/quenlith-webview-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        ProcessState& state = State();
        // Kept at once, so main removes the folder even if a later assertion ends the setup.
        state.root = root;
        // No profile, setting or bus of the machine's user is touched.
        const std::string home = MakeFolder(state.root + "/home");
        const std::string config = MakeFolder(state.root + "/config");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", MakeFolder(state.root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", MakeFolder(state.root + "/cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", MakeFolder(state.root + "/run").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("GIO_USE_VFS", "local", 1);
        setenv("GDK_BACKEND", "x11", 1);
        unsetenv("WAYLAND_DISPLAY");
        // With a proxy set, requests meant for the local test server could be sent elsewhere.
        for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                  "ALL_PROXY", "NO_PROXY"}) {
            unsetenv(proxy);
        }
        state.downloads = MakeFolder(state.root + "/downloads");
        // Must be written before the first lookup of a special folder: GLib reads this file once
        // and caches the result. The assertion on the download folder below checks that it was
        // taken up.
        std::ofstream(config + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << state.downloads << "\"\n";

        ASSERT_TRUE(CaptureStderr());
        ASSERT_TRUE(StartXvfb(state.root + "/xvfb.log")) << "Xvfb did not start";
        ASSERT_STREQ(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), state.downloads.c_str());

        RuntimeOptions options;
        options.identifier = "io.quenlith.webviewtest";
        options.product_name = "Quenlith Test";
        options.service_domain = kServiceDomain;
        options.notify = [](std::string title, std::string body) {
            NoticeList().push_back({std::move(title), std::move(body)});
        };
        auto ready = InitRuntime(options);
        ASSERT_TRUE(ready) << ready.error().message;
        // Success alone is not enough: the call can also succeed with a start state other than
        // Ready.
        ASSERT_EQ(*ready, RuntimeStart::Ready);
    }
};

}  // namespace

// Asks the condition before turning the loop, so one that already holds returns true without
// dispatching anything. Otherwise the loop turns once between checks until the condition holds or
// the limit has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the loop now and then, so the deadline is seen when nothing happens.
    const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Another thread, such as the standard error reader, may have met the condition since
            // the check above, so it is asked once more before giving up.
            met = done();
            break;
        }
        // Blocks until some source is ready. The 20 ms tick bounds that wait, so the limit is
        // overrun by about one tick unless a callback itself takes long.
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return met;
}

std::size_t StderrSize() {
    std::lock_guard lock(Captured().mutex);
    return Captured().text.size();
}

std::string StderrSince(std::size_t from) {
    std::lock_guard lock(Captured().mutex);
    // A start beyond the end gives an empty string, where substr would throw.
    return from < Captured().text.size() ? Captured().text.substr(from) : std::string();
}

// Searches everything gathered since the offset, so a line that arrived in two reads is still
// found once its second half is in.
bool StderrHas(std::string_view text, std::size_t from) { return StderrSince(from).find(text) != std::string::npos; }

const std::vector<Notice>& Notices() { return NoticeList(); }

const std::string& DownloadFolder() { return State().downloads; }

// Sorted because a directory is read in no fixed order and tests compare the whole list. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
        g_dir_close(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns the percent-decoded value, or an empty string if the name or the query is absent. For
// "/report?probe=a%20b&title=x#top" and the name "probe" it gives "a b".
std::string QueryValue(std::string_view address, const char* name) {
    const auto mark = address.find('?');
    if (mark == std::string_view::npos) return "";
    std::string query(address.substr(mark + 1));
    // Cuts off the fragment. With no '#', find returns npos and the whole query is kept.
    query = query.substr(0, query.find('#'));
    GHashTable* params = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!params) return "";
    const auto* value = static_cast<const char*>(g_hash_table_lookup(params, name));
    std::string out = value ? value : "";
    g_hash_table_unref(params);
    return out;
}

// ---- Server ----------------------------------------------------------------------------------------------------

namespace {

// The certificate run.sh made for the service's and the foreign site's names.
GTlsCertificate* Certificate() {
    // Loaded when the first server is made, then shared by the later ones and kept until the
    // process ends.
    static GTlsCertificate* certificate = [] {
        GError* error = nullptr;
        GTlsCertificate* loaded =
            g_tls_certificate_new_from_files(g_getenv("QUENLITH_E2E_CERT"), g_getenv("QUENLITH_E2E_KEY"), &error);
        if (!loaded) {
            ADD_FAILURE() << "the test certificate cannot be read: " << error->message;
            g_error_free(error);
        }
        return loaded;
    }();
    return certificate;
}

constexpr auto kHttps = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS);

}  // namespace

Server::Server() {
    server_ = soup_server_new("tls-certificate", Certificate(), nullptr);
    GError* error = nullptr;
    // Port 0 lets the system pick a free one. It is read back from the server's own addresses
    // below, and Service and Foreign build theirs from it.
    if (!soup_server_listen_local(server_, 0, static_cast<SoupServerListenOptions>(kHttps | SOUP_SERVER_LISTEN_IPV4_ONLY),
                                  &error)) {
        ADD_FAILURE() << "the test server cannot listen: " << error->message;
        g_error_free(error);
        return;
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // A null path makes this the handler for every path. It keeps a bare pointer to this object,
    // which must stay in place while the server is connected.
    soup_server_add_handler(server_, nullptr, Handle, this, nullptr);
}

Server::~Server() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

// A second call for the same path replaces the first reply. Paths are matched without their query,
// so "/report.txt" also answers "/report.txt?by=service-frame".
void Server::Route(const std::string& path, Reply reply) { routes_.insert_or_assign(path, std::move(reply)); }

// Adds a second place to listen with the same routes. The stored port does not change, so Service
// and Foreign still name the first one.
void Server::Listen(GSocket* socket) {
    GError* error = nullptr;
    if (!soup_server_listen_socket(server_, socket, kHttps, &error)) {
        ADD_FAILURE() << "the test server cannot listen on the socket: " << error->message;
        g_error_free(error);
    }
}

std::string Server::Service(std::string_view path) const {
    return "https://" + std::string(kServiceDomain) + ":" + std::to_string(port_) + std::string(path);
}

// Same server and port under another host name. Routes ignore the host, so a path registered once
// answers under both names.
std::string Server::Foreign(std::string_view path) const {
    return "https://" + std::string(kForeignHost) + ":" + std::to_string(port_) + std::string(path);
}

bool Server::Saw(std::string_view url) const {
    return std::any_of(requests_.begin(), requests_.end(), [&](const Request& r) { return r.url == url; });
}

bool Server::SawPath(std::string_view path) const {
    return std::any_of(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; });
}

std::vector<std::string> Server::Reports() const {
    std::vector<std::string> out;
    for (const Request& r : requests_) {
        if (r.path == "/report") out.push_back(r.query);
    }
    return out;
}

bool Server::HasReport(std::string_view query) const {
    const auto reports = Reports();
    return std::find(reports.begin(), reports.end(), query) != reports.end();
}

void Server::Handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto& self = *static_cast<Server*>(data);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    const char* host = soup_message_headers_get_one(in, "Host");
    const char* referer = soup_message_headers_get_one(in, "Referer");
    Request request{soup_server_message_get_method(message),
                    std::string("https://") + (host ? host : "") + path + (query ? std::string("?") + query : ""),
                    path, query ? query : "", referer ? referer : ""};
    // Recorded before any routing, so requests that end in 404 and calls to "/report" can be
    // checked as well.
    self.requests_.push_back(request);

    SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(out, "Cache-Control", "no-store");   // every visit reaches the server
    // Answered before the routes are looked at, so a route set for this path is never used. Status
    // 204 has no content, so a page that navigates here stays where it is.
    if (request.path == "/report") {
        soup_server_message_set_status(message, 204, nullptr);
        return;
    }
    auto route = self.routes_.find(request.path);
    if (route == self.routes_.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "not here", 8);
        return;
    }
    const Reply& reply = route->second;
    for (const auto& [name, value] : reply.headers) soup_message_headers_append(out, name.c_str(), value.c_str());
    soup_server_message_set_status(message, static_cast<guint>(reply.status), nullptr);
    // The body is copied because the route may be replaced while the response is still being sent.
    soup_server_message_set_response(message, reply.content_type.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
}

// ---- Windows ---------------------------------------------------------------------------------------------------

bool Seen::Loaded(std::string_view url) const {
    return std::any_of(loads.begin(), loads.end(),
                       [&](const PageLoad& l) { return l.event == PageLoad::Event::Finished && l.url == url; });
}

bool Seen::Committed(std::string_view url) const {
    // Started is what counts as committed here: a page that began but has not finished is
    // Committed and not yet Loaded.
    return std::any_of(loads.begin(), loads.end(),
                       [&](const PageLoad& l) { return l.event == PageLoad::Event::Started && l.url == url; });
}

bool Seen::HandedOff(std::string_view url) const {
    return std::any_of(handed.begin(), handed.end(), [&](const std::string& address) { return address == url; });
}

std::size_t Seen::Count(PageLoad::Event event) const {
    return static_cast<std::size_t>(
        std::count_if(loads.begin(), loads.end(), [&](const PageLoad& l) { return l.event == event; }));
}

TestWindow::TestWindow(const std::string& address, Setup setup) : seen_(std::make_shared<Seen>()) {
    // The number makes each title unique, which the destructor needs to find its own window among
    // all the open ones.
    static int windows = 0;
    title_ = "quenlith test window " + std::to_string(++windows);
    auto start = url::Parse(address);
    if (!start) {
        ADD_FAILURE() << "not an address: " << address;
        return;
    }
    context::WindowSpec spec;
    spec.label = "main";
    spec.title = title_;
    spec.width = 640;
    spec.height = 480;
    spec.url = *start;

    WindowOptions options;
    // Only the address of the local spec is stored, so spec has to stay alive through the
    // CreateWindow call below.
    options.spec = &spec;
    options.scripts = std::move(setup.scripts);
    options.service_domain = kServiceDomain;
    options.invoke_key = std::move(setup.invoke_key);
    // By default no origin is trusted: every frame gets the web process module's refusals.
    options.trusted_origins = std::move(setup.trusted);
    if (options.trusted_origins.base.empty()) options.trusted_origins.base = address;
    if (options.trusted_origins.local_host.empty()) {
        options.trusted_origins.local_host = std::string(permissions::kLocalContentHost);
    }
    // The callbacks share ownership of the record, so an event that comes after this object is
    // gone still has somewhere to write.
    options.hand_off = [seen = seen_](std::string_view sent) { seen->handed.emplace_back(sent); };
    options.on_page_load = [seen = seen_](WindowId, const PageLoad& load) { seen->loads.push_back(load); };
    if (setup.bridge) {
        options.on_bridge_request = [seen = seen_, bridge = std::move(setup.bridge)](host::BridgeRequest request,
                                                                                     host::ReplyFn reply) {
            // As the host does once the key is right: the body is wanted.
            if (request.body_pending) return host::BridgeOutcome::NeedsBody;
            // Reached only once the body is no longer pending, so a call that is first sent back
            // for its body is not counted twice.
            seen->calls.push_back(request);
            return bridge(request, std::move(reply));
        };
    }
    options.on_closed = [seen = seen_](WindowId) { seen->closed = true; };
    auto id = CreateWindow(std::move(options));
    if (!id) {
        ADD_FAILURE() << id.error().message;
        // There is no window to wait for, so the destructor must return at once instead of running
        // into its time limit.
        seen_->closed = true;
        return;
    }
    id_ = *id;
}

TestWindow::~TestWindow() {
    if (seen_->closed) return;
    // As the window's close button does: the page is asked, then the window goes.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
        GtkWindow* window = GTK_WINDOW(it->data);
        if (g_strcmp0(gtk_window_get_title(window), title_.c_str()) == 0) gtk_window_close(window);
    }
    g_list_free(toplevels);
    // Asking a window to close does not finish the job. Waiting turns the loop until the closed
    // callback has run, so the window does not linger into the next test.
    if (!WaitFor([&] { return seen_->closed; })) ADD_FAILURE() << "the window did not close";
}

// Checks only that the script could be handed over and gives no result back. Tests wait for the
// script's effect instead.
void TestWindow::Eval(std::string_view script) const {
    auto done = EvaluateScript(id_, script);
    EXPECT_TRUE(done) << done.error().message;
}

}  // namespace quenlith::webview::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!g_getenv("QUENLITH_E2E_CERT") || !g_getenv("QUENLITH_E2E_KEY")) {
        // The service is https only: its name must resolve here and its certificate be trusted.
        std::fprintf(stderr,
                     "%s: skipped: run it inside the end-to-end namespaces, which resolve quenlith.io and "
                     "evil.example to 127.0.0.1 and trust a certificate made for them:\n"
                     "  tests/e2e/run.sh --exec %s\n",
                     argv[0], argv[0]);
        // Automake and Meson read exit status 77 as a skipped test, so a run without the
        // certificate counts as neither passed nor failed.
        return 77;
    }
    ::testing::AddGlobalTestEnvironment(new quenlith::webview::testing::Process);
    const int result = RUN_ALL_TESTS();
    auto& state = quenlith::webview::testing::State();
    if (state.xvfb > 0) {
        kill(state.xvfb, SIGTERM);
        // Reaps Xvfb, so it has ended before the folder that holds its log is removed.
        waitpid(state.xvfb, nullptr, 0);
    }
    // FTW_DEPTH visits a folder's contents before the folder, which can only be removed when
    // empty. FTW_PHYS does not follow symbolic links, so nothing outside the root is deleted
    // through one.
    if (!state.root.empty()) nftw(state.root.c_str(), quenlith::webview::testing::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    // _exit does not flush stdio, so without this the last test results could be lost when output
    // goes to a pipe or file.
    std::fflush(nullptr);
    // The engine's objects are not torn down: its child processes end with ours.
    _exit(result);
}

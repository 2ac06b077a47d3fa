#include "platform/launch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <thread>

#include "private_bus.h"

namespace quenlith::platform {
namespace {

namespace fs = std::filesystem;
using quenlith::testing::PrivateBusAddress;
using quenlith::testing::RecordingServer;

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/quenlith-launch-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(Launch, HandOffSchemes) {
    struct Case { const char* url; bool hand_off; };
    const Case cases[] = {
        {"https://example.com/", true}, {"http://example.com/", true}, {"mailto:a@b.example", true},
        {"tel:+123", true},             {"HTTPS://EXAMPLE.COM/", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {"ftp://example.com/", false},  {"quenlith://x", false},
        {"https", false},               {"", false},                    {"/https:/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsHandOffScheme(c.url), c.hand_off) << c.url;
}

TEST(Launch, NamedProgramGetsTheTargetAsExactlyOneArgument) {
    TempDir dir;
    // Spaces, quotes and shell syntax stay inside the one argument.
    const fs::path target = dir.path / "a b; touch \"c\" $(x) 'd'";
    ASSERT_TRUE(LaunchWithProgram(target.string(), "touch"));
    for (int i = 0; i < 200 && !fs::exists(target); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(target));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Launch, MissingProgramFailsWithGlibsMessage) {
    auto launched = LaunchWithProgram("/tmp", "quenlith-no-such-program.exe");
    ASSERT_FALSE(launched);
    EXPECT_NE(launched.error().message.find("quenlith-no-such-program.exe"), std::string::npos);
    EXPECT_FALSE(LaunchWithProgram("/tmp", ""));
    EXPECT_FALSE(LaunchWithProgram(std::string_view("a\0b", 3), "touch"));
}

TEST(Launch, FoldersAndRevealGoToTheFileManager) {
    if (PrivateBusAddress().empty()) GTEST_SKIP() << "dbus-daemon is not available";
    RecordingServer server("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml, "()");
    ASSERT_TRUE(server.ready());
    TempDir dir;
    fs::create_directory(dir.path / "sub dir");
    std::ofstream(dir.path / "a.txt") << "a";
    std::ofstream(dir.path / "b.txt") << "b";
    const std::string base = "file://" + dir.path.string();

    ASSERT_TRUE(LaunchDefault((dir.path / "sub dir").string()));
    ASSERT_TRUE(RevealItems(dir.path.string(), {(dir.path / "a.txt").string(), (dir.path / "b.txt").string()}));
    auto calls = server.WaitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "ShowFolders");
    EXPECT_EQ(calls[0].parameters, "(['" + base + "/sub%20dir'], '')");
    EXPECT_EQ(calls[1].method, "ShowItems");
    EXPECT_EQ(calls[1].parameters, "(['" + base + "/a.txt', '" + base + "/b.txt'], '')");
}

// The desktop's default handlers for a test scheme, text files and folders,
// made to record what they are given. Set up once per process, before
// anything asks GIO for applications (GIO reads its folders once).
struct RecordingHandlers {
    TempDir dir;
    fs::path log = dir.path / "log";

    RecordingHandlers() {
        const fs::path recorder = dir.path / "record";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        fs::create_directories(dir.path / "data/applications");
        fs::create_directories(dir.path / "config");
        std::ofstream(dir.path / "data/applications/quenlith-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/quenlith-test;text/plain;inode/directory;\n";
        std::ofstream(dir.path / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/quenlith-test=quenlith-recorder.desktop\n"
               "text/plain=quenlith-recorder.desktop\ninode/directory=quenlith-recorder.desktop\n";
        setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir.path / "none").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (dir.path / "none").c_str(), 1);
    }

    // Waits until `line` was recorded; launches are asynchronous.
    bool Saw(const std::string& line) {
        std::string text;
        for (int i = 0; i < 300; ++i) {
            std::ifstream in(log);
            text.assign(std::istreambuf_iterator<char>(in), {});
            if (text.find(line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "recorded:\n" << text;
        return false;
    }
};

RecordingHandlers& Handlers() {
    static RecordingHandlers handlers;
    return handlers;
}

TEST(Launch, DefaultHandlerGetsUrlsAsGivenAndPathsAsFiles) {
    RecordingHandlers& h = Handlers();
    std::ofstream(h.dir.path / "note one.txt") << "text";

    ASSERT_TRUE(LaunchDefault("quenlith-test://host/a%20b?c=d#e"));
    ASSERT_TRUE(LaunchDefault((h.dir.path / "note one.txt").string()));
    auto unknown = LaunchDefault("quenlith-unhandled:x");
    ASSERT_FALSE(unknown);
    EXPECT_FALSE(unknown.error().message.empty());

    EXPECT_TRUE(h.Saw("quenlith-test://host/a%20b?c=d#e"));
    // GIO hands a local file:// URI to a %u handler as the plain path.
    EXPECT_TRUE(h.Saw(h.dir.path.string() + "/note one.txt"));
}

TEST(Launch, WithoutFileManagerFoldersOpenWithTheirDefaultHandler) {
    if (PrivateBusAddress().empty()) GTEST_SKIP() << "dbus-daemon is not available";
    RecordingHandlers& h = Handlers();
    fs::create_directory(h.dir.path / "shown");
    fs::create_directory(h.dir.path / "revealed");
    std::ofstream(h.dir.path / "revealed/item") << "x";

    ASSERT_TRUE(LaunchDefault((h.dir.path / "shown").string()));
    ASSERT_TRUE(RevealItems((h.dir.path / "revealed").string(), {(h.dir.path / "revealed/item").string()}));
    EXPECT_TRUE(h.Saw((h.dir.path / "shown").string()));
    EXPECT_TRUE(h.Saw((h.dir.path / "revealed").string()));
}

}  // namespace
}  // namespace quenlith::platform

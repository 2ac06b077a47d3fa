#include "platform/launch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

TEST(Launch, RevealWithoutFileManagerFails) {
    if (PrivateBusAddress().empty()) GTEST_SKIP() << "dbus-daemon is not available";
    EXPECT_FALSE(RevealItems("/tmp", {"/tmp/x"}));
}

}  // namespace
}  // namespace quenlith::platform

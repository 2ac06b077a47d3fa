// The Win32 opener pieces that can run without a desktop to show things on:
// the folder test, absolute paths, the reveal checks, item-list failures and
// a named-program launch.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/launch.h"
#include "platform/win32/shell_launch.h"
#include "platform/win32/wide.h"

namespace quenlith::platform {
namespace {

struct TempFolder : ::testing::Test {
    std::wstring root;
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"quenlith-launch-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(root.c_str(), nullptr);
        CreateDirectoryW((root + L"\\sub").c_str(), nullptr);
        for (const wchar_t* name : {L"\\a.txt", L"\\b.txt", L"\\sub\\c.txt"}) {
            HANDLE h = CreateFileW((root + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(h);
        }
    }
    void TearDown() override {
        for (const wchar_t* name : {L"\\a.txt", L"\\b.txt", L"\\sub\\c.txt"}) DeleteFileW((root + name).c_str());
        RemoveDirectoryW((root + L"\\sub").c_str());
        RemoveDirectoryW(root.c_str());
    }
    std::string U8(const std::wstring& w) const { return win32::Narrow(w); }
};

TEST_F(TempFolder, FolderTest) {
    EXPECT_TRUE(win32::IsFolder(root));
    EXPECT_TRUE(win32::IsFolder(root + L"\\sub\\"));
    EXPECT_FALSE(win32::IsFolder(root + L"\\a.txt"));
    EXPECT_FALSE(win32::IsFolder(root + L"\\missing"));
    EXPECT_FALSE(win32::IsFolder(L"https://quenlith.io/app"));
}

TEST_F(TempFolder, FullPathNameResolvesAgainstTheCurrentFolder) {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(root.c_str());
    auto full = win32::FullPathName(u"sub\\..\\a.txt");
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(win32::Wide(*full), root + L"\\a.txt");
}

TEST_F(TempFolder, RevealChecksGroupByFolder) {
    auto groups = win32::PrepareRevealPaths(
        {U8(root + L"\\a.txt"), "\\\\?\\" + U8(root + L"\\sub\\c.txt"), U8(root + L"\\sub\\..\\b.txt")});
    ASSERT_TRUE(groups) << groups.error().message;
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_EQ(win32::Wide((*groups)[0].folder), root);
    ASSERT_EQ((*groups)[0].items.size(), 2u);
    EXPECT_EQ(win32::Wide((*groups)[0].items[1]), root + L"\\b.txt");
    EXPECT_EQ(win32::Wide((*groups)[1].folder), root + L"\\sub");

    auto missing = win32::PrepareRevealPaths({U8(root + L"\\a.txt"), U8(root + L"\\nope.txt")});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "path doesn't exist");
    auto empty = win32::PrepareRevealPaths({""});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "cannot make an empty path absolute");
}

TEST_F(TempFolder, RevealFailsForAFolderWithoutItemList) {
    const std::string folder = U8(root + L"\\no-such-folder");
    auto shown = RevealItems(folder, {folder + "\\x.txt"});
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "Failed to convert path '" + folder + "' to ITEMIDLIST");
}

TEST_F(TempFolder, NamedProgramGetsTheTargetAsItsArgument) {
    // This test program, started again with one argument that lists its tests
    // (quoted like any target) and writes nothing.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto launched = LaunchWithProgram("--gtest_list_tests", win32::Narrow(self));
    EXPECT_TRUE(launched) << launched.error().message;
}

TEST(HandOffScheme, Schemes) {
    EXPECT_TRUE(IsHandOffScheme("HTTPS://x"));
    EXPECT_TRUE(IsHandOffScheme("mailto:a@b"));
    EXPECT_TRUE(IsHandOffScheme("tel:1"));
    EXPECT_FALSE(IsHandOffScheme("file:///C:/x"));
    EXPECT_FALSE(IsHandOffScheme("no scheme"));
}

}  // namespace
}  // namespace quenlith::platform

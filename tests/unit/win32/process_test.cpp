// The Win32 process services: error texts, random bytes, the context thread
// and the executable's folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/context_thread.h"
#include "platform/executable_path.h"
#include "platform/random.h"
#include "platform/win32/os_error.h"

namespace quenlith::platform {
namespace {

TEST(OsError, SystemMessageThenCode) {
    for (DWORD code : {2u, 5u, 87u}) {
        const std::string text = win32::OsErrorText(code);
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_GT(text.size(), suffix.size()) << text;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
        const char last = text[text.size() - suffix.size() - 1];
        EXPECT_TRUE(last != '\r' && last != '\n' && last != ' ') << "line break left in: " << text;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(win32::LastOsErrorText(), win32::OsErrorText(ERROR_ACCESS_DENIED));
}

TEST(Random, InvokeKeyBytesDiffer) {
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        auto key = RandomBytes(16);
        ASSERT_TRUE(key) << key.error().message;
        ASSERT_EQ(key->size(), 16u);
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 8u);
}

TEST(ContextThread, RunsOnItsOwnThreadWithAnEightMebibyteReservation) {
    const DWORD caller = GetCurrentThreadId();
    DWORD worker = caller;
    ULONG_PTR low = 0, high = 0;
    auto done = RunOnThreadWithStack(kContextThreadStack, [&] {
        worker = GetCurrentThreadId();
        GetCurrentThreadStackLimits(&low, &high);
    });
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_NE(worker, caller);
    EXPECT_EQ(high - low, 8u * 1024 * 1024);
}

TEST(ContextThread, FailureReportsTheSystemErrorAndRunsNothing) {
    std::atomic<bool> ran{false};
    auto done = RunOnThreadWithStack(std::size_t{1} << 62, [&] { ran = true; });
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().message.find(" (os error "), std::string::npos) << done.error().message;
    EXPECT_FALSE(ran);
}

TEST(ExecutablePath, FolderOfTheRunningProgram) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring expected(self);
    expected.resize(expected.find_last_of(L'\\'));
    auto folder = ExecutableFolder();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, std::string(expected.begin(), expected.end()));  // ASCII build folder
}

}  // namespace
}  // namespace quenlith::platform

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/main_loop.h"

namespace quenlith::platform {
namespace {

void DrainMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// One test: the end of the loop is for good.
TEST(MainLoop, WorkersPostToTheMainThreadAndNothingRunsOnceTheLoopHasEnded) {
    ASSERT_TRUE(BindMainLoop().has_value());
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::thread::id ran_on;
    std::thread worker([&] {
        PostToMainLoop([&] {
            ran_on = std::this_thread::get_id();
            ++ran;
        });
    });
    worker.join();
    EXPECT_EQ(ran.load(), 0) << "the task ran on the worker";
    DrainMessages();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(ran_on, main);

    PostToMainLoop([&] { ++ran; });   // queued before the end: dropped
    MarkMainLoopEnded();
    std::thread late([&] { PostToMainLoop([&] { ++ran; }); });
    late.join();
    DrainMessages();
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace quenlith::platform

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <thread>

#include "platform/main_loop.h"

namespace quenlith::platform {
namespace {

void DrainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// One test: the end of the loop is for good.
TEST(MainLoop, WorkersPostToTheMainThreadAndNothingRunsOnceTheLoopHasEnded) {
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::thread::id ran_on;
    // Nobody owns the main context here, as after the loop has returned.
    std::thread worker([&] {
        PostToMainLoop([&] {
            ran_on = std::this_thread::get_id();
            ++ran;
        });
    });
    worker.join();
    EXPECT_EQ(ran.load(), 0) << "the task ran on the worker";
    DrainMainContext();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(ran_on, main);

    PostToMainLoop([&] { ++ran; });   // queued before the end: dropped
    MarkMainLoopEnded();
    std::thread late([&] { PostToMainLoop([&] { ++ran; }); });
    late.join();
    DrainMainContext();
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace quenlith::platform

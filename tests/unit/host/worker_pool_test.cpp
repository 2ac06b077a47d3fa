/*
 * Checks a worker pool from outside, by counting the process's threads and the tasks that ran.
 * Tasks are posted from several threads at once, and leaving the pool's scope must finish them and
 * end its threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "host/worker_pool.h"

namespace quenlith::host {
namespace {

std::size_t ThreadsOfThisProcess() {
    std::size_t count = 0;
    // Linux lists one entry here per live thread.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

TEST(WorkerPool, StartsThreadsOnlyForWorkAndFinishesAllOfItBeforeItGoes) {
    const std::size_t before = ThreadsOfThisProcess();
    std::atomic<int> done{0};
    {
        WorkerPool pool(3);
        EXPECT_EQ(ThreadsOfThisProcess(), before);   // idle until the first task
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p) {
            posters.emplace_back([&] {
                for (int i = 0; i < 250; ++i) pool.Post([&] { ++done; });
            });
        }
        // Joined first, so the posting threads are not counted below.
        for (auto& t : posters) t.join();
        EXPECT_LE(ThreadsOfThisProcess(), before + 3);
    }
    // Four posters with 250 tasks each.
    EXPECT_EQ(done.load(), 1000);
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

}  // namespace
}  // namespace quenlith::host

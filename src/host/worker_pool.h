// The async runtime: a small fixed pool of worker threads on which service
// commands and background jobs (toasts) run. Tasks must not touch GTK/WebKit;
// answers go back to the main loop through the bridge's reply callback.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quenlith::host {

// Threads are started when work arrives and no thread is idle, up to the
// limit: a run that never calls a command starts none (start-up pays nothing).
class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads);
    ~WorkerPool();  // finishes queued tasks, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> task);

private:
    void Loop();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::size_t idle_ = 0;
    std::size_t max_threads_;
    std::vector<std::thread> threads_;
};

}  // namespace quenlith::host

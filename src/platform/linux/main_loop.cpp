#include "platform/main_loop.h"

#include <glib.h>

#include <atomic>

namespace quenlith::platform {

namespace {

std::atomic<bool> g_ended{false};

}  // namespace

Result<void> BindMainLoop() { return Ok(); }

void PostToMainLoop(std::function<void()> task) {
    if (g_ended.load(std::memory_order_acquire)) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            if (!g_ended.load(std::memory_order_acquire)) (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void MarkMainLoopEnded() { g_ended.store(true, std::memory_order_release); }

}  // namespace quenlith::platform

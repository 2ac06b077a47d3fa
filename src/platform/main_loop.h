// Work handed from worker threads back to the main loop, the web view's event
// loop: the default GLib main context on Linux, the message loop on Windows.
#pragma once

#include <functional>

#include "base/result.h"

namespace quenlith::platform {

// Called once on the main thread before its loop runs (Windows makes the
// message-only window that tasks are posted to).
Result<void> BindMainLoop();

// Queues `task` to run on the main loop's thread, never on the caller's (on
// Linux not g_main_context_invoke, which runs it at once on a thread that finds
// the context unowned, as every thread does once the loop has returned). Tasks
// posted after MarkMainLoopEnded, or still queued then, never run: whatever
// they would touch may be gone, and the process is about to end.
void PostToMainLoop(std::function<void()> task);

// Called on the main thread when its loop has returned for good.
void MarkMainLoopEnded();

}  // namespace quenlith::platform

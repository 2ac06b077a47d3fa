// Work handed from worker threads back to the main loop (the default GLib
// main context, run by the web view's event loop).
#pragma once

#include <functional>

namespace quenlith::platform {

// Queues `task` to run on the main loop's thread, never on the caller's: not
// g_main_context_invoke, which runs it at once on a thread that finds the
// context unowned (as every thread does once the loop has returned). Tasks
// posted after MarkMainLoopEnded, or still queued then, never run: whatever
// they would touch may be gone, and the process is about to end.
void PostToMainLoop(std::function<void()> task);

// Called on the main thread when its loop has returned for good.
void MarkMainLoopEnded();

}  // namespace quenlith::platform

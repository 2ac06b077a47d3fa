#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "context/shell_context.h"

namespace quenlith {

// The global page API handed to the context: the shell's core module, then
// the notification and opener services' own modules.
std::span<const std::string_view> PageApiScripts();

// Runs `build` on a thread of its own with the context's stack and waits for
// it. A thread that cannot be made, a failure and an exception thrown while
// building all come back as the line start-up ends with (exit code 101).
Result<context::ShellContext> BuildContextOnItsThread(const std::function<Result<context::ShellContext>()>& build);

// The program: assembles the application, builds the context on its own
// thread, runs the event loop. Ends the process: 0 after the last window
// closed, 101 after a fatal start-up failure.
[[noreturn]] void RunShell();

}  // namespace quenlith

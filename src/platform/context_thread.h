// A thread with a chosen stack size, joined by the caller. std::thread cannot
// set the stack size, and the application context is built on 8 MiB.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace quenlith::platform {

inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

// Runs `work` on a new thread with `stack_size` bytes of stack and waits for
// it. Fails with the operating system's description when the thread cannot be
// created; `work` has then not run.
Result<void> RunOnThreadWithStack(std::size_t stack_size, const std::function<void()>& work);

}  // namespace quenlith::platform

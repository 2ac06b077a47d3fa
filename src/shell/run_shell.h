#pragma once

#include <span>
#include <string_view>

namespace quenlith {

// The global page API handed to the context: the shell's core module, then
// the notification and opener services' own modules.
std::span<const std::string_view> PageApiScripts();

// The program: assembles the application, builds the context on its own
// thread, runs the event loop. Ends the process: 0 after the last window
// closed, 101 after a fatal start-up failure.
[[noreturn]] void RunShell();

}  // namespace quenlith

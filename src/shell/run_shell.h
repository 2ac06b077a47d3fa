#pragma once

namespace quenlith {

// The program: assembles the application, builds the context on its own
// thread, runs the event loop. Ends the process: 0 after the last window
// closed, 101 after a fatal start-up failure.
[[noreturn]] void RunShell();

}  // namespace quenlith

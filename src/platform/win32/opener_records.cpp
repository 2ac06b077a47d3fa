// The opener's portable launch records (services/opener/win_*.cpp) compiled
// into the Win32 layer as well: this library sits below the opener library,
// so it cannot link against it. The objects are identical, so a program that
// links both gets each definition once from whichever archive comes first.
#include "services/opener/win_command_line.cpp"
#include "services/opener/win_paths.cpp"
#include "services/opener/win_shell_execute.cpp"
#include "services/opener/win_text.cpp"

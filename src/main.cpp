#include "shell/run_shell.h"

int main() {
    // Arguments and environment are deliberately not read: every setting is compiled in.
    quenlith::RunShell();
}

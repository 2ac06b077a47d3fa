// Carries the executable's resources and image flags for the image check
// while quenlith.exe itself cannot be linked for Windows.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

// The opener's portable record services/opener/win_text.cpp, compiled into the
// Win32 layer too: this library sits below the opener library and cannot link
// against it. One file per record keeps each object identical to its twin in
// the opener library, so a program that links both loads each definition once.
#include "services/opener/win_text.cpp"

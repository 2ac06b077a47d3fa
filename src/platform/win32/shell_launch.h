// Win32 pieces of the opener beyond platform/launch.h: the ShellExecuteExW
// call for a prepared record, the folder test, GetFullPathNameW and the
// checks that run before reveal_item_in_dir's shell calls.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/windows/win_paths.h"
#include "platform/windows/win_shell_execute.h"

namespace quenlith::platform::win32 {

// ShellExecuteExW with `fields`; every other SHELLEXECUTEINFOW field zero.
// Success only when the call returns exactly 1; otherwise the text of
// GetLastError().
Result<void> ShellExecute(const windows::ShellExecuteFields& fields);

// A folder: the attributes can be read, the directory bit is set, and it is
// not a reparse point whose tag is a name surrogate (a symbolic link or
// junction to a folder opens like a file).
bool IsFolder(const std::wstring& path);

// GetFullPathNameW.
Result<std::u16string> FullPathName(const std::u16string& path);

bool PathExists(const std::u16string& path);

// reveal_item_in_dir before the shell calls: simplified, absolute, existing
// paths grouped by parent folder.
Result<std::vector<windows::FolderItems>> PrepareRevealPaths(const std::vector<std::string>& paths);

}  // namespace quenlith::platform::win32

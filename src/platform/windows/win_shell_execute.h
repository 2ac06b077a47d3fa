// What the opener hands to ShellExecuteExW, as a plain record: the Win32
// layer copies it field by field into a SHELLEXECUTEINFOW, and every other
// field of that structure stays zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenlith::platform::windows {

struct ShellExecuteFields {
    std::uint32_t cb_size = 112;  // sizeof(SHELLEXECUTEINFOW) on x86-64
    std::uint32_t mask = 0;       // no flags: Windows may show its own error UI
    std::optional<std::u16string> verb;
    std::u16string file;
    std::optional<std::u16string> parameters;
    std::optional<std::u16string> directory;
    std::int32_t show = 1;        // SW_SHOWNORMAL
    std::optional<std::u16string> class_name;  // ignored by Windows: mask has no SEE_MASK_CLASSNAME
};

// This program name means "no program": the target opens with its default handler.
inline constexpr std::string_view kInAppBrowser = "inAppBrowser";

// The target with its default handler, or (for a named program other than
// "inAppBrowser") the program with the target as its one quoted argument.
ShellExecuteFields LaunchFields(std::string_view target, const std::optional<std::string>& program);

// The fallback for a folder that could not be shown with
// SHOpenFolderAndSelectItems: verb "explore", class "folder".
ShellExecuteFields FolderFallbackFields(std::string_view folder);

// ShellExecuteExW succeeded only when it returned exactly 1.
inline bool ShellExecuteSucceeded(int returned) { return returned == 1; }

}  // namespace quenlith::platform::windows

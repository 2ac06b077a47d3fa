// The identity a toast is shown under.
#pragma once

#include <string>
#include <string_view>

namespace quenlith::notification {

// Windows PowerShell's application identity, which development builds borrow
// because they are not registered with Windows.
inline constexpr std::string_view kDevelopmentToastIdentity =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// The identifier, unless the executable's folder text ends with
// "\target\debug" or "\target\release" (case-sensitive, backslashes only).
std::string ChooseToastIdentity(std::string_view executable_folder, std::string_view identifier);

}  // namespace quenlith::notification

// One run of the program per profile: two runs writing one profile lose
// what the user writes (site storage, sign-ins). A second start asks the
// first to show its window and ends.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quenlith::policy {

// What a second start says as it ends (exit code 0), on every platform.
inline constexpr std::string_view kAlreadyRunningLine = "quenlith: already running; its window was brought to the front";
// What a second start says when the run that holds the profile did not say,
// within kAnswerWithin, that it showed its window (stopped, hung, or still
// starting): it ends with exit code 101.
inline constexpr std::string_view kNotAnsweringLine =
    "quenlith: a run on this profile is not answering; close it and start again";
inline constexpr std::chrono::seconds kAnswerWithin{5};

// The name of the system object that one run holds for the profile folder
// `profile_folder` while it lives: the program's identifier and a hash of the
// folder. Windows folder names do not tell case apart, so neither does this
// (ASCII letters; the folder comes from the system, not from a page).
std::string ProfileClaimName(std::string_view identifier, std::string_view profile_folder);

}  // namespace quenlith::policy

#include <gtest/gtest.h>

#include "policy/one_run.h"

namespace quenlith::policy {
namespace {

// One name per profile folder as Windows sees folders: letter case and
// slashes do not make another folder; another folder or program does.
TEST(ProfileClaimName, OneNamePerFolder) {
    const std::string name = ProfileClaimName("io.quenlith.desktop", "C:\\Users\\Ann\\AppData\\Local\\io.quenlith.desktop");
    EXPECT_EQ(name.rfind("io.quenlith.desktop.profile-", 0), 0u) << name;
    EXPECT_EQ(name, ProfileClaimName("io.quenlith.desktop", "c:/users/ann/appdata/local/IO.QUENLITH.DESKTOP"));
    EXPECT_NE(name, ProfileClaimName("io.quenlith.desktop", "C:\\Users\\Bob\\AppData\\Local\\io.quenlith.desktop"));
    EXPECT_NE(name, ProfileClaimName("io.other.app", "C:\\Users\\Ann\\AppData\\Local\\io.quenlith.desktop"));
    // A backslash would name a namespace of its own.
    EXPECT_EQ(ProfileClaimName("a\\b", "x").find('\\'), std::string::npos);
}

}  // namespace
}  // namespace quenlith::policy

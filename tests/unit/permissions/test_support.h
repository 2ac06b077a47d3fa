// Shared helpers for the permission tests: URLs parsed from literals and the
// origin rules of this build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "build_constants.h"
#include "permissions/call_origin.h"
#include "permissions/grant_entry.h"
#include "url/url.h"

namespace quenlith::permissions::testing {

inline url::Url U(std::string_view text) {
    auto parsed = url::Parse(text);
    if (!parsed) {
        ADD_FAILURE() << "test URL does not parse: " << text << ": " << parsed.error().message;
        return *url::Parse("https://invalid.test/");
    }
    return *parsed;
}

inline std::string Domain() { return std::string(build::kServiceDomain); }
inline std::string Frontend() { return std::string(build::kFrontendHost); }

// The rules the window shell uses in this build: the front-end location as
// base and one registered custom protocol, "assets".
inline OriginRules BuildRules() {
    return OriginRules{U(build::kFrontendUrl), std::string(kLocalContentHost), {"assets"}};
}

// Allow-list entries for the given window and web view label patterns.
inline std::vector<url::Glob> Globs(std::vector<std::string_view> texts) {
    std::vector<url::Glob> out;
    for (std::string_view text : texts) {
        auto glob = url::Glob::Compile(text);
        EXPECT_TRUE(glob) << text;
        if (glob) out.push_back(std::move(*glob));
    }
    return out;
}

inline GrantEntry Remote(std::string_view pattern, std::vector<std::string_view> windows,
                         std::vector<std::string_view> webviews) {
    auto built = BuildRemoteOriginPattern(pattern);
    EXPECT_TRUE(built) << pattern;
    return GrantEntry{built ? std::optional(*built) : std::nullopt, Globs(windows), Globs(webviews), std::nullopt};
}

inline GrantEntry Local(std::vector<std::string_view> windows, std::vector<std::string_view> webviews) {
    return GrantEntry{std::nullopt, Globs(windows), Globs(webviews), std::nullopt};
}

}  // namespace quenlith::permissions::testing

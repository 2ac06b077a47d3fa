// Shared helpers for the permission tests: URLs parsed from literals and the
// origin rules of this build.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "build_constants.h"
#include "permissions/call_origin.h"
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
    return OriginRules{U(build::kFrontendUrl), std::string(kLocalContentHost),
                       [](std::string_view name) { return name == "assets"; }};
}

}  // namespace quenlith::permissions::testing

#pragma once

#include <string>
#include <string_view>

#include "url/semver.h"

namespace quenlith::context {

struct PackageIdentity {
    std::string name;
    url::SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

}  // namespace quenlith::context

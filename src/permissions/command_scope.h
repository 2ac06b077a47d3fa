// Values that narrow what a granted command may do (for the opener, the URLs
// it may open). A command reads the scopes of the entries that admitted it.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace quenlith::permissions {

struct CommandScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

}  // namespace quenlith::permissions

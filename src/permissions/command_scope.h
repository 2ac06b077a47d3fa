// Values that narrow what a granted command may do (for the opener, the URLs
// it may open). A command reads the scopes of the entries that admitted it.
#pragma once

#include <vector>

#include "base/json/json_value.h"

namespace quenlith::permissions {

struct CommandScope {
    std::vector<JsonValue> allow;
    std::vector<JsonValue> deny;
};

}  // namespace quenlith::permissions

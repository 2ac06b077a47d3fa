// Scope values as the text of one JSON array, for comparing and printing.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/json_value.h"

namespace quenlith::permissions::testing {

inline std::string ScopeText(const std::vector<JsonValue>& values) {
    nlohmann::json array = nlohmann::json::array();
    for (const JsonValue& value : values) array.push_back(*value);
    return array.dump();
}

}  // namespace quenlith::permissions::testing

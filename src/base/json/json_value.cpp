#include "base/json/json_value.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace quenlith {

namespace {

// Default-made values (an absent argument object, an unset option) share one null.
const std::shared_ptr<const nlohmann::json>& SharedNull() {
    static const auto null = std::make_shared<const nlohmann::json>();
    return null;
}

}  // namespace

JsonValue::JsonValue() : value_(SharedNull()) {}

JsonValue::JsonValue(nlohmann::json value) : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

}  // namespace quenlith

// One JSON value carried by a record (command arguments, scope values,
// replies) without the JSON library's full header: records name the value,
// and only the files that read or build JSON include <nlohmann/json.hpp>.
// The value is immutable and shared between copies, so handing it from the
// allow-list to a call, or from the bridge to a worker, copies no JSON.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace quenlith {

class JsonValue {
public:
    JsonValue();                      // null
    JsonValue(nlohmann::json value);  // implicit, so a json converts where a JsonValue is expected

    const nlohmann::json& operator*() const { return *value_; }
    const nlohmann::json* operator->() const { return value_.get(); }

private:
    std::shared_ptr<const nlohmann::json> value_;  // never empty
};

}  // namespace quenlith

// The `options` argument of the notify command. Every key is optional and
// unknown keys are ignored; a key of the wrong JSON type rejects the call.
// Only title, body and sound reach the desktop; the rest is checked and kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json/json_value.h"
#include "base/result.h"

namespace quenlith::notification {

struct NotificationOptions {
    std::optional<std::int32_t> id;
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<JsonValue> schedule;        // {"at"|"interval"|"every": {...}}
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    std::optional<bool> group_summary;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<JsonValue> attachments;       // objects
    JsonValue extra;                          // an object; decoding sets {} when absent
    std::optional<bool> ongoing;
    std::optional<bool> auto_cancel;
    std::optional<bool> silent;
};

// Fails with the decoding error's text, e.g. "invalid type: null, expected a boolean".
Result<NotificationOptions> DecodeNotificationOptions(const nlohmann::json& value);

}  // namespace quenlith::notification

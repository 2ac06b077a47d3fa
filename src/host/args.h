// Typed reading of a command's JSON arguments. Services get the bridge's
// invalid-arguments texts from here, so every command words a bad call alike:
//   invalid args `url` for command `open_url`: command open_url missing required key url
//   invalid args `options` for command `notify`: invalid type: null, expected a boolean
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace quenlith::host {

// How a decoding error names the value it met: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string DescribeJsonValue(const nlohmann::json& value);

// "invalid type: <value>, expected <expected>"
std::string InvalidTypeText(const nlohmann::json& value, std::string_view expected);

// Value decoders. Their errors are decoding errors without command context.
Result<std::string> DecodeString(const nlohmann::json& value);
Result<bool> DecodeBool(const nlohmann::json& value);
Result<std::int32_t> DecodeI32(const nlohmann::json& value);
Result<std::vector<std::string>> DecodeStringList(const nlohmann::json& value);
// null means absent.
Result<std::optional<std::string>> DecodeOptionalString(const nlohmann::json& value);

// "invalid args `<key>` for command `<command>`: <detail>"
std::string InvalidArgsText(std::string_view command, std::string_view key, std::string_view detail);

// "command <command> missing required key <key>"
std::string MissingKeyText(std::string_view command, std::string_view key);

// Argument readers: the error already carries the invalid-arguments text.
// `args` that is not an object counts as having no keys.
Result<const nlohmann::json*> RequiredArg(const nlohmann::json& args, std::string_view command,
                                          std::string_view key);
Result<std::string> RequiredStringArg(const nlohmann::json& args, std::string_view command,
                                      std::string_view key);
// Absent or null: std::nullopt.
Result<std::optional<std::string>> OptionalStringArg(const nlohmann::json& args, std::string_view command,
                                                     std::string_view key);
Result<std::vector<std::string>> RequiredStringListArg(const nlohmann::json& args, std::string_view command,
                                                       std::string_view key);

}  // namespace quenlith::host

#include "host/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace quenlith::host {

using nlohmann::json;

namespace {

// A string as a decoding error quotes it: in double quotes, with quotes,
// backslashes and control characters escaped.
std::string QuoteForError(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char buf[16];
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // C1 control characters are escaped as well.
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
            out += buf;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// Shortest text that reads back as the same double, always with a decimal
// point or an exponent ("1.0", "1.5", "1e300").
std::string FormatFloat(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "?";
    std::string text(buf, end);
    if (auto e = text.find("e+"); e != std::string::npos) text.erase(e + 1, 1);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string DescribeJsonValue(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + FormatFloat(value.get<double>()) + "`";
        case json::value_t::string: return "string " + QuoteForError(value.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        case json::value_t::discarded: break;
    }
    return "unknown value";
}

std::string InvalidTypeText(const json& value, std::string_view expected) {
    std::string text = "invalid type: " + DescribeJsonValue(value) + ", expected ";
    text += expected;
    return text;
}

Result<std::string> DecodeString(const json& value) {
    if (!value.is_string()) return Fail(InvalidTypeText(value, "a string"));
    return value.get<std::string>();
}

Result<bool> DecodeBool(const json& value) {
    if (!value.is_boolean()) return Fail(InvalidTypeText(value, "a boolean"));
    return value.get<bool>();
}

Result<std::int32_t> DecodeI32(const json& value) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(kMax)) {
            return Fail("invalid value: " + DescribeJsonValue(value) + ", expected i32");
        }
        return static_cast<std::int32_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < kMin || v > kMax) return Fail("invalid value: " + DescribeJsonValue(value) + ", expected i32");
        return static_cast<std::int32_t>(v);
    }
    return Fail(InvalidTypeText(value, "i32"));
}

Result<std::vector<std::string>> DecodeStringList(const json& value) {
    if (!value.is_array()) return Fail(InvalidTypeText(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto text = DecodeString(item);
        if (!text) return Fail(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

Result<std::optional<std::string>> DecodeOptionalString(const json& value) {
    if (value.is_null()) return std::optional<std::string>();
    auto text = DecodeString(value);
    if (!text) return Fail(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::string InvalidArgsText(std::string_view command, std::string_view key, std::string_view detail) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += detail;
    return text;
}

std::string MissingKeyText(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text += command;
    text += " missing required key ";
    text += key;
    return text;
}

namespace {

const json* Find(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

template <class T>
Result<T> WithContext(Result<T> decoded, std::string_view command, std::string_view key) {
    if (!decoded) return Fail(InvalidArgsText(command, key, decoded.error().message));
    return decoded;
}

}  // namespace

Result<const json*> RequiredArg(const json& args, std::string_view command, std::string_view key) {
    // Only an absent key is missing; a null value is a value of the wrong type.
    const json* value = Find(args, key);
    if (value == nullptr) {
        return Fail(InvalidArgsText(command, key, MissingKeyText(command, key)));
    }
    return value;
}

Result<std::string> RequiredStringArg(const json& args, std::string_view command, std::string_view key) {
    auto value = RequiredArg(args, command, key);
    if (!value) return Fail(value.error());
    return WithContext(DecodeString(**value), command, key);
}

Result<std::optional<std::string>> OptionalStringArg(const json& args, std::string_view command,
                                                     std::string_view key) {
    const json* value = Find(args, key);
    if (value == nullptr) return std::optional<std::string>();
    return WithContext(DecodeOptionalString(*value), command, key);
}

Result<std::vector<std::string>> RequiredStringListArg(const json& args, std::string_view command,
                                                       std::string_view key) {
    auto value = RequiredArg(args, command, key);
    if (!value) return Fail(value.error());
    return WithContext(DecodeStringList(**value), command, key);
}

}  // namespace quenlith::host

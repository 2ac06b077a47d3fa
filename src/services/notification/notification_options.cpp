/*
 * Turns the page's JSON options into a NotificationOptions, or fails with the text of the first
 * error met. DecodeNotificationOptions walks the keys that the object has and looks each one up in
 * a table, whose readers check the value's type and write one field. A key that is absent runs no
 * reader, so its field keeps the value it started with. Schedule, attachments and extra are
 * checked in outline only and kept as JSON.
 */
#include "services/notification/notification_options.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "host/args.h"

namespace quenlith::notification {

using nlohmann::json;

namespace {

// Checks the outer shape only: a single key that names the kind, with an object as its body.
// {"at": {}} passes, {"at": 5} fails on the body, and {"at": {}, "every": {}} fails on the size.
// What the body holds is not looked at.
Result<void> CheckSchedule(const json& value) {
    if (!value.is_object()) return Fail(host::InvalidTypeText(value, "enum Schedule"));
    if (value.size() != 1) return Fail("invalid value: map, expected map with a single key");
    // The size check above has to come first: an empty object has no first entry to read.
    const auto first = value.begin();
    const std::string& kind = first.key();
    const json& body = first.value();
    if (kind != "at" && kind != "interval" && kind != "every") {
        return Fail("unknown variant `" + kind + "`, expected one of `at`, `interval`, `every`");
    }
    if (!body.is_object()) return Fail(host::InvalidTypeText(body, "struct variant Schedule::" + kind));
    return Ok();
}

Result<void> CheckObject(const json& value, std::string_view expected) {
    if (!value.is_object()) return Fail(host::InvalidTypeText(value, expected));
    return Ok();
}

}  // namespace

Result<NotificationOptions> DecodeNotificationOptions(const json& value) {
    if (!value.is_object()) return Fail(host::InvalidTypeText(value, "struct NotificationOptions"));
    NotificationOptions out;
    // Set before the rows run, so `extra` is an object even without the key, and a given one
    // simply replaces it.
    out.extra = json::object();

    // One row per key: how to read it into `out`. Strings and schedule take
    // null as absent; every other key rejects null.
    using Reader = Result<void> (*)(const json&, NotificationOptions&);
    // The readers capture nothing, so each lambda converts to a plain function pointer and the
    // table can be constexpr.
    struct Row { std::string_view key; Reader read; };
// A macro, because each row needs a lambda of its own that names the field. The decoded value is
// itself optional, so a null is stored as an unset field, not as an error.
#define QUENLITH_STRING_KEY(field)                                                 \
    [](const json& v, NotificationOptions& o) -> Result<void> {                    \
        auto s = host::DecodeOptionalString(v);                                   \
        if (!s) return Fail(s.error());                                   \
        o.field = std::move(*s);                                                  \
        return Ok();                                                              \
    }
#define QUENLITH_BOOL_KEY(field)                                                   \
    [](const json& v, NotificationOptions& o) -> Result<void> {                    \
        auto b = host::DecodeBool(v);                                             \
        if (!b) return Fail(b.error());                                   \
        o.field = *b;                                                             \
        return Ok();                                                              \
    }
    static constexpr Row kRows[] = {
        {"id", [](const json& v, NotificationOptions& o) -> Result<void> {
             auto n = host::DecodeI32(v);
             if (!n) return Fail(n.error());
             o.id = *n;
             return Ok();
         }},
        {"channelId", QUENLITH_STRING_KEY(channel_id)},
        {"title", QUENLITH_STRING_KEY(title)},
        {"body", QUENLITH_STRING_KEY(body)},
        {"schedule", [](const json& v, NotificationOptions& o) -> Result<void> {
             // Null has to be let through before CheckSchedule, which would reject it as not being
             // an object.
             if (v.is_null()) return Ok();
             if (auto ok = CheckSchedule(v); !ok) return ok;
             o.schedule = v;
             return Ok();
         }},
        {"largeBody", QUENLITH_STRING_KEY(large_body)},
        {"summary", QUENLITH_STRING_KEY(summary)},
        {"actionTypeId", QUENLITH_STRING_KEY(action_type_id)},
        {"group", QUENLITH_STRING_KEY(group)},
        {"groupSummary", QUENLITH_BOOL_KEY(group_summary)},
        {"sound", QUENLITH_STRING_KEY(sound)},
        {"inboxLines", [](const json& v, NotificationOptions& o) -> Result<void> {
             auto lines = host::DecodeStringList(v);
             if (!lines) return Fail(lines.error());
             o.inbox_lines = std::move(*lines);
             return Ok();
         }},
        {"icon", QUENLITH_STRING_KEY(icon)},
        {"largeIcon", QUENLITH_STRING_KEY(large_icon)},
        {"iconColor", QUENLITH_STRING_KEY(icon_color)},
        {"attachments", [](const json& v, NotificationOptions& o) -> Result<void> {
             if (!v.is_array()) return Fail(host::InvalidTypeText(v, "a sequence"));
             // One item that is not an object rejects the whole call: [{}, 3] fails on the 3.
             for (const auto& item : v) {
                 if (auto ok = CheckObject(item, "struct Attachment"); !ok) return ok;
             }
             o.attachments.assign(v.begin(), v.end());
             return Ok();
         }},
        {"extra", [](const json& v, NotificationOptions& o) -> Result<void> {
             if (auto ok = CheckObject(v, "a map"); !ok) return ok;
             o.extra = v;
             return Ok();
         }},
        {"ongoing", QUENLITH_BOOL_KEY(ongoing)},
        {"autoCancel", QUENLITH_BOOL_KEY(auto_cancel)},
        {"silent", QUENLITH_BOOL_KEY(silent)},
    };
#undef QUENLITH_STRING_KEY
#undef QUENLITH_BOOL_KEY

    // Keys are read in the object's own (sorted) order, so the first bad key
    // in that order names the error.
    for (const auto& [key, item] : value.items()) {
        for (const auto& row : kRows) {
            if (row.key != key) continue;
            // {"title": 5, "silent": null} fails on `silent`, which sorts before `title`.
            // Returning here drops `out`, so the caller never gets a half-filled result.
            if (auto ok = row.read(item, out); !ok) return Fail(ok.error());
            break;
        }
    }
    return out;
}

}  // namespace quenlith::notification

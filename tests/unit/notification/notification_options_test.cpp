/*
 * Pins down how the JSON options of a notification are decoded: which keys are read, where null is
 * accepted, and the exact error text for a wrong value. Decoding gives either a filled structure
 * with optional fields or an error whose message reaches the page as part of a rejected call.
 * Strings and the schedule treat null as absent, while booleans, the id, lists and the extra map
 * refuse it.
 */
#include "services/notification/notification_options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quenlith::notification {
namespace {

using nlohmann::json;

// Gives every known key a valid value in one document, so a key decoded with the wrong type fails
// the whole call. The unknown key holds a nested null, which must not matter.
TEST(NotificationOptions, ReadsEveryKeyAndIgnoresUnknownOnes) {
    auto options = DecodeNotificationOptions(json::parse(R"({
        "id": -5, "channelId": "c", "title": "T", "body": "B", "schedule": {"every": {"interval": "day"}},
        "largeBody": "lb", "summary": "s", "actionTypeId": "a", "group": "g", "groupSummary": true,
        "sound": "Mail", "inboxLines": ["1", "2"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
        "attachments": [{"id": "x", "url": "asset:///a.png"}], "extra": {"k": [1, null]},
        "ongoing": false, "autoCancel": true, "silent": true, "unknown": {"anything": null}
    })"));
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->id, -5);
    EXPECT_EQ(options->title, "T");
    EXPECT_EQ(options->body, "B");
    EXPECT_EQ(options->sound, "Mail");
    EXPECT_EQ(options->inbox_lines, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(options->attachments.size(), 1u);
    // The extra map is kept as it came, including a null inside a list.
    EXPECT_EQ(*options->extra, json::parse(R"({"k": [1, null]})"));
    EXPECT_EQ(options->silent, true);
    EXPECT_EQ(options->auto_cancel, true);
}

// Null and a missing key give the same empty field for these keys.
TEST(NotificationOptions, StringsAndScheduleTakeNullAsAbsent) {
    auto options = DecodeNotificationOptions(json::parse(
        R"({"title": null, "body": null, "sound": null, "icon": null, "schedule": null, "channelId": null})"));
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->title, std::nullopt);
    EXPECT_EQ(options->sound, std::nullopt);
    EXPECT_FALSE(options->schedule.has_value());
    // No key is required, so an empty object decodes.
    EXPECT_TRUE(DecodeNotificationOptions(json::object()));
}

// Messages are compared in full. They name the kind found and the kind expected, with the value
// itself for strings and numbers. A whole number outside the range is an "invalid value", as
// 2147483648 is for the id, whereas 1.5 is an "invalid type". A schedule must be an object with
// exactly one of the three known keys.
TEST(NotificationOptions, WrongTypesGiveTheDecodingError) {
    struct Case { const char* options; const char* error; };
    const Case cases[] = {
        {R"({"silent": null})", "invalid type: null, expected a boolean"},
        {R"({"ongoing": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"groupSummary": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"body": ["x"]})", "invalid type: sequence, expected a string"},
        {R"({"id": null})", "invalid type: null, expected i32"},
        {R"({"id": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"id": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"id": 1.5})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"inboxLines": "x"})", "invalid type: string \"x\", expected a sequence"},
        {R"({"inboxLines": ["a", 2]})", "invalid type: integer `2`, expected a string"},
        {R"({"inboxLines": null})", "invalid type: null, expected a sequence"},
        {R"({"extra": null})", "invalid type: null, expected a map"},
        {R"({"attachments": [1]})", "invalid type: integer `1`, expected struct Attachment"},
        {R"({"schedule": "at"})", "invalid type: string \"at\", expected enum Schedule"},
        {R"({"schedule": {"soon": {}}})", "unknown variant `soon`, expected one of `at`, `interval`, `every`"},
        {R"({"schedule": {"at": {}, "every": {}}})", "invalid value: map, expected map with a single key"},
        {R"("x")", "invalid type: string \"x\", expected struct NotificationOptions"},
        {R"(null)", "invalid type: null, expected struct NotificationOptions"},
    };
    for (const auto& c : cases) {
        auto options = DecodeNotificationOptions(json::parse(c.options));
        // Must stop here when decoding succeeds, because there is then no error to read below.
        ASSERT_FALSE(options) << c.options;
        EXPECT_EQ(options.error().message, c.error) << c.options;
    }
}

// The largest and smallest 32-bit values are accepted; the cases above refuse the values one step
// beyond them.
TEST(NotificationOptions, IdWithinTheSignedRange) {
    EXPECT_EQ(DecodeNotificationOptions(json{{"id", 2147483647}})->id, 2147483647);
    // The expected value is written as a subtraction because 2147483648 does not fit an int, so
    // the plain negative literal would have a wider type.
    EXPECT_EQ(DecodeNotificationOptions(json{{"id", -2147483648LL}})->id, -2147483647 - 1);
}

}  // namespace
}  // namespace quenlith::notification

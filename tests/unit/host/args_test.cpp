/*
 * Checks how a command's JSON arguments become C++ values, and the exact error text when they
 * cannot. The tests go from the inside out: first the phrase that describes a value, then the
 * decoders that put it after "invalid type" or "invalid value", then the readers that look up a
 * key and put the argument and command names in front. A change of wording in the inner phrase
 * therefore shows in the later tests too.
 */
#include "host/args.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quenlith::host {
namespace {

using nlohmann::json;

// A whole float keeps its fraction, so 1.0 reads `1.0` and cannot be taken for the integer 1.
// Lists and objects are named by kind alone, without their contents.
TEST(ArgsDescribe, NamesValuesLikeTheDecoder) {
    struct Case { json value; const char* text; };
    const Case cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {false, "boolean `false`"},
        {5, "integer `5`"},
        {-7, "integer `-7`"},
        {json::parse("18446744073709551615"), "integer `18446744073709551615`"},
        {1.5, "floating point `1.5`"},
        {1.0, "floating point `1.0`"},
        {1e300, "floating point `1e300`"},
        {"x", "string \"x\""},
        {"a\"b\\c\nd\x01", "string \"a\\\"b\\\\c\\nd\\u{1}\""},
        {json::array({1}), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeJsonValue(c.value), c.text) << c.value.dump();
}

TEST(ArgsDecode, ScalarTypes) {
    EXPECT_EQ(DecodeBool(nullptr).error().message, "invalid type: null, expected a boolean");
    EXPECT_EQ(DecodeBool("true").error().message, "invalid type: string \"true\", expected a boolean");
    EXPECT_TRUE(*DecodeBool(true));
    EXPECT_EQ(DecodeString(3).error().message, "invalid type: integer `3`, expected a string");
    // The result has two layers: the outer says whether decoding worked, the inner whether there
    // was a string. Null succeeds with nullopt, while false is an error.
    EXPECT_EQ(*DecodeOptionalString(nullptr), std::nullopt);
    EXPECT_EQ(*DecodeOptionalString("s"), "s");
    EXPECT_EQ(DecodeOptionalString(false).error().message, "invalid type: boolean `false`, expected a string");
}

TEST(ArgsDecode, I32Range) {
    struct Case { json value; std::optional<std::int32_t> ok; const char* error; };
    // The lowest value is written as a subtraction because 2147483648 does not fit an int. One
    // step past either end is an "invalid value", but 1.0 is an "invalid type": a float is refused
    // even when it is whole.
    const Case cases[] = {
        {2147483647, 2147483647, ""},
        {-2147483648LL, -2147483647 - 1, ""},
        {0, 0, ""},
        {2147483648LL, std::nullopt, "invalid value: integer `2147483648`, expected i32"},
        {-2147483649LL, std::nullopt, "invalid value: integer `-2147483649`, expected i32"},
        {json::parse("18446744073709551615"), std::nullopt,
         "invalid value: integer `18446744073709551615`, expected i32"},
        {1.0, std::nullopt, "invalid type: floating point `1.0`, expected i32"},
        {"x", std::nullopt, "invalid type: string \"x\", expected i32"},
        {nullptr, std::nullopt, "invalid type: null, expected i32"},
    };
    for (const auto& c : cases) {
        auto got = DecodeI32(c.value);
        if (c.ok) {
            ASSERT_TRUE(got) << c.value.dump();
            EXPECT_EQ(*got, *c.ok);
        } else {
            ASSERT_FALSE(got) << c.value.dump();
            EXPECT_EQ(got.error().message, c.error);
        }
    }
}

TEST(ArgsRead, InvalidArgsTexts) {
    // Pairs that start with a string make the outer list an object; the inner {"/a", 2} holds no
    // pairs and stays an array, whose second item is the one refused below.
    const json args = {{"url", "https://a.example/"}, {"with", 3}, {"paths", {"/a", 2}}, {"nul", nullptr}};
    EXPECT_EQ(*RequiredStringArg(args, "open_url", "url"), "https://a.example/");
    EXPECT_EQ(RequiredStringArg(json::object(), "open_url", "url").error().message,
              "invalid args `url` for command `open_url`: command open_url missing required key url");
    // Arguments that are not an object have no keys.
    EXPECT_EQ(RequiredStringArg(json::array(), "open_url", "url").error().message,
              "invalid args `url` for command `open_url`: command open_url missing required key url");
    EXPECT_EQ(RequiredStringArg(args, "open_path", "nul").error().message,
              "invalid args `nul` for command `open_path`: invalid type: null, expected a string");
    EXPECT_EQ(OptionalStringArg(args, "open_url", "with").error().message,
              "invalid args `with` for command `open_url`: invalid type: integer `3`, expected a string");
    // For an optional argument a missing key and a null give the same nullopt; the required reader
    // refuses both.
    EXPECT_EQ(*OptionalStringArg(args, "open_url", "absent"), std::nullopt);
    EXPECT_EQ(*OptionalStringArg(args, "open_url", "nul"), std::nullopt);
    EXPECT_EQ(RequiredStringListArg(args, "reveal_item_in_dir", "paths").error().message,
              "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `2`, expected a string");
    EXPECT_EQ(RequiredStringListArg(args, "reveal_item_in_dir", "url").error().message,
              "invalid args `url` for command `reveal_item_in_dir`: invalid type: string \"https://a.example/\", "
              "expected a sequence");
}

}  // namespace
}  // namespace quenlith::host

/*
 * Pins down the JSON module's contract by example. Writing sorts object keys by unsigned byte
 * order at every level, writes non-finite numbers as null and replaces invalid UTF-8 instead of
 * throwing. Parsing accepts exactly one value with surrounding white space, refuses nesting past
 * kMaxJsonDepth and, in the strict form, refuses repeats of listed top-level keys. The field
 * helpers give nullptr or nullopt when a key is missing or has another type. Each test builds
 * values with Json, passes them through to_compact, to_pretty, parse_json, parse_strict_json or a
 * field helper, and compares the result with exact text or values.
 */
#include "net/json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace tolvenar {
namespace {

TEST(JsonWriting, ObjectKeysComeOutInAscendingByteOrder) {
  struct Case {
    std::vector<std::string> insert_order;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"b", "a", "c"}, R"({"a":1,"b":0,"c":2})"},
      // Upper case before lower case, digits before letters, "10" before "9", multi-byte
      // UTF-8 after ASCII (bytes compared unsigned).
      {{"z", "\xc3\xa9", "a", "B", "_", "9", "10"},
       "{\"10\":6,\"9\":5,\"B\":3,\"_\":4,\"a\":2,\"z\":0,\"\xc3\xa9\":1}"},
      {{"gameId", "game", "gameMode", "gameData"},
       R"({"game":1,"gameData":3,"gameId":0,"gameMode":2})"},
  };
  for (const auto& c : cases) {
    Json object = Json::object();
    // Each value is its insertion index, so the expected text shows that insertion order is
    // dropped: "b" goes in first with 0 but comes out second.
    for (std::size_t i = 0; i < c.insert_order.size(); ++i) object[c.insert_order[i]] = i;
    EXPECT_EQ(to_compact(object), c.expected);
  }
  // Sorting applies inside nested objects too, not only at the top level.
  Json nested = {{"outer", {{"y", 1}, {"x", {{"b", 2}, {"a", 1}}}}}};
  EXPECT_EQ(to_compact(nested), R"({"outer":{"x":{"a":1,"b":2},"y":1}})");
}

TEST(JsonWriting, CompactAndPrettyForms) {
  const Json value = {{"name", "Ahri"},  {"items", {1, 2}}, {"empty", Json::object()},
                      {"none", nullptr}, {"rate", 0.5},     {"ok", true}};
  EXPECT_EQ(to_compact(value),
            R"({"empty":{},"items":[1,2],"name":"Ahri","none":null,"ok":true,"rate":0.5})");
  EXPECT_EQ(to_pretty(value),
            "{\n"
            "  \"empty\": {},\n"
            "  \"items\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"name\": \"Ahri\",\n"
            "  \"none\": null,\n"
            "  \"ok\": true,\n"
            "  \"rate\": 0.5\n"
            "}");
  // A quote, a backslash and a newline in a string are each written as a two-character escape.
  EXPECT_EQ(to_compact(Json("a\"b\\c\n")), R"("a\"b\\c\n")");
  // Empty containers stay on one line in the pretty form, as "empty": {} does above.
  EXPECT_EQ(to_pretty(Json::array()), "[]");
}

TEST(JsonWriting, NonFiniteNumbersAreNull) {
  const double cases[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double x : cases) {
    EXPECT_EQ(to_compact(Json(x)), "null");
    // Inside an object the member keeps its key with a null value rather than being dropped.
    EXPECT_EQ(to_compact(Json{{"p", x}, {"q", 1}}), R"({"p":null,"q":1})");
    EXPECT_EQ(to_pretty(Json::array({x})), "[\n  null\n]");
  }
}

TEST(JsonWriting, InvalidUtf8IsReplacedNotThrown) {
  struct Case {
    std::string text;
    std::string expected;  // the compact JSON string
  };
  // These three bytes are what each invalid sequence in the cases below is replaced with.
  const std::string fffd = "\xef\xbf\xbd";
  const std::vector<Case> cases = {
      {"ok \xc3\xa9", "\"ok \xc3\xa9\""},  // valid UTF-8 passes unescaped
      {"a\xff"
       "b",
       "\"a" + fffd + "b\""},
      {"cut \xc3", "\"cut " + fffd + "\""},
      {"\xed\xa0\x80", "\"" + fffd + "\""},  // a UTF-16 surrogate is not UTF-8
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_NO_THROW(out = to_compact(Json(c.text))) << c.text;
    // Every output is valid JSON again, and simple cases match exactly.
    EXPECT_TRUE(parse_json(out).has_value()) << out;
    // The encoded-surrogate case gets no exact match, so the number of replacements it produces is
    // left open; only validity and the absence of 0xff are checked.
    if (c.text != "\xed\xa0\x80") {
      EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(out.find('\xff'), std::string::npos);
  }
  // Keys are repaired the same way as values.
  Json keyed = {{std::string("k\xfe"), std::string("v\x80")}};
  std::string pretty;
  ASSERT_NO_THROW(pretty = to_pretty(keyed));
  EXPECT_EQ(pretty, "{\n  \"k" + fffd + "\": \"v" + fffd + "\"\n}");
}

TEST(JsonParsing, ExactlyOneValueWithSurroundingWhiteSpace) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"1", true},
      {" \t\r\n{\"a\":[1,2]}\n ", true},
      {"\"ChampSelect\"", true},
      {"null", true},
      {"[]", true},
      {"-0.5e3", true},
      {"", false},
      {"   ", false},
      {"{} {}", false},
      {"1 2", false},
      {"{\"a\":1},", false},
      {"{\"a\":}", false},
      {"[1,]", false},
      {"nul", false},
      {"NaN", false},
      {"01", false},
      {"{'a':1}", false},
      {"/* note */ 1", false},
      {"\"a\xff\"", false},
      {"<html>Bad gateway</html>", false},
      {std::string("1\0", 2), false},
      {std::string("{}\0{\"a\":", 7), false},
  };
  for (const auto& c : cases) {
    std::optional<Json> parsed;
    // Bad input is reported as nullopt, never as an exception.
    ASSERT_NO_THROW(parsed = parse_json(c.text)) << c.text;
    EXPECT_EQ(parsed.has_value(), c.valid) << "text: " << c.text;
  }
  EXPECT_EQ(parse_json(" \"InProgress\" "), Json("InProgress"));
  // Parsed objects compare equal whatever order their keys came in.
  EXPECT_EQ(parse_json(R"({"b":1,"a":[true,null]})"), Json({{"a", {true, nullptr}}, {"b", 1}}));
}

// Copying and writing a value recurse once per level, so a document nested deep enough
// would overflow the stack of whichever loop copies it: such a document is no answer.
TEST(JsonParsing, NestingDeeperThanTheLimitIsRefused) {
  // Builds levels openers, a 1, then levels closers; for example levels 2 with "[" gives "[[1]]".
  auto nested = [](const std::string& open, const std::string& close, std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  // With no keys to watch, parse_strict_json differs from parse_json only by its strict checks, so
  // these calls test depth alone.
  const std::array<std::string_view, 0> no_keys{};
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
    SCOPED_TRACE(open);
    const std::string at_limit = nested(open, close, kMaxJsonDepth);
    const std::optional<Json> parsed = parse_json(at_limit);
    ASSERT_TRUE(parsed.has_value());
    // Copying the value at the depth limit must work as well as parsing it.
    const Json copy = *parsed;
    // The compact writer adds no spaces, so the round trip reproduces the input text byte for
    // byte.
    EXPECT_EQ(to_compact(copy), at_limit);
    EXPECT_TRUE(parse_strict_json(at_limit, no_keys).has_value());

    EXPECT_FALSE(parse_json(nested(open, close, kMaxJsonDepth + 1)).has_value());
    EXPECT_FALSE(parse_strict_json(nested(open, close, kMaxJsonDepth + 1), no_keys).has_value());
    // Input far past the limit must also come back as nullopt, not end the test.
    EXPECT_FALSE(parse_json(nested(open, close, 100'000)).has_value());
  }
  // Deep, but only as a sibling of a shallow value: still refused.
  EXPECT_FALSE(parse_json("[1," + nested("[", "]", kMaxJsonDepth) + "]").has_value());
  // Depth counts along one path: the outer array plus kMaxJsonDepth - 1 nested arrays makes
  // kMaxJsonDepth levels and passes, while the line above has kMaxJsonDepth + 1 levels on one
  // path.
  EXPECT_TRUE(parse_json("[" + nested("[", "]", kMaxJsonDepth - 1) + ",2]").has_value());
}

TEST(JsonParsing, StrictDocumentsRefuseRepeatedKnownKeysAndAMark) {
  // Only these two keys may not repeat in the top-level object.
  const std::array<std::string_view, 2> keys = {"a", "b"};
  struct Case {
    std::string text;
    bool accepted;
  };
  // The last three cases add bytes before or after one object: a three-byte mark in front, a NUL
  // after it, or a second value.
  const std::vector<Case> cases = {
      {R"({"a":1,"b":2,"c":3,"c":4})", true},  // other keys may repeat
      {R"({"x":{"a":1,"a":2}})", true},        // only the top-level object counts
      {R"([{"a":1,"a":2}])", true},           {R"({"a":1,"b":2,"a":1})", false},
      {R"({"b":null,"b":null})", false},      {"\xEF\xBB\xBF{}", false},
      {std::string("{}\0", 3), false},        {R"({"a":1} {})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_strict_json(c.text, keys).has_value(), c.accepted) << c.text;
  }
}

TEST(JsonFields, MissingOrMistypedIsAbsent) {
  const Json doc = *parse_json(R"({
    "int": 42, "neg": -7, "max": 9223372036854775807, "over": 9223372036854775808,
    "frac": 1.5, "whole_float": 2.0, "exp": 1e2, "str": "x", "empty": "",
    "yes": true, "nil": null, "arr": [1], "obj": {"int": 1}
  })");

  struct IntCase {
    const char* key;
    std::optional<std::int64_t> expected;
  };
  // int_field depends on how the number was written, not only its value: 2.0 and 1e2 are absent,
  // and "over" is one past the int64 maximum, so it is absent while "max" fits exactly.
  for (const auto& c : std::vector<IntCase>{{"int", 42},
                                            {"neg", -7},
                                            {"max", std::numeric_limits<std::int64_t>::max()},
                                            {"over", std::nullopt},
                                            {"frac", std::nullopt},
                                            {"whole_float", std::nullopt},
                                            {"exp", std::nullopt},
                                            {"str", std::nullopt},
                                            {"yes", std::nullopt},
                                            {"nil", std::nullopt},
                                            {"missing", std::nullopt}}) {
    EXPECT_EQ(int_field(doc, c.key), c.expected) << c.key;
  }

  struct NumberCase {
    const char* key;
    std::optional<double> expected;
  };
  // number_field takes integers and floats alike, so 42 gives 42.0 and 1e2 gives 100.0.
  for (const auto& c : std::vector<NumberCase>{{"int", 42.0},
                                               {"neg", -7.0},
                                               {"frac", 1.5},
                                               {"exp", 100.0},
                                               {"str", std::nullopt},
                                               {"yes", std::nullopt},
                                               {"nil", std::nullopt},
                                               {"missing", std::nullopt}}) {
    EXPECT_EQ(number_field(doc, c.key), c.expected) << c.key;
  }

  EXPECT_EQ(string_field(doc, "str"), "x");
  // An empty string is present and is kept apart from a missing key.
  EXPECT_EQ(string_field(doc, "empty"), "");
  EXPECT_EQ(string_field(doc, "int"), std::nullopt);
  EXPECT_EQ(string_field(doc, "nil"), std::nullopt);
  EXPECT_EQ(bool_field(doc, "yes"), true);
  EXPECT_EQ(bool_field(doc, "int"), std::nullopt);
  EXPECT_EQ(bool_field(doc, "str"), std::nullopt);

  ASSERT_NE(field(doc, "obj"), nullptr);
  EXPECT_EQ(int_field(*field(doc, "obj"), "int"), 1);
  // A member whose value is null still yields a pointer, so callers can tell null from absent.
  EXPECT_NE(field(doc, "nil"), nullptr);  // present, even though null
  EXPECT_EQ(field(doc, "missing"), nullptr);

  // A value that is not an object has no fields.
  for (const Json& other : {Json::array({1}), Json("int"), Json(nullptr), Json(3)}) {
    // An array, a string whose text equals a key, null and a number all have no fields.
    EXPECT_EQ(field(other, "int"), nullptr);
    EXPECT_EQ(int_field(other, "int"), std::nullopt);
    EXPECT_EQ(string_field(other, "0"), std::nullopt);
  }
}

}  // namespace
}  // namespace tolvenar

#include "base/strict_json.h"

#include <gtest/gtest.h>

namespace orvane::json {
namespace {

TEST(StrictJson, RefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"plain", R"({"a":1,"b":2})", true},
      {"same key in sibling objects", R"({"x":{"a":1},"y":{"a":2}})", true},
      {"top-level duplicate", R"({"a":1,"a":2})", false},
      {"nested duplicate", R"({"x":{"a":1,"a":1}})", false},
      {"duplicate inside array", R"([{"k":1},{"k":2,"k":3}])", false},
      {"broken text", R"({"a":)", false},
      {"comments are not JSON", "{\"a\":1 /* c */}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_strict(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << (got ? "" : got.error());
  }
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate key \"a\"");
}

TEST(StrictJson, KeepsMemberOrder) {
  auto v = parse_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"z":1,"a":2,"m":3})");
}

TEST(StrictJson, IntegersRefuseFractionsAndOutOfRange) {
  EXPECT_EQ(*as_u32(Json::parse("7")), 7u);
  EXPECT_FALSE(as_u32(Json::parse("7.0")));
  EXPECT_FALSE(as_u32(Json::parse("7.5")));
  EXPECT_FALSE(as_u32(Json::parse("1e3")));
  EXPECT_FALSE(as_u32(Json::parse("-1")));
  EXPECT_FALSE(as_u32(Json::parse("4294967296")));
  EXPECT_EQ(*as_u32(Json::parse("4294967295")), 4294967295u);
  EXPECT_FALSE(as_u32(Json::parse("\"7\"")));
  EXPECT_EQ(*as_i64(Json::parse("-5")), -5);
  EXPECT_FALSE(as_i64(Json::parse("9223372036854775808")));
  EXPECT_DOUBLE_EQ(*as_f64(Json::parse("7")), 7.0);
  EXPECT_FALSE(as_string(Json::parse("1")));
  EXPECT_FALSE(as_bool(Json::parse("1")));
}

}  // namespace
}  // namespace orvane::json

/*
 * Checks the strict JSON reader, which turns duplicate keys, excessive nesting, bad numbers and
 * invalid UTF-8 into error texts instead of exceptions. Most tests hand a text to parse_strict and
 * look at whether it holds a value and what the error says. Others cover reading from a file, the
 * order of members and the typed accessors, which refuse a value of the wrong kind or range.
 */
#include "base/strict_json.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "test_support/nested_json.h"
#include "test_support/temp_dir.h"

namespace orvane::json {
namespace {

TEST(StrictJson, RefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  // Keys clash within one object only, so siblings may both have an "a". The largest double is
  // about 1.8e308, so 1e999 cannot be represented.
  const Case cases[] = {
      {"plain", R"({"a":1,"b":2})", true},
      {"same key in sibling objects", R"({"x":{"a":1},"y":{"a":2}})", true},
      {"top-level duplicate", R"({"a":1,"a":2})", false},
      {"nested duplicate", R"({"x":{"a":1,"a":1}})", false},
      {"duplicate inside array", R"([{"k":1},{"k":2,"k":3}])", false},
      {"broken text", R"({"a":)", false},
      {"comments are not JSON", "{\"a\":1 /* c */}", false},
      // Out of a double's range: thrown as another kind of exception than
      // syntax errors, and it escaped the reader.
      {"number too large", R"({"w":1e999})", false},
      {"number too small", "[-1e999]", false},
      {"invalid UTF-8 in a string", "[\"\xff\"]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_strict(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << (got ? "" : got.error());
  }
  // The repeated key says where it stands: its closing quote's line and column.
  const std::pair<const char*, const char*> repeated[] = {
      {R"({"a":1,"a":2})", "duplicate key \"a\" at line 1 column 10"},
      {"{\n  \"uuid\": \"x\",\n  \"n\": {\"k\": 1},\n  \"uuid\": \"y\"\n}", "duplicate key \"uuid\" at line 4 column 8"},
      {R"([{"k":1},{"k":2,"k":3}])", "duplicate key \"k\" at line 1 column 19"},
      {R"({"":1,"":2})", "duplicate key \"\" at line 1 column 8"},
      {"{\"\xC3\xA9\":1,\"\xC3\xA9\":2}", "duplicate key \"\xC3\xA9\" at line 1 column 12"},
  };
  // Lines and columns start at 1, and columns count bytes. In the last row each accented letter
  // takes two bytes, which puts the closing quote at column 12; counted in characters it would be
  // 10.
  for (const auto& [text, error] : repeated) {
    auto got = parse_strict(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), error) << text;
  }
}

// Arrays, objects and the two mixed count alike: the bound is read, one
// level past it is not.
TEST(StrictJson, NestingIsReadToItsBoundAndRefusedOneLevelPast) {
  struct Case {
    const char* what;
    std::size_t levels;
    bool objects;
    bool read;
  };
  const Case cases[] = {
      {"arrays at the bound", kMaxStrictNesting, false, true},
      {"arrays one past", kMaxStrictNesting + 1, false, false},
      {"objects and arrays at the bound", kMaxStrictNesting, true, true},
      {"objects and arrays one past", kMaxStrictNesting + 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = parse_strict(orvane::testing::nested_json(c.levels, c.objects));
    ASSERT_EQ(got.has_value(), c.read) << (got ? "" : got.error());
    // Going too deep has its own message, so this also shows the refusal came from the bound and
    // not from a syntax error.
    if (!c.read) {
      EXPECT_EQ(got.error(), "nesting deeper than 512 levels");
    }
  }
}

TEST(StrictJson, DeepNestingAndStrayBytesAreErrorsFitToQuote) {
  // The text is well formed, so depth is the one reason to refuse it. At 100,000 levels it must
  // come back as an ordinary error, not overflow the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto refused = parse_strict(deep);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nesting deeper than 512 levels");
  EXPECT_TRUE(parse_strict(std::string(512, '[') + std::string(512, ']')));
  EXPECT_TRUE(nests_deeper_than(deep, 128));
  // Three levels really open here: the object, the array in b and the object inside it. That is
  // not deeper than 3 but is deeper than 2. The escaped quote does not end its string, so the
  // brackets after it are still text.
  EXPECT_FALSE(nests_deeper_than(R"({"a":"[[[[","b":[{"c":"\"[["}]})", 3)) << "brackets inside strings do not count";
  EXPECT_TRUE(nests_deeper_than(R"({"a":"[[[[","b":[{"c":"\"[["}]})", 2));
  // Four levels, as the empty innermost array counts as one.
  EXPECT_TRUE(nests_deeper_than(R"({"a":[{"b":[]}]})", 3));
  // The parser's message ends with the token it stopped in: here the first
  // byte of a character, which an error text must not carry as it is.
  for (std::string bad : {std::string("\xC2\xA0{}"), std::string("{\"a\":1,\xE3\x80\x80\"b\":2}"), std::string("[1\xFF]")}) {
    auto got = parse_strict(bad);
    ASSERT_FALSE(got);
    // The stray bytes start or break a multi-byte character; copied raw into the message they
    // would make the message itself invalid UTF-8.
    EXPECT_TRUE(is_valid_utf8(got.error())) << got.error();
  }
}

TEST(StrictJson, FilesThatCannotBeReadAreErrorsNotExceptions) {
  orvane::testing::TempDir tmp;
  orvane::testing::write_text(tmp / "ok.json", R"({"a":1})");
  orvane::testing::write_text(tmp / "huge.json", R"({"width":1e999})");
  // A directory exists under the name but has no text to read, which is a different failure from a
  // missing file.
  std::filesystem::create_directories(tmp / "folder.json");
  EXPECT_TRUE(read_strict_file(tmp / "ok.json"));
  for (const char* name : {"huge.json", "folder.json", "missing.json"}) {
    SCOPED_TRACE(name);
    auto got = read_strict_file(tmp / name);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().empty());
  }
}

TEST(StrictJson, KeepsMemberOrder) {
  auto v = parse_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(v);
  // The keys are deliberately out of alphabetical order, so a map that sorted them would give a,
  // m, z.
  EXPECT_EQ(v->dump(), R"({"z":1,"a":2,"m":3})");
}

TEST(StrictJson, IntegersRefuseFractionsAndOutOfRange) {
  EXPECT_EQ(*as_u32(Json::parse("7")), 7u);
  // Refused although the value is whole: a decimal point or exponent makes it a floating-point
  // number, and the accessor goes by the kind of number, not its value.
  EXPECT_FALSE(as_u32(Json::parse("7.0")));
  EXPECT_FALSE(as_u32(Json::parse("7.5")));
  EXPECT_FALSE(as_u32(Json::parse("1e3")));
  EXPECT_FALSE(as_u32(Json::parse("-1")));
  // This is 2^32, one more than a u32 can hold; the next line takes the largest that fits.
  EXPECT_FALSE(as_u32(Json::parse("4294967296")));
  EXPECT_EQ(*as_u32(Json::parse("4294967295")), 4294967295u);
  EXPECT_FALSE(as_u32(Json::parse("\"7\"")));
  EXPECT_EQ(*as_i64(Json::parse("-5")), -5);
  // This is 2^63, one past the largest i64. It still parses, as an unsigned number, so the
  // accessor has to check the range itself.
  EXPECT_FALSE(as_i64(Json::parse("9223372036854775808")));
  // The other direction is allowed: an integer is accepted where a double is asked for.
  EXPECT_DOUBLE_EQ(*as_f64(Json::parse("7")), 7.0);
  EXPECT_FALSE(as_string(Json::parse("1")));
  // A 1 does not stand for true.
  EXPECT_FALSE(as_bool(Json::parse("1")));
}

}  // namespace
}  // namespace orvane::json

// The shared selector options: --where, --not, --strength, paging, --q-fields.
#include "cli/selector_options.h"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

// Accepted conditions go through one table and refused ones through another, so a change to the
// grammar usually needs a row in each.
TEST(SelectorOptions, WhereConditions) {
  struct Case {
    std::string text;
    std::string field;
    WhereOp op;
    std::vector<std::string> values;
  };
  // Two-character operators win over their first character: " length >= 3 " gives Ge with "3", not
  // Gt with "= 3". The ideographic space U+3000 counts as a blank like the ASCII one. A lone quote
  // after = is taken literally as the value, whereas an unclosed quote inside an 'in' list is
  // refused below.
  const Case cases[] = {
      {"length>3", "length", WhereOp::Gt, {"3"}},
      {" length >= 3 ", "length", WhereOp::Ge, {"3"}},
      {"name~\"rain drop\"", "name", WhereOp::Match, {"rain drop"}},
      {"name=\"", "name", WhereOp::Eq, {"\""}},
      {"rating!=0", "rating", WhereOp::Ne, {"0"}},
      {"format in wav,flac", "format", WhereOp::In, {"wav", "flac"}},
      {"format in \"a,b\", c", "format", WhereOp::In, {"a,b", "c"}},
      {"format\u3000in\u3000wav", "format", WhereOp::In, {"wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_where(c.text);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->field, c.field);
    EXPECT_EQ(got->op, c.op);
    EXPECT_EQ(got->values, c.values);
  }
  // Each message ends with the condition exactly as given. "format inwav" fails because the word
  // operator must stand apart from its value, and "name==x" gets its own message instead of being
  // read as equality with "=x".
  const std::pair<std::string, std::string> errors[] = {
      {"Length>3", "--where has no field name: Length>3"},
      {"format inwav", "--where has no valid operator: format inwav"},
      {"name==x", "--where uses = for equality, not ==: name==x"},
      {"name=", "--where has no value: name="},
      {"format in wav,,flac", "--where has an empty value in the 'in' list: format in wav,,flac"},
      {"format in wav,", "--where has an empty value in the 'in' list: format in wav,"},
      {"format in \"wav", "--where has an unclosed quote in the 'in' list: format in \"wav"},
      {"format in \"wav\" flac", "--where expects a comma between values in the 'in' list: format in \"wav\" flac"},
  };
  for (const auto& [text, message] : errors) {
    SCOPED_TRACE(text);
    auto got = parse_where(text);
    // The assertion ends the test here if parsing succeeds, since the error read below exists only
    // on failure.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, message);
    EXPECT_TRUE(got.error().hint.has_value());
  }
}

TEST(SelectorOptions, PagingAndNumbers) {
  // Taking the FlagMap by value lets each call below spell its options as a braced list.
  auto paging = [](FlagMap options, bool similar) { return parse_paging(options, similar); };
  EXPECT_EQ(paging({}, false)->limit, 5000u);
  EXPECT_EQ(paging({}, true)->limit, 200u);
  EXPECT_EQ(paging({{"limit", {"+7"}}}, false)->limit, 7u);
  // The 5000 ceiling applies to a plain search only: the same 5001 passes with similar set and is
  // refused just below without it.
  EXPECT_EQ(paging({{"limit", {"5001"}}}, true)->limit, 5001u);
  auto over = paging({{"limit", {"5001"}}}, false);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "--limit is at most 5000 (the app's search limit), got 5001");
  EXPECT_EQ(over.error().hint, "use --all to stream every item, or page with --cursor <next_cursor>");
  EXPECT_EQ(paging({{"limit", {"0"}}}, false).error().message, "--limit must be 1 or more");
  // 4294967296 is one more than a 32-bit unsigned integer holds. A bare "+" has no digits, so it
  // fails although "+7" is read as 7.
  for (auto bad : {"4294967296", "-1", "+", ""})
    EXPECT_EQ(paging({{"limit", {bad}}}, false).error().message,
              std::string("--limit expects a non-negative integer up to 4294967295, got: ") + bad);
  EXPECT_EQ(paging({{"cursor", {""}}}, false).error().message, "--cursor needs the next_cursor value of the previous page");
  auto full = paging({{"cursor", {"c"}}, {"all", {"true"}}}, false);
  EXPECT_EQ(full->cursor, "c");
  EXPECT_TRUE(full->all);
  EXPECT_EQ(parse_strength("High").error().message, "strength expects high | medium | low, got: High");
  EXPECT_EQ(*parse_strength("low"), Strength::Low);
  // A repeated field collapses into its first occurrence and the order is kept.
  EXPECT_EQ(*parse_q_fields({"name", "name", "ucs"}), (std::vector<std::string>{"name", "ucs"}));
  EXPECT_FALSE(parse_q_fields({"Name"}));
}

TEST(SelectorOptions, ExclusionsSplitSoundsFromRanges) {
  // Single sounds go under "ref" and ranges under "in". When both occur they are joined by "any",
  // with the sounds first even though the range was given first here.
  EXPECT_EQ(parse_not_refs({"library:Foo", "/x.wav"}).dump(),
            R"({"not":{"any":[{"ref":["/x.wav"]},{"in":["library:Foo"]}]}})");
  EXPECT_EQ(parse_not_refs({"scratch:"}).dump(), R"({"not":{"in":["scratch:"]}})");
  // A colon alone does not make a range: "scratch:#2" and "C:x" both count as single sounds, while
  // "scratch:" with nothing after it is a range. With one kind present, no "any" wrapper is
  // written.
  EXPECT_EQ(parse_not_refs({"scratch:#2", "C:x"}).dump(), R"({"not":{"ref":["scratch:#2","C:x"]}})");
}

}  // namespace
}  // namespace orvane::cli

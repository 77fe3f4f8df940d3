// A request line is read to the nesting bound, its outer object counted, and
// refused one level past it, as arrays, objects or both.
#include <gtest/gtest.h>

#include "mcp/request_parse.h"
#include "test_support/nested_json.h"

namespace orvane::mcp {
namespace {

// A ping whose params nest `levels` deep in all, the request object included.
std::string ping_nested(std::size_t levels, bool objects) {
  const std::string inner = levels > 2 ? orvane::testing::nested_json(levels - 2, objects) : "0";
  return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + inner + "}}";
}

TEST(RequestParse, NestingIsReadToItsBoundAndRefusedOneLevelPast) {
  struct Case {
    const char* what;
    std::size_t levels;
    bool objects;
    bool read;
  };
  const Case cases[] = {
      {"arrays at the bound", kMaxRequestNesting, false, true},
      {"arrays one past", kMaxRequestNesting + 1, false, false},
      {"objects and arrays at the bound", kMaxRequestNesting, true, true},
      {"objects and arrays one past", kMaxRequestNesting + 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = parse_request_line(ping_nested(c.levels, c.objects));
    ASSERT_EQ(got.has_value(), c.read) << (got ? "" : got.error());
    if (c.read) {
      EXPECT_EQ(got->value["id"], 1);
    } else {
      EXPECT_NE(got.error().find("nesting deeper than 128 levels"), std::string::npos) << got.error();
    }
  }
}

// The parser stops in the first byte of a character; a valid character is
// quoted whole, a broken one replaced.
TEST(RequestParse, AParseErrorQuotesTheCharacterItStoppedInWhole) {
  struct Case {
    const char* what;
    std::string line;
    std::string quoted;
  };
  const Case cases[] = {
      {"two bytes", "\xC3\xA9{\"id\":1}", "last read: '\xC3\xA9'"},
      {"three bytes", "\xE2\x82\xAC", "last read: '\xE2\x82\xAC'"},
      {"four bytes", "\xF0\x9F\x94\x8A[]", "last read: '\xF0\x9F\x94\x8A'"},
      {"a lead byte alone", "\xC3{}", "last read: '\xEF\xBF\xBD'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = parse_request_line(c.line);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(c.quoted), std::string::npos) << got.error();
  }
}

}  // namespace
}  // namespace orvane::mcp

// A long value quoted in an error comes back as its head and "…": the reply
// line stays short whatever was sent, so it is never dropped as too long, and
// a cut value of the wrong type names its field.
#include "base/quoted_value.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

TEST_F(SearchToolsTest, AnErrorQuotesOnlyTheHeadOfALongValue) {
  const std::string quotes(1 << 20, '"');
  const std::string letters(1 << 20, 'k');
  auto tool_call = [](const std::string& tool, const Json& args) {
    return Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}}
        .dump();
  };
  const std::string head_of_quotes = Json(std::string(kQuotedValueChars, '"') + "\u2026").dump();
  struct Case {
    const char* what;
    std::string line;
    std::string says;  // found in the reply line, as written there
  } cases[] = {
      {"a string where a list belongs", tool_call("orvane_search", Json{{"queries", quotes}}),
       Json("failed to deserialize parameters: invalid type: string " + head_of_quotes +
            ", expected a sequence (field `queries`)")
           .dump()},
      {"a string where a number belongs, in a nested op",
       tool_call("orvane_collection_organize",
                 Json{{"ops", Json::array({Json{{"op", "move"}, {"target", "1"}, {"position", letters}}})}}),
       "invalid type: string \\\"" + std::string(kQuotedValueChars, 'k') + "\u2026\\\", expected u32"},
      {"an undeclared key", tool_call("orvane_rating_set", Json{{"rating", 1}, {letters, true}}),
       "unknown field `" + std::string(kQuotedValueChars, 'k') + "\u2026`"},
      {"a key given twice",
       R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"orvane_search","arguments":{")" + letters +
           R"(":1,")" + letters + R"(":2}}})",
       "duplicate field `" + std::string(kQuotedValueChars, 'k') + "\u2026`"},
      {"a handle echoed back", tool_call("orvane_search", Json{{"queries", Json::array()}, {"base_handle", quotes}}),
       R"("data":{"input":)" + head_of_quotes + "}"},
      {"an unknown method", Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", letters}}.dump(),
       std::string(kQuotedValueChars, 'k') + "\u2026"},
      {"a line that is no JSON", R"({"jsonrpc":"2.0","id":7,"method":")" + letters + "\x01\"}",
       "last read: '\\\"" + std::string(kQuotedValueChars - 1, 'k') + "\u2026'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = handler->handle_line(c.line);
    ASSERT_TRUE(reply);
    EXPECT_LT(reply->size(), 2048u) << reply->substr(0, 300);
    EXPECT_NE(reply->find(c.says), std::string::npos) << reply->substr(0, 600);
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

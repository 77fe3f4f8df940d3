// A tool's answer may quote what is stored on disk in bytes that are not
// UTF-8 (a file or folder name): the call still answers, those bytes
// replaced, whether they come in its reply or in its error.
#include <gtest/gtest.h>

#include "listed_catalog.h"
#include "mcp/handler.h"

namespace orvane::mcp {
namespace {

using Json = json::Json;

TEST(ReplyBytes, AStoredNameThatIsNotUtf8IsAnsweredWithItsBytesReplaced) {
  const std::string stored = "Kick \xC3(.wav";  // a lone lead byte, as a Latin-1 name leaves it
  auto deps = std::make_shared<McpDeps>();
  auto catalog = std::make_shared<Catalog>(*listed_catalog());
  auto add = [&](std::string name, std::function<BodyOutcome()> body) {
    CatalogTool tool{name, "test", shared_empty_schema(), ToolClass::Reading,
                     [name, body](McpHandler& handler, const Json*) {
                       return run_in_frame(handler.deps(), name, ToolClass::Reading, body);
                     }};
    catalog->emplace(tool.name, std::move(tool));
  };
  add("orvane_test_reply", [&]() -> BodyOutcome { return BodyReply{Json{{"name", stored}}, "read"}; });
  add("orvane_test_refusal", [&]() -> BodyOutcome { return unexpected(invalid_params("no such file: " + stored)); });
  deps->catalog = std::move(catalog);
  McpHandler handler(deps);
  ASSERT_TRUE(handler.handle_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
  struct Case {
    const char* tool;
    std::string expected;  // the text the answer carries
  };
  const Case cases[] = {
      {"orvane_test_reply", R"({"name":"Kick �(.wav"})"},
      {"orvane_test_refusal", "no such file: Kick �(.wav"},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    auto line = handler.handle_line(
        Json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tools/call"}, {"params", {{"name", c.tool}, {"arguments", Json::object()}}}}
            .dump());
    ASSERT_TRUE(line);
    Json answer = Json::parse(*line);
    EXPECT_EQ(answer["id"], id);
    const std::string text = answer.contains("error") ? answer["error"]["message"].get<std::string>()
                                                      : answer["result"]["content"][0]["text"].get<std::string>();
    EXPECT_EQ(text, c.expected) << *line;
  }
}

}  // namespace
}  // namespace orvane::mcp

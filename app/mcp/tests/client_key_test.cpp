// What a given-up change leaves untold waits for the client that made it: the
// process it speaks for together with the name and version it gave. Two
// instances of one assistant (the same name and version, two bridges) are two
// clients, and neither is told of the other's calls.
#include <gtest/gtest.h>

#include "listed_catalog.h"
#include "mcp/handler.h"

namespace orvane::mcp {
namespace {

using Json = json::Json;

std::string line(int id, std::string_view method, Json params) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump();
}

std::size_t blocks_of(const std::optional<std::string>& answer) {
  return answer ? Json::parse(*answer)["result"]["content"].size() : 0;
}

TEST(ClientKey, TwoInstancesOfOneAssistantAreNotToldOfEachOthersChanges) {
  auto deps = std::make_shared<McpDeps>();
  auto catalog = std::make_shared<Catalog>(*listed_catalog());
  CatalogTool change{"orvane_test_change", "test", shared_empty_schema(), ToolClass::Changing,
                     [](McpHandler& handler, const Json*) {
                       return run_in_frame(handler.deps(), "orvane_test_change", ToolClass::Changing,
                                           []() -> BodyOutcome { return BodyReply{Json{{"changed", 1}}, "changed"}; });
                     }};
  catalog->emplace(change.name, std::move(change));
  deps->catalog = std::move(catalog);
  const Json init = {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                     {"clientInfo", {{"name", "assistant"}, {"version", "1"}}}};
  auto alive = [] { return false; };
  auto instance = [&](std::string process) {
    auto h = std::make_unique<McpHandler>(deps);
    h->set_peer(std::move(process), alive);
    EXPECT_TRUE(h->handle_line(line(0, "initialize", init)));
    return h;
  };
  const Json ping = {{"name", "orvane_ping"}, {"arguments", Json::object()}};
  auto first = instance("process 10 started 1");
  auto second = instance("process 20 started 2");
  // The first instance's answer is lost on the way: its change waits to be told.
  ASSERT_TRUE(first->handle_line(line(1, "tools/call", {{"name", "orvane_test_change"}, {"arguments", Json::object()}})));
  first->answer_undelivered();
  EXPECT_EQ(blocks_of(second->handle_line(line(2, "tools/call", ping))), 1u) << "the other instance is not told";
  EXPECT_EQ(blocks_of(first->handle_line(line(3, "tools/call", ping))), 2u) << "the instance that made it is";
}

}  // namespace
}  // namespace orvane::mcp

// What `tools/list` publishes — names, descriptions, schemas, key order and
// all — stays byte for byte what the assistants were given before, however
// the tools' argument tables are written. A tool added or changed on purpose
// updates the fixture: run with ORVANE_WRITE_TOOLS_LIST=<path> to write the
// listing there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "domain_change_events_testing/recording_host.h"
#include "mcp/handler.h"
#include "mcp_tools/tool_bodies.h"

namespace orvane::mcp_tools {
namespace {

std::string listing() {
  auto host = std::make_shared<domain::change_events::testing::RecordingHost>();
  shell::AppHandle app{std::make_shared<shell::StateRegistry>(), host};
  auto deps = std::make_shared<mcp::McpDeps>();
  deps->catalog = catalog_with_tool_bodies(app);
  mcp::McpHandler handler(deps);
  auto reply = handler.handle(json::Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  if (!reply) return {};
  return (*reply)["result"].dump(1) + "\n";
}

TEST(ToolsList, IsWhatTheAssistantsWereGiven) {
  const std::string now = listing();
  ASSERT_FALSE(now.empty());
  if (const char* out = std::getenv("ORVANE_WRITE_TOOLS_LIST")) std::ofstream(out) << now;
  std::ifstream in(std::string(MCP_TOOLS_FIXTURES) + "/tools_list.json");
  ASSERT_TRUE(in) << "fixture missing";
  std::stringstream golden;
  golden << in.rdbuf();
  // Line by line, so a difference names the tool and field it is in.
  std::istringstream a(golden.str()), b(now);
  std::string want, got;
  int line = 0;
  while (true) {
    const bool more_a = static_cast<bool>(std::getline(a, want));
    const bool more_b = static_cast<bool>(std::getline(b, got));
    ++line;
    if (!more_a && !more_b) break;
    ASSERT_EQ(got, want) << "tools/list differs at line " << line;
  }
}

}  // namespace
}  // namespace orvane::mcp_tools

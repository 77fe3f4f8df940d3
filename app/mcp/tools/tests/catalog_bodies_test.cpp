// Every tool the catalog lists answers with a body of its own, never with the
// stand-in that says the tool is missing from this build.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

TEST_F(SearchToolsTest, EveryCatalogToolHasABody) {
  const auto catalog = catalog_with_tool_bodies(app);
  ASSERT_EQ(catalog->size(), 47u);
  for (const auto& [name, tool] : *catalog) {
    const Answer a = call(name, json::Json::object());
    EXPECT_EQ(a.message.find("is not available in this build yet"), std::string::npos) << name;
  }
}

// docs/assistants.md lists every tool of the catalog, each on a line of its
// own ("- `orvane_…`: what it does; what it changes"), and no tool the
// catalog does not hold.
TEST_F(SearchToolsTest, TheAssistantsPageListsEveryCatalogTool) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/docs/assistants.md");
  ASSERT_TRUE(in) << "docs/assistants.md";
  std::set<std::string> listed;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("- `orvane_")) continue;
    const auto end = line.find('`', 3);
    if (end != std::string::npos) listed.insert(line.substr(3, end - 3));
  }
  const auto catalog = catalog_with_tool_bodies(app);
  std::set<std::string> tools;
  for (const auto& [name, tool] : *catalog) {
    tools.insert(name);
    EXPECT_TRUE(listed.count(name)) << name << " is not listed: " << tool.description.substr(0, 400);
  }
  for (const auto& name : listed) EXPECT_TRUE(tools.count(name)) << name << " is no tool of the catalog";
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

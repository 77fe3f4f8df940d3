// Every tool the catalog lists answers with a body of its own, never with the
// stand-in that says the tool is missing from this build.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvane::mcp_tools::testing

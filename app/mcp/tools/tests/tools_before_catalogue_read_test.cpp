// The assistant's tools in the moment after a start, before the catalogue has
// been read into the search index: an empty index would answer as if the
// library were empty, so every tool that reads or changes the library says
// the program is still starting; the status, the rules and the vocabulary
// answer. Once the catalogue is read, none says so.
#include <set>

#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

class ToolsBeforeTheCatalogueIsRead : public TreeToolsTest {
 protected:
  void SetUp() override {
    TreeToolsTest::SetUp();
    deps->catalogue_ready = [this] { return read; };
    deps->data_folder = data_dir();  // the rules tool writes there
    number_trees();
  }
  // The reply's text or error message, through the connection's own path.
  std::string answer(const std::string& tool) {
    json::Json m = {{"jsonrpc", "2.0"}, {"id", ++next_id}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", json::Json::object()}}}};
    auto out = handler->handle(m);
    if (!out) return "(no answer)";
    if (out->contains("error")) return (*out)["error"]["message"];
    return (*out)["result"]["content"][0]["text"];
  }
  bool read = false;
  int next_id = 0;
};

TEST_F(ToolsBeforeTheCatalogueIsRead, EveryToolOfTheLibraryWaitsForIt) {
  const std::set<std::string> need_no_catalogue = {"orvane_ping", "orvane_rules_get", "orvane_rules_update",
                                                   "orvane_vocab_ucs"};
  std::set<std::string> answered_anyway;
  for (const auto& [name, tool] : *deps->catalog) {
    SCOPED_TRACE(name);
    const bool refused = answer(name) == mcp::kStartingRefusal;
    if (!refused) answered_anyway.insert(name);
    if (need_no_catalogue.count(name) == 0) {
      EXPECT_TRUE(refused);
    }
  }
  EXPECT_EQ(answered_anyway, need_no_catalogue);
  EXPECT_GT(deps->catalog->size(), need_no_catalogue.size() + 30) << "the whole catalogue was asked";

  read = true;
  for (const auto& [name, tool] : *deps->catalog) EXPECT_NE(answer(name), mcp::kStartingRefusal) << name;
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

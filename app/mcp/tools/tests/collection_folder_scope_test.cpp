// A collection-tree folder named by its number stands for the members of
// every collection below it, each sound once: as a search scope, as the
// references of an acoustic exclusion and as a rating target.
#include "domain_change_events/data_changed.h"
#include "domain_search/union_cache.h"
#include "similarity_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
namespace ce = domain::change_events;

class CollectionFolderScopeTest : public SimilarityToolsTest {
 protected:
  void SetUp() override {
    // Perc holds A {kick 1, kick 2} and B {kick 2, kick 3} and the folder
    // Inner with C {rain 1}; D {kick 4} lies outside.
    core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
         "(50, 'u-perc', 'Perc', NULL, 0, 0), (51, 'u-inner', 'Inner', 50, 0, 0)");
    core("INSERT INTO lists (id, uuid, name, kind, parent_folder_id, sort_order, created_at, updated_at) VALUES "
         "(60, 'u-a', 'A', 'collection', 50, 0, 0, 0), (61, 'u-b', 'B', 'collection', 50, 1, 0, 0), "
         "(62, 'u-c', 'C', 'collection', 51, 0, 0, 0), (63, 'u-d', 'D', 'collection', NULL, 1, 0, 0)");
    core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
         "(60, 1, 1, 0, 0), (60, 1, 2, 1, 0), (61, 1, 2, 0, 0), (61, 1, 3, 1, 0), (62, 2, 1, 0, 0), (63, 1, 4, 0, 0)");
    number_trees();
    op_index = true;
  }
  Json node(const std::string& identity) { return tree_ref(ce::OpIndexTree::Collection, identity); }
};

TEST_F(CollectionFolderScopeTest, AFolderIsTheUnionOfItsCollections) {
  struct Case {
    Json queries;
    Json scope;
    int total;
  } cases[] = {
      {Json::array(), Json::array({node("lfolder#u-perc")}), 4},  // kick 2 once, Inner's rain included
      {Json::array({"kick"}), Json::array({node("lfolder#u-perc")}), 3},
      {Json::array(), Json::array({node("lfolder#u-inner")}), 1},
      {Json::array(), Json::array({node("lfolder#u-perc"), node("list#u-d")}), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope.dump());
    Answer a = call("orvane_search", Json{{"queries", c.queries}, {"scope_index", c.scope}});
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
  }
}

TEST_F(CollectionFolderScopeTest, AFolderServesAsReferencesAndAsARatingTarget) {
  struct Case {
    const char* folder;
    int total;
    int excluded;
  } cases[] = {
      {"lfolder#u-inner", 10, 0},  // rain only: nothing like the kicks
      {"lfolder#u-perc", 2, 8},    // kicks 1-3 reach kicks 1-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Answer a = call("orvane_search",
                    Json{{"queries", Json::array({"kick"})},
                         {"exclude_similar_to", Json{{"reference_index", Json::array({node(c.folder)})}}}});
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
    EXPECT_EQ(a.reply["excluded_by_similarity"], c.excluded);
  }
  Answer rated = call("orvane_rating_set", Json{{"rating", 3}, {"scope_index", Json::array({node("lfolder#u-perc")})}});
  ASSERT_TRUE(rated.ok) << rated.message;
  EXPECT_EQ(rated.reply["target_files"], 4);
  // Kicks 1-3 now, kicks 4 and 9 rated 3 before.
  EXPECT_EQ(search(R"({"queries":["kick"],"ratings":[3]})")["total_count"], 5);
}

// A folder's union follows changes to its collections between two searches.
TEST_F(CollectionFolderScopeTest, TheUnionFollowsTheCollectionsContents) {
  registry->manage(std::make_shared<ce::DataEpoch>());
  registry->manage(std::make_shared<domain::search::UnionCache>());
  Json perc = Json{{"queries", Json::array()}, {"scope_index", Json::array({node("lfolder#u-perc")})}};
  EXPECT_EQ(search(perc.dump().c_str())["total_count"], 4);
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (61, 2, 9, 2, 0)");
  registry->get<ce::DataEpoch>()->bump();  // as every change announces itself
  EXPECT_EQ(search(perc.dump().c_str())["total_count"], 5);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

// The aggregate views over a real catalogue: tag statistics with the UCS
// branch, the vocabulary's holdings, library statistics within the active set.
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

class StatsToolsTest : public SearchToolsTest {
 protected:
  void tags_and_assignments() {
    // UCS > RAIN > GENERAL, UCS > Mine (not a category), and a user tag.
    core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (1, 'ucs', NULL, 0), (2, 'RAIN', 1, 0), "
         "(3, 'GENERAL', 2, 0), (4, 'Mine', 1, 0), (5, 'Favourites', NULL, 0), (6, 'deep', 3, 0)");
    lib(2, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 3), (2, 2), (3, 4), (4, 6)");
    lib(1, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 5)");
    rebuild_index();
  }
  void activate_set_of_library(int library) {
    core("INSERT INTO library_sets (id, uuid, name, sort_order, created_at) VALUES (1, 'set-1', 'Set', 0, 0)");
    core("INSERT INTO library_set_members (set_id, library_id) VALUES (1, " + std::to_string(library) + ")");
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('active_library_set_uuid', 'set-1')");
  }
};

TEST_F(StatsToolsTest, TagStatsCountTheUcsBranchDownToSubcategories) {
  tags_and_assignments();
  Answer a = call("orvane_tag_stats", "{}");
  ASSERT_TRUE(a.ok) << a.message;
  // A non-category child and a tag below a subcategory are tagged but not UCS-tagged.
  EXPECT_EQ(a.reply, Json::parse(R"({"tag_count":6,"tagged_files":5,"untagged_files":15,"ucs_tagged_files":2})"));
  activate_set_of_library(1);
  a = call("orvane_tag_stats", "{}");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply, Json::parse(R"({"tag_count":6,"tagged_files":1,"untagged_files":9,"ucs_tagged_files":0})"));
}

TEST_F(StatsToolsTest, VocabularyHoldingsFollowTheActiveSet) {
  auto holdings = [&](const Json& reply, const std::string& cat_id) {
    for (const auto& c : reply["categories"]) {
      for (const auto& s : c["subcategories"]) {
        if (s["cat_id"] == cat_id) return std::make_pair(c["holdings"].get<int>(), s["holdings"].get<int>());
      }
    }
    return std::make_pair(-1, -1);
  };
  Answer a = call("orvane_vocab_ucs", "{}");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(holdings(a.reply, "RAIN"), std::make_pair(10, 10));
  EXPECT_EQ(a.reply["categories"][0]["category"], "AIR");
  activate_set_of_library(1);
  a = call("orvane_vocab_ucs", "{}");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(holdings(a.reply, "RAIN"), std::make_pair(0, 0));
}

// A library whose catalogue was found damaged is said to be unreadable, by
// number only, never counted as an empty library.
TEST_F(StatsToolsTest, LibraryStatsCountADamagedLibraryAsUnreadable) {
  infra::database::mark_catalogue_damaged(*db, domain::search::testing::lib_uuid(2), "database disk image is malformed");
  Answer a = call("orvane_library_stats", "{}");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["library_count"], 1);
  EXPECT_EQ(a.reply["total_files"], 10);
  EXPECT_EQ(a.reply["unreadable_libraries"], 1);
}

TEST_F(StatsToolsTest, LibraryStatsWithinTheActiveSetAndAVanishedSetFails) {
  lib(1, "SELECT 1");
  Answer a = call("orvane_library_stats", "{}");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["library_count"], 2);
  EXPECT_TRUE(a.reply["scratch_count"].is_null());  // no scratch store: unknown, not zero
  EXPECT_FALSE(a.reply.contains("unreadable_libraries"));
  activate_set_of_library(2);
  a = call("orvane_library_stats", "{}");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["library_count"], 1);
  core("DELETE FROM library_set_members; DELETE FROM library_sets");
  for (const char* tool : {"orvane_library_stats", "orvane_tag_stats", "orvane_vocab_ucs", "orvane_search"}) {
    SCOPED_TRACE(tool);
    Answer failed = call(tool, std::string(tool) == "orvane_search" ? R"({"queries":["rain"]})" : "{}");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.code, mcp::kInternalError);
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

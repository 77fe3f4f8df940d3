// Checked and Play history as the assistant's tools read them: their order,
// sounds gone from the catalogue, the empty and unreadable lists, and the two
// lists as exclusion references of a search.
#include "collection_system.h"
#include "similarity_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
using Keys = std::vector<domain::mutation::ItemKey>;

class SystemCollectionTest : public SimilarityToolsTest {
 protected:
  Result<Keys, mcp::McpError> read(SystemCollection which) { return resolve_system_collection(app, *db, which); }
};

TEST_F(SystemCollectionTest, ListsComeInTheirOwnOrder) {
  struct Case {
    const char* what;
    std::string sql;
    SystemCollection which;
    Keys keys;
  } cases[] = {
      // Newest check first; a tie goes to the later check; file 99 left its library.
      {"checked", "INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 2, 10), (1, 4, 30), "
                  "(2, 3, 30), (1, 99, 40)",
       SystemCollection::Check, {{2, 3}, {1, 4}, {1, 2}}},
      // Each sound once, where its latest play puts it; not checked against the catalogue.
      {"history", "INSERT INTO history_entries (id, library_id, file_id, played_at) VALUES (1, 1, 3, 5), "
                  "(2, 2, 5, 6), (3, 1, 3, 7), (4, 1, 99, 8)",
       SystemCollection::History, {{1, 99}, {1, 3}, {2, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core(c.sql);
    auto keys = read(c.which);
    ASSERT_TRUE(keys) << keys.error().message;
    EXPECT_EQ(*keys, c.keys);
  }
}

TEST_F(SystemCollectionTest, EmptyAndUnreadableListsAreRefusedWithTheirOwnTexts) {
  // Checked holding only a sound that has left its library counts as empty.
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 99, 1)");
  struct Case {
    const char* sql;
    SystemCollection which;
    int code;
    std::string message;
  } cases[] = {
      {"", SystemCollection::Check, mcp::kInvalidParams,
       "Checked is empty — ask the user to check the sounds they want to work with in the app first"},
      {"", SystemCollection::History, mcp::kInvalidParams,
       "Play history is empty — nothing has been played in the app yet"},
      {"", SystemCollection::Scratch, mcp::kInvalidParams,
       "the Scratch tab is unavailable in this app session, so it cannot be addressed right now"},
      {"DROP TABLE check_entries", SystemCollection::Check, mcp::kInternalError, "failed to read Checked"},
      {"DROP TABLE history_entries", SystemCollection::History, mcp::kInternalError, "failed to read Play history"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (*c.sql) core(c.sql);
    auto keys = read(c.which);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().code, c.code);
    EXPECT_EQ(keys.error().message, c.message);
    EXPECT_FALSE(keys.error().data.has_value());
  }
}

TEST_F(SystemCollectionTest, CheckedAndPlayHistoryExcludeBySound) {
  // Checked: kick 1 and a vanished file; Play history: rain 1.
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 1, 1), (1, 99, 2)");
  core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (2, 1, 1)");
  struct Case {
    const char* name;
    int total;
    int excluded;
  } cases[] = {
      {"check", 2, 8},      // kicks 1-8 sound like kick 1; 9 and 10 are not analysed
      {" HISTORY ", 10, 0},  // rain is nothing like the kicks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = call("orvane_search", Json{{"queries", Json::array({"kick"})},
                                          {"exclude_similar_to", Json{{"system_collection", c.name}}}});
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
    EXPECT_EQ(a.reply["excluded_by_similarity"], c.excluded);
  }
  core("DELETE FROM history_entries");
  Answer empty = call("orvane_search", Json{{"queries", Json::array({"kick"})},
                                            {"exclude_similar_to", Json{{"system_collection", "history"}}}});
  ASSERT_FALSE(empty.ok);
  EXPECT_EQ(empty.code, mcp::kInvalidParams);
  EXPECT_EQ(empty.message, "Play history is empty — nothing has been played in the app yet");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

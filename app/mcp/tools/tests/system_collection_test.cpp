// The system collections as the assistant's tools read them: the order of
// Checked and Play history, sounds gone from the catalogue, the empty and
// unreadable lists, and all three as exclusion references and as seeds.
#include "collection_system.h"
#include "database/full_scan.h"
#include "domain_scratch/scratch_store.h"
#include "similarity_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
using Keys = std::vector<domain::mutation::ItemKey>;

// Cases reach the collections in two ways: read() resolves one directly, which shows its order and
// its errors, while call() sends a tool request, which shows the same list at work as seeds or as
// an exclusion.
class SystemCollectionTest : public SimilarityToolsTest {
 protected:
  // The error comes back as a value, so a case can compare its code, text and data; the result
  // must be checked before it is dereferenced.
  Result<Keys, mcp::McpError> read(SystemCollection which) { return resolve_system_collection(app, *db, which); }
};

// Keys are library id, then file id. In Checked, file 99 has the newest time, 40, yet drops out;
// of the two rows at 30 the later inserted (2, 3) leads, and (1, 2) at 10 comes last. In Play
// history (1, 3) was played at 5 and at 7 and counts once, at 7, so it lands between file 99 at 8
// and (2, 5) at 6.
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
    // Each case fills a table of its own, so rows left by the first cannot show up in the second.
    core(c.sql);
    auto keys = read(c.which);
    ASSERT_TRUE(keys) << keys.error().message;
    EXPECT_EQ(*keys, c.keys);
  }
}

// The rows share one database and run in sequence: the empty lists must be read before the last
// two rows drop their tables, since a dropped table stays gone for the rest of the loop. No
// scratch store is managed here, so Scratch is unavailable, which is a different answer from
// empty.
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

// The query alone finds ten kicks. With Checked as the reference 8 are taken out and 2 remain; the
// vanished file 99 does not make the call fail. The collection's name is accepted with outer
// spaces and in another letter case, as " HISTORY " shows.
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
  // An empty reference list fails the whole search instead of excluding nothing, and with the same
  // text that read() gives.
  core("DELETE FROM history_entries");
  Answer empty = call("orvane_search", Json{{"queries", Json::array({"kick"})},
                                            {"exclude_similar_to", Json{{"system_collection", "history"}}}});
  ASSERT_FALSE(empty.ok);
  EXPECT_EQ(empty.code, mcp::kInvalidParams);
  EXPECT_EQ(empty.message, "Play history is empty — nothing has been played in the app yet");
}

// The Scratch tab's # column: item 2 (kick-like) first, item 1 (rain-like) second.
TEST_F(SystemCollectionTest, TheScratchTabSeedsAndExcludesInItsOwnOrder) {
  auto opened = domain::scratch::open_scratch_store(tmp.path() / "scratch");
  ASSERT_TRUE(opened) << opened.error().display();
  auto store = *opened;
  // Until the registry manages the store, the tools answer that the Scratch tab is unavailable.
  registry->manage(store);
  Vec rain{};
  rain[1] = 1.0f;
  Vec kick = toward_first(1.0f, 1);
  // The callback returns void because the ASSERT macros need a void function; a failed one leaves
  // only the callback, and the test body goes on.
  auto exec = [&](const std::function<void(infra::database::Connection&)>& f) { store->with_conn(f); };
  exec([&](infra::database::Connection& c) {
    ASSERT_TRUE(c.execute_batch("INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) "
                                "VALUES (1, 'a.wav', 0, 5, 1, 0), (2, 'b.wav', 0, 1, 1, 0)"));
    for (auto [id, v] : {std::pair{1, &rain}, std::pair{2, &kick}}) {
      auto st = c.prepare("INSERT INTO audio_features VALUES (?1, ?2, ?3, ?4, 0)");
      ASSERT_TRUE(st);
      ASSERT_TRUE(st->bind(1, std::int64_t{id}));
      ASSERT_TRUE(st->bind(2, infra::database::kClapExtractorName));
      ASSERT_TRUE(st->bind(3, infra::database::kClapExtractorVersion));
      // The vector is stored as its raw bytes. It lives in the test body, so the span stays valid
      // through execute().
      ASSERT_TRUE(st->bind(4, std::as_bytes(std::span(*v))));
      ASSERT_TRUE(st->execute());
    }
  });
  auto keys = read(SystemCollection::Scratch);
  ASSERT_TRUE(keys) << keys.error().message;
  // Scratch items carry library id 0. Item 2 leads because its sort_order is 1 against 5, although
  // its id is the higher.
  EXPECT_EQ(*keys, (Keys{{0, 2}, {0, 1}}));
  // Positions count from 1 in the list's own order, not by item id: 1 is item 2 and 2 is item 1.
  // Several seeds join their matches, and as the two groups do not overlap, 8 + 10 gives 18.
  struct Case {
    Json positions;
    int total;
  } cases[] = {
      {Json::array({1}), 8},   // the kick: kicks 1-8
      {Json::array({2}), 10},  // the rain: every rain
      {Json::array({2, 1}), 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.positions.dump());
    Answer a = call("orvane_collection_similar", Json{{"system_collection", "scratch"}, {"positions", c.positions}});
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["total_count"], c.total);
  }
  // Both scratch items serve as references here, but the rain one is like no kick, so the count
  // stays at the 8 that the kick one removes.
  Answer excluded = call("orvane_search", Json{{"queries", Json::array({"kick"})},
                                               {"exclude_similar_to", Json{{"system_collection", "scratch"}}}});
  ASSERT_TRUE(excluded.ok) << excluded.message;
  EXPECT_EQ(excluded.reply["excluded_by_similarity"], 8);
  // The store stays managed, so the answer changes to empty and not to unavailable; seeding and
  // excluding must give the same text.
  exec([&](infra::database::Connection& c) { ASSERT_TRUE(c.execute_batch("DELETE FROM items")); });
  const std::string empty =
      "the Scratch tab is empty — ask the user to drop the sounds they want to work with into it first";
  EXPECT_EQ(call("orvane_collection_similar", Json{{"system_collection", "scratch"}}).message, empty);
  EXPECT_EQ(call("orvane_search", Json{{"queries", Json::array({"kick"})},
                                       {"exclude_similar_to", Json{{"system_collection", "scratch"}}}})
                .message,
            empty);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

// The play history and checked-list commands through the dispatcher, on a
// real catalogue in a temporary folder.
#include <gtest/gtest.h>

#include "command_harness.h"
#include "commands_playback/check_history.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::commands::playback {
namespace {

using domain::search::testing::CatalogueTest;
using domain::search::testing::LogCapture;

// Library 1 holds files 10 and 11, library 2 holds file 20; the tests refer to them by these ids.
class History : public CatalogueTest {
 protected:
  History() {
    add_library(1, "/data/one");
    add_library(2, "/data/two");
    add_file(1, 10, "a.wav");
    add_file(1, 11, "b.wav");
    add_file(2, 20, "c.wav");
    // The deleter does nothing because the fixture keeps ownership of the database; the registry
    // only borrows it.
    h.registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
  }
  std::int64_t count(const std::string& table) {
    std::int64_t n = -1;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      // The text is pasted in as it stands, so a caller can add a WHERE clause after the table
      // name. A failed query leaves n at -1, which no real count equals.
      auto stmt = c.prepare("SELECT COUNT(*) FROM " + table);
      if (stmt && stmt->step()) n = *stmt->get_i64(0);
    });
    return n;
  }
  std::vector<std::string> names(const json::Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["fileName"]);
    return out;
  }
  // Rows written straight into a table: "(library, file, time)" tuples.
  void fill(const std::string& table, const std::string& column, int library, int first, int n,
            int time) {
    std::string sql = "INSERT INTO " + table + " (library_id, file_id, " + column + ") VALUES ";
    // One statement for all rows: library 1, first 1000, n 2 and time 5 give
    // "(1,1000,5),(1,1001,5)". The file ids need not exist in the library.
    for (int i = 0; i < n; ++i) {
      sql += (i ? "," : "") + std::string("(") + std::to_string(library) + "," +
             std::to_string(first + i) + "," + std::to_string(time) + ")";
    }
    core(sql);
  }

  // Destroyed before the base fixture, so the dispatcher is drained while the database is still
  // there.
  testing::CommandHarness h;
};

// Four plays of three sounds: a.wav is played again after b.wav, so it comes first and is listed
// once.
TEST_F(History, ListsMostRecentPlayFirstAndLeavesOutRemovedSounds) {
  for (const char* args : {R"({"libraryId":1,"fileId":10})", R"({"libraryId":1,"fileId":11})",
                           R"({"libraryId":1,"fileId":10})", R"({"libraryId":2,"fileId":20})"}) {
    // The reply tells whether the play caused a trim, not whether it was recorded.
    ASSERT_EQ(h.call("history_record", args).value, false);
  }
  // Removes the file from the library's own database only; its row in the history stays.
  lib(2, "DELETE FROM lib.files WHERE id = 20");
  EXPECT_EQ(names(h.call("history_list").value), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(h.call("history_played_keys").value.size(), 2u);
  const auto since = h.call("history_played_keys_since", R"({"sinceSecs":0})").value;
  EXPECT_EQ(since.size(), 3u);  // the removed sound is still listed here
  // A time far in the future: no play is that recent.
  EXPECT_EQ(h.call("history_played_keys_since", R"({"sinceSecs":9999999999})").value.size(), 0u);
}

// Library id 0 marks a scratch sound. The call succeeds, but no row is written.
TEST_F(History, ScratchPlaysAreNotRecorded) {
  EXPECT_EQ(h.call("history_record", R"({"libraryId":0,"fileId":5})").value, false);
  EXPECT_EQ(count("history_entries"), 0);
}

// The play makes 2,201 rows, which is cut to 2,000. The next one only makes 2,001 and trims
// nothing, so trimming happens once in a couple of hundred plays and not at each.
TEST_F(History, HistoryIsTrimmedToTwoThousandAfterTwentyTwoHundred) {
  fill("history_entries", "played_at", 1, 1000, 2200, 5);
  EXPECT_EQ(h.call("history_record", R"({"libraryId":1,"fileId":10})").value, true);
  EXPECT_EQ(count("history_entries"), 2000);
  EXPECT_EQ(h.call("history_record", R"({"libraryId":1,"fileId":11})").value, false);
  EXPECT_EQ(count("history_entries"), 2001);
}

// Only a play that takes the history above 2,200 trims it: the play that
// reaches 2,200 exactly keeps every row.
struct TrimCase {
  // Rows in the table before the one play, the reply expected from it, and the rows left after it.
  int before;
  bool trimmed;
  std::int64_t after;
};

// Found by GoogleTest through the argument's type, so a failure shows the row count and not the
// raw bytes of the struct.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.before << " rows before"; }

class HistoryTrim : public History, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(HistoryTrim, TrimsOnlyAboveTwentyTwoHundred) {
  const TrimCase& c = GetParam();
  fill("history_entries", "played_at", 1, 1000, c.before, 5);
  EXPECT_EQ(h.call("history_record", R"({"libraryId":1,"fileId":10})").value, c.trimmed);
  EXPECT_EQ(count("history_entries"), c.after);
}

// The three cases end at 2,199, 2,200 and 2,201 rows before any trim, one on each side of the
// limit and one on it.
INSTANTIATE_TEST_SUITE_P(Rows, HistoryTrim,
                         ::testing::Values(TrimCase{2198, false, 2199}, TrimCase{2199, false, 2200},
                                           TrimCase{2200, true, 2000}),
                         [](const auto& info) { return "Before" + std::to_string(info.param.before); });

TEST_F(History, CheckedListKeepsTheLastTwoThousandOfABigBatch) {
  std::string keys = "[";
  // File ids 100 to 2300, in order. Keeping the last 2,000 leaves 301 to 2300, so the lowest 201
  // ids must be gone.
  for (int i = 0; i < 2201; ++i) keys += (i ? "," : "") + std::string("[1,") + std::to_string(100 + i) + "]";
  keys += "]";
  ASSERT_TRUE(h.call("check_add_many", (R"({"keys":)" + keys + "}").c_str()).ok);
  EXPECT_EQ(count("check_entries"), 2000);
  EXPECT_EQ(count("check_entries WHERE file_id < 301"), 0);  // the first 201 went
}

// File 10 is already checked at time 100, and checking it again must not move it up. The two new
// keys rank by their place in the batch, the later one first: 20, then 11, then the old 10. The
// batch also mixes both accepted key forms, object and pair.
TEST_F(History, NewestCheckFirstAndARecheckKeepsItsPlace) {
  fill("check_entries", "added_at", 1, 10, 1, 100);  // checked long ago
  ASSERT_TRUE(h.call("check_add_many", R"({"keys":[{"libraryId":1,"fileId":11},[1,10],[2,20]]})").ok);
  EXPECT_EQ(h.call("check_keys").value.dump(),
            R"([{"libraryId":2,"fileId":20},{"libraryId":1,"fileId":11},{"libraryId":1,"fileId":10}])");
  EXPECT_EQ(names(h.call("check_list").value),
            (std::vector<std::string>{"c.wav", "b.wav", "a.wav"}));
  // Only [2,20] is in the list. Unlike adding, removing accepts a scratch key and an unchecked
  // file and passes over them, so three rows become two.
  ASSERT_TRUE(h.call("check_remove_many", R"({"keys":[[2,20],[0,1],[1,999]]})").ok);
  EXPECT_EQ(count("check_entries"), 2);
}

// In the first two batches the valid key [1,10] stands before the bad one, so a batch written key
// by key without being undone would leave a row here.
TEST_F(History, RefusedBatchesLeaveNothingBehind) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    const char* error;  // the start of the reply's error text
  };
  const Case cases[] = {
      {"scratch key among library keys", "check_add_many", R"({"keys":[[1,10],[0,3],[1,11]]})",
       "スクラッチはこの操作の対象外です"},
      {"unknown library breaks the foreign key", "check_add_many", R"({"keys":[[1,10],[99,1]]})",
       "sqlite error"},
      {"unknown library in history", "history_record", R"({"libraryId":99,"fileId":1})",
       "no library has the id 99: it no longer exists, or never did"},
      {"not a key", "check_add_many", R"({"keys":[[1]]})", "invalid args `keys`"},
      {"key out of range", "check_remove_many", R"({"keys":[[1,4294967296]]})",
       "invalid args `keys`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = h.call(c.command, c.args);
    ASSERT_FALSE(reply.ok);
    // rfind with position 0 matches only at the start, which makes this a prefix test. The rest of
    // the text may vary.
    EXPECT_EQ(reply.value.get<std::string>().rfind(c.error, 0), 0u) << reply.value;
    EXPECT_EQ(count("check_entries"), 0);
    EXPECT_EQ(count("history_entries"), 0);
  }
  // An empty batch is no error: it succeeds with a null reply.
  for (const char* command : {"check_add_many", "check_remove_many"}) {
    EXPECT_EQ(h.call(command, R"({"keys":[]})").value, nullptr);
  }
}

// Different row counts, 2 and 3, so that clearing the wrong list would show.
TEST_F(History, ClearEmptiesEachListAlone) {
  fill("check_entries", "added_at", 1, 10, 2, 1);
  fill("history_entries", "played_at", 1, 10, 3, 1);
  ASSERT_TRUE(h.call("history_clear").ok);
  EXPECT_EQ(count("history_entries"), 0);
  EXPECT_EQ(count("check_entries"), 2);
  ASSERT_TRUE(h.call("check_clear").ok);
  EXPECT_EQ(count("check_entries"), 0);
}

TEST_F(History, RetainKeepsOrderAndRepeatsAndSkipsUnreadableLibraries) {
  add_library(3, "/data/three");
  add_file(3, 30, "d.wav");
  EXPECT_EQ(*retain_existing_keys(*db, {}), std::vector<SoundKey>{});
  // Library 7 does not exist and file 12 is not in library 1, so both keys drop out. The rest keep
  // their order, and {1, 11} stays twice.
  const std::vector<SoundKey> keys = {{1, 11}, {3, 30}, {1, 10}, {7, 1}, {1, 11}, {1, 12}};
  auto kept = retain_existing_keys(*db, keys);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<SoundKey>{{1, 11}, {3, 30}, {1, 10}, {1, 11}}));

  // With the library's files gone its keys are left out and a line is logged; the call itself
  // still succeeds for the other libraries.
  remove_library_files(3);
  LogCapture log;
  kept = retain_existing_keys(*db, keys);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<SoundKey>{{1, 11}, {1, 10}, {1, 11}}));
  EXPECT_EQ(log.count("retain_existing_keys: library を skip (per-lib DB 不在)"), 1u);
}

TEST_F(History, StoredIdsBeyondThirtyTwoBitsFailTheRead) {
  // 4294967296 is 2^32, one more than 32 bits hold, and is written past the commands, which would
  // refuse it. Cut to 32 bits it would read as file 0, so the whole read has to fail and name the
  // value.
  core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 4294967296, 1)");
  auto keys = check_keys_existing(*db);
  ASSERT_FALSE(keys);
  EXPECT_NE(keys.error().display().find("library_id / file_id が u32 範囲外です: 4294967296"),
            std::string::npos);
  const auto reply = h.call("check_keys");
  EXPECT_FALSE(reply.ok);
}

}  // namespace
}  // namespace orvane::commands::playback

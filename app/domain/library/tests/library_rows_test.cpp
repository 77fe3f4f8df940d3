// The list of replaced libraries and the deletion of a library's rows, on a
// real core database.
#include "domain_library/library_rows.h"

#include <gtest/gtest.h>

#include "database/db.h"
#include "domain_search_testing/db_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using search::testing::Connection;

// Fixture for the tests below: `read` parses the replacement list through the code under test,
// while `stored` and `store` work on the raw config text, so a test can tell what was parsed from
// what was written.
class Rows : public search::testing::CatalogueTest {
 protected:
  template <typename F>
  auto on_core(F&& f) {
    // Callbacks hand their results out through captured locals, as the helpers below do.
    return dbs::db::with_core_mut(*db, std::forward<F>(f));
  }
  std::vector<ReplacementRecord> read() {
    std::vector<ReplacementRecord> out;
    on_core([&](Connection& c) { out = read_replacement_records(c).value(); });
    return out;
  }
  // Stays nullopt when the row is absent, so a missing list differs from a stored empty one.
  std::optional<std::string> stored() {
    std::optional<std::string> out;
    on_core([&](Connection& c) {
      auto st = c.prepare("SELECT value FROM app_config WHERE key = 'library_replaced_by'");
      if (st->step().value_or(false)) out = st->get_text(0).value();
    });
    return out;
  }
  void store(const std::string& value) {
    // The value is pasted into a quoted SQL literal, so it must not contain a single quote.
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('library_replaced_by', '" + value +
         "')");
  }
  void append(ReplacementRecord r) {
    // A failed ASSERT here leaves only the lambda; the calling test runs on.
    on_core([&](Connection& c) { ASSERT_TRUE(append_replacement_record(c, r)); });
  }
};

TEST_F(Rows, RecordsAreAppendedOncePerOldIdAndCappedAtTheNewest64) {
  // No row has been stored yet: that reads as an empty list, not as an error.
  EXPECT_EQ(read(), std::vector<ReplacementRecord>{});
  append({3, "u3", 7, "u7"});
  append({7, "u7", 9, "u9"});
  // The exact text pins the key order and the compact form. Appending 7 to 9 leaves the record 3
  // to 7 as it was; chains are not merged.
  EXPECT_EQ(stored(),
            "[{\"old_id\":3,\"old_uuid\":\"u3\",\"new_id\":7,\"new_uuid\":\"u7\"},"
            "{\"old_id\":7,\"old_uuid\":\"u7\",\"new_id\":9,\"new_uuid\":\"u9\"}]");
  append({3, "u3", 11, "u11"});  // the earlier record of old id 3 goes, the new one is last
  EXPECT_EQ(read(), (std::vector<ReplacementRecord>{{7, "u7", 9, "u9"}, {3, "u3", 11, "u11"}}));
  // Two records plus these 64 (old ids 100 to 163) make 66, so the cap drops the two oldest, 7 and
  // 3, and 100 comes first.
  for (std::uint32_t i = 100; i < 164; ++i) append({i, "o", i + 1000, "n"});
  auto list = read();
  ASSERT_EQ(list.size(), 64u);
  EXPECT_EQ(list.front().old_id, 100u);
  EXPECT_EQ(list.back().old_id, 163u);
}

TEST_F(Rows, StoredListsThatCannotBeReadCountAsEmpty) {
  struct Case {
    const char* value;
    std::vector<ReplacementRecord> expected;
    bool warns;
  };
  // Key order and unknown keys do not matter, and a record may also be a plain array of its four
  // values. A missing field, a repeated key, an id of 2^32 (one past the 32-bit range) or text
  // after the list makes the whole list count as empty, with one warning.
  for (const Case& c : {
           Case{"[]", {}, false},
           Case{"[{\"new_uuid\":\"b\",\"x\":[1],\"old_id\":1,\"new_id\":2,\"old_uuid\":\"a\"}]",
                {{1, "a", 2, "b"}},
                false},
           Case{"[[1,\"a\",2,\"b\"]]", {{1, "a", 2, "b"}}, false},
           Case{"not json", {}, true},
           Case{"[{\"old_id\":1,\"old_uuid\":\"a\",\"new_id\":2}]", {}, true},
           Case{"[{\"old_id\":1,\"old_id\":1,\"old_uuid\":\"a\",\"new_id\":2,\"new_uuid\":\"b\"}]",
                {},
                true},
           Case{"[{\"old_id\":4294967296,\"old_uuid\":\"a\",\"new_id\":2,\"new_uuid\":\"b\"}]",
                {},
                true},
           Case{"[] x", {}, true},
       }) {
    SCOPED_TRACE(c.value);
    store(c.value);
    // Made anew for each case and after the store, so the count covers only this read.
    orvane::testing::LogCapture log;
    EXPECT_EQ(read(), c.expected);
    EXPECT_EQ(log.count("置き換えの記録 (library_replaced_by) が読めません。空として扱います"),
              c.warns ? 1u : 0u);
    EXPECT_EQ(stored(), c.value);  // reading never rewrites
  }
  // The last case left unreadable text behind; appending replaces it with a list of just the new
  // record.
  append({5, "e", 6, "f"});
  EXPECT_EQ(read(), (std::vector<ReplacementRecord>{{5, "e", 6, "f"}}));
}

TEST_F(Rows, DeletingALibraryDropsItsRowsAndTheRecordsOfItsOldId) {
  add_library(7);
  add_library(8);
  // One collection holds a member from each library, so the deletion must tell them apart.
  core(
      "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (1, 'c', "
      "'collection', 'C', 0, 0);"
      "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (1, 7, 1, "
      "0, 0), (1, 8, 1, 1, 0)");
  append({3, "u3", 7, "u7"});
  append({7, "u7", 9, "u9"});
  on_core(
      [&](Connection& c) { ASSERT_TRUE(delete_library_rows(c, 7, search::testing::lib_uuid(7))); });
  // Only the record whose old id is 7 goes; the one that leads to 7 as its new id stays.
  EXPECT_EQ(read(), (std::vector<ReplacementRecord>{{3, "u3", 7, "u7"}}));
  // Starting at -1 keeps a query that never ran from passing as a count.
  std::int64_t items = -1, libs = -1;
  on_core([&](Connection& c) {
    items = c.query_i64("SELECT COUNT(*) FROM list_items WHERE library_id = 8").value();
    libs = c.query_i64("SELECT COUNT(*) FROM libraries").value();
  });
  EXPECT_EQ(items, 1);
  EXPECT_EQ(libs, 1);
  // A library no record names leaves the stored text as it was.
  store("[ {\"old_id\":3,\"old_uuid\":\"u3\",\"new_id\":7,\"new_uuid\":\"u7\"} ]");
  // The spaces inside the brackets would vanish if the list were parsed and written again, so
  // equal text proves it was left alone.
  on_core(
      [&](Connection& c) { ASSERT_TRUE(delete_library_rows(c, 8, search::testing::lib_uuid(8))); });
  EXPECT_EQ(stored(), "[ {\"old_id\":3,\"old_uuid\":\"u3\",\"new_id\":7,\"new_uuid\":\"u7\"} ]");
}


// An active set that no longer exists: a registration fails with the marker
// the set commands recognise; an import counts it as no set.
TEST_F(Rows, AnActiveSetThatIsGoneFailsWithTheMarker) {
  add_library(7);
  // A set exists, but the active uuid names another one, so the lookup fails although the table is
  // not empty.
  core("INSERT INTO library_sets (id, uuid, name, created_at) VALUES (1, 'set-1', 'S', 0);"
       "INSERT OR REPLACE INTO app_config (key, value) VALUES ('active_library_set_uuid', 'set-gone')");
  on_core([&](Connection& c) {
    auto joined = add_library_set_members(c, 7);
    ASSERT_FALSE(joined);
    ASSERT_NE(joined.error().other(), nullptr);
    EXPECT_EQ(joined.error().other()->text, "__library_set_not_found__");
    // The same call in this mode succeeds with the active set still missing.
    EXPECT_TRUE(add_library_set_members(c, 7, MissingActiveSet::CountsAsNone));
  });
  // Now the uuid matches the set with id 1, and the default mode adds the library to it.
  core("UPDATE app_config SET value = 'set-1' WHERE key = 'active_library_set_uuid'");
  std::int64_t members = -1;
  on_core([&](Connection& c) {
    ASSERT_TRUE(add_library_set_members(c, 7));
    members = c.query_i64("SELECT COUNT(*) FROM library_set_members WHERE set_id = 1 AND library_id = 7").value();
  });
  EXPECT_EQ(members, 1);
}

}  // namespace
}  // namespace orvane::domain::library

// The dialogs' stored documents through their save and load commands, on a
// real core database.
#include "database/db.h"
#include "preference_documents.h"
#include "settings_harness.h"

namespace orvane::commands::settings {
namespace {

namespace dbs = infra::database;
using testing::Outcome;

class PreferenceDocuments : public testing::SettingsTest {
 protected:
  // Throws on failure because gtest's ASSERT macros cannot be used in a constructor. The registry
  // and the fixture share one Db, so tests can look at the rows behind the commands.
  PreferenceDocuments() {
    auto opened = dbs::open_databases(tmp / "db", false);
    if (!opened) throw std::runtime_error(opened.error().display());
    db = std::make_shared<dbs::Db>(std::move(*opened));
    registry->manage(db);
  }
  std::shared_ptr<dbs::Db> db;
};

TEST_F(PreferenceDocuments, EveryDocumentRoundTripsByteForByte) {
  const std::string payloads[] = {
      R"({"cols":{"name":240,"count":80},"autotagOnImport":true})",
      "",     // empty text stays empty, never null
      "abc",  // not JSON: stored and returned as it came
      R"({"lastExportDir":"/home/音響/書き出し","precision":"strict"})",
  };
  // Walks the program's own list, so a document added there is covered with no change here. The
  // null check also catches two documents sharing a row: by the second one's turn the first has
  // already been saved.
  for (const auto& doc : preference_documents()) {
    SCOPED_TRACE(doc.key);
    Outcome before = call(std::string(doc.load_command));
    ASSERT_TRUE(before.ok) << before.value.dump();
    EXPECT_TRUE(before.value.is_null()) << "never saved reads as null";
    // Each payload overwrites the one before, so the empty text must replace a longer value and
    // not be taken for a missing one.
    for (const auto& payload : payloads) {
      Outcome saved = call(std::string(doc.save_command), {{"payload", payload}});
      ASSERT_TRUE(saved.ok) << saved.value.dump();
      EXPECT_TRUE(saved.value.is_null());
      Outcome loaded = call(std::string(doc.load_command));
      ASSERT_TRUE(loaded.ok);
      // Ends the test before get, which would throw on a value that is not a string.
      ASSERT_TRUE(loaded.value.is_string());
      EXPECT_EQ(loaded.value.get<std::string>(), payload);
    }
  }
}

TEST_F(PreferenceDocuments, ASaveReplacesOnlyItsOwnRow) {
  // Written past the commands, as a row that none of the saves below may touch.
  ASSERT_TRUE(store_document(*db, "watch_reconcile_minutes", "30"));
  ASSERT_TRUE(call("save_library_set_prefs", {{"payload", R"({"leftWidth":200})"}}).ok);
  ASSERT_TRUE(call("save_smart_templates", {{"payload", "[1]"}}).ok);
  ASSERT_TRUE(call("save_smart_templates", {{"payload", "[2]"}}).ok);

  // Reads the table itself, since a load command returns one value and would not show a duplicate
  // row. The two smart_templates saves must leave one row holding [2]; a plain second insert would
  // add a fourth entry.
  auto rows = dbs::db::with_core(*db, [](dbs::Connection& c) -> Result<std::vector<std::string>, dbs::DbError> {
    auto stmt = c.prepare("SELECT key || '=' || value FROM app_config WHERE key IN "
                          "('smart_templates','library_set_prefs','watch_reconcile_minutes') ORDER BY key");
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    std::vector<std::string> out;
    while (true) {
      auto row = stmt->step();
      if (!row) return unexpected(dbs::DbError(row.error()));
      // False here means that the rows are used up; a failed step was already returned as an
      // error.
      if (!*row) return out;
      // In SQLite, || with a NULL operand gives NULL, so a NULL value would appear as "?" and fail
      // the comparison.
      out.push_back(stmt->get_text(0).value_or("?"));
    }
  });
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_EQ(*rows, (std::vector<std::string>{"library_set_prefs={\"leftWidth\":200}",
                                             "smart_templates=[2]", "watch_reconcile_minutes=30"}));
  EXPECT_TRUE(call("load_ucs_autotag_prefs").value.is_null());
}

TEST_F(PreferenceDocuments, RefusesAMissingOrNonTextPayloadAndAMissingDatabase) {
  struct Case {
    const char* name;
    json::Json args;
    const char* want;
  };
  const Case cases[] = {
      {"missing", json::Json::object(),
       "invalid args `payload` for command `save_library_io_prefs`: command save_library_io_prefs "
       "missing required key payload"},
      {"number", {{"payload", 5}},
       "invalid args `payload` for command `save_library_io_prefs`: invalid type: number, expected "
       "a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = call("save_library_io_prefs", c.args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value, c.want);
  }
  EXPECT_TRUE(call("load_library_io_prefs").value.is_null()) << "nothing stored by the refusals";

  // An empty registry takes the place of the fixture's, while the host is kept. From here on no
  // call in this test finds the database.
  auto bare = std::make_shared<shell::StateRegistry>();
  app = shell::AppHandle(bare, host);
  Outcome unmanaged = call("load_smart_templates");
  EXPECT_FALSE(unmanaged.ok);
  EXPECT_EQ(unmanaged.value,
            "state not managed for field `db` on command `load_smart_templates`. You must call "
            "`.manage()` before using this command");
}

TEST_F(PreferenceDocuments, ASqliteFailureRejectsWithItsText) {
  // Without its table the save fails inside SQLite while the database stays open and managed, so
  // the reply shows SQLite's own message behind the "sqlite error: " prefix.
  ASSERT_TRUE(dbs::db::with_core_mut(*db, [](dbs::Connection& c) -> Result<void, dbs::DbError> {
    auto done = c.execute_batch("DROP TABLE app_config");
    if (!done) return unexpected(dbs::DbError(done.error()));
    return {};
  }));
  Outcome out = call("save_smart_templates", {{"payload", "[]"}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, "sqlite error: no such table: app_config");
}

}  // namespace
}  // namespace orvane::commands::settings

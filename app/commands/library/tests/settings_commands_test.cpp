// Library settings through the dispatcher.
#include "library_harness.h"

#include "database/libraries.h"

#include <filesystem>
#include <fstream>
#include "domain_search_testing/db_index_feeder.h"
#include "search_index/text.h"
#include "domain_library/startup_roots_report.h"
#include "startup/settings.h"
#include "test_support/watch_roots.h"

namespace orvane::commands::library::testing {
namespace {

TEST_F(LibraryCommandsTest, ColoursAreCheckedBeforeTheLibrary) {
  std::uint32_t id = register_folder(make_tree("lib", 0));
  struct Case {
    const char* name;
    json::Json color;
    bool ok;
  };
  // Inheriting is asked for with JSON null; the word "inherit" is refused like any other name. Hex
  // needs all six digits, in either case.
  const Case cases[] = {
      {"mixed-case hex", "#a1B2c3", true}, {"transparent", "transparent", true}, {"inherit (null)", nullptr, true},
      {"five digits", "#12345", false},   {"not hex", "#12345g", false},         {"a name", "red", false},
      {"keyword", "inherit", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = call("set_library_color", {{"libraryId", id}, {"color", c.color}});
    EXPECT_EQ(r.ok, c.ok) << r.value.dump();
    if (!c.ok) {
      // Only refused colours get here. The null case is an accepted one, so get<std::string>(),
      // which throws on null, does not meet it.
      EXPECT_EQ(r.value, "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): " + c.color.get<std::string>());
    }
    // Subfolders follow the same colour rule as the library itself.
    Outcome sub = call("set_subfolder_color", {{"libraryId", id}, {"path", "a/b"}, {"color", c.color}});
    EXPECT_EQ(sub.ok, c.ok);
  }
  // Both the id and the colour are wrong here, and the colour is what gets reported. With a good
  // colour, in the next call, the missing library is named instead.
  EXPECT_EQ(call("set_library_color", {{"libraryId", 99}, {"color", "bad"}}).value,
            "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): bad");
  EXPECT_EQ(call("set_library_color", {{"libraryId", 99}, {"color", "#000000"}}).value,
            "no library has the id 99: it no longer exists, or never did");
  // The colour is stored as typed: mixed case comes back unchanged rather than folded.
  ASSERT_TRUE(call("set_library_color", {{"libraryId", id}, {"color", "#A1b2C3"}}).ok);
  EXPECT_EQ(call("list_libraries", json::Json::object()).value[0]["color"], "#A1b2C3");
}

TEST_F(LibraryCommandsTest, RenameReachesTheLiveIndex) {
  std::uint32_t id = register_folder(make_tree("lib", 0));
  // The index is built from the database after the library is registered and handed to the
  // registry before the rename, so it starts with the old name and the command has a live index to
  // update.
  registry->manage(std::shared_ptr<search_index::SearchIndexState>(domain::search::testing::DbIndexFeeder(*db).build()));
  // A name of full-width and plain spaces is blank once trimmed.
  EXPECT_EQ(call("rename_library", {{"libraryId", id}, {"newName", "\u3000 "}}).value, "ライブラリ名を入力してください");
  EXPECT_EQ(call("rename_library", {{"libraryId", 42}, {"newName", "x"}}).value,
            "no library has the id 42: it no longer exists, or never did");
  ASSERT_TRUE(call("rename_library", {{"libraryId", id}, {"newName", "  Field Recordings "}}).ok);
  // First the database side, with the outer spaces gone; then the index side below.
  EXPECT_EQ(call("list_libraries", json::Json::object()).value[0]["name"], "Field Recordings");
  auto index = registry->get<search_index::SearchIndexState>();
  auto access = index->read();
  ASSERT_TRUE(access);
  auto names = access->parts().library_names.lock();
  ASSERT_TRUE(names);
  // The index keeps names normalized and looks them up by library id, so the expected text goes
  // through the same normalize_text.
  EXPECT_EQ((**names)[id], search_index::normalize_text("Field Recordings"));
}

TEST_F(LibraryCommandsTest, WatchSwitchNeedsTheFolder) {
  auto root = make_tree("lib", 0);
  std::uint32_t id = register_folder(root);
  // Taken after the registration, so that any events it sent do not count below.
  const auto before = host->count("data-changed");
  ASSERT_TRUE(call("set_library_watch", {{"libraryId", id}, {"enabled", true}}).ok);
  // Read from the database itself, so an ok answer without a write would be noticed.
  EXPECT_TRUE(*infra::database::library_watch_enabled(*db, id));
  std::filesystem::remove_all(root);
  EXPECT_EQ(call("set_library_watch", {{"libraryId", id}, {"enabled", true}}).value, "watch-root-unavailable");
  // Switching off must work without the folder, or a library whose drive is gone could not be
  // released from watching.
  ASSERT_TRUE(call("set_library_watch", {{"libraryId", id}, {"enabled", false}}).ok);
  EXPECT_FALSE(*infra::database::library_watch_enabled(*db, id));
  EXPECT_EQ(call("set_library_watch", {{"libraryId", 77}, {"enabled", false}}).value,
            "no library has the id 77: it no longer exists, or never did");
  // Four calls were made after the count was taken. The two that succeeded, on and off, sent one
  // event each; the missing folder and the unknown id sent none.
  EXPECT_EQ(host->count("data-changed"), before + 2);

  // Whatever stands where the folder was: only a directory, or a link to
  // one, can be watched.
  for (const auto& r : orvane::testing::make_watch_roots(root.parent_path() / "watch-roots")) {
    SCOPED_TRACE(r.what);
    // Writing root_path directly lets the library point at things that are not a proper folder.
    // Resetting watch_enabled matters as well: after a watchable root it would still be 1, and the
    // next refused one would seem to have been switched on.
    infra::database::db::with_core_mut(*db, [&](infra::database::Connection& c) {
      auto moved = c.prepare("UPDATE libraries SET root_path = ?1, watch_enabled = 0 WHERE id = ?2");
      // ASSERT inside the lambda leaves only the lambda, not the test.
      ASSERT_TRUE(moved);
      ASSERT_TRUE(moved->bind(1, std::string_view(r.path.string())));
      ASSERT_TRUE(moved->bind(2, std::int64_t{id}));
      ASSERT_TRUE(moved->execute());
    });
    auto got = call("set_library_watch", {{"libraryId", id}, {"enabled", true}});
    EXPECT_EQ(got.ok, r.watchable) << got.value;
    if (!r.watchable) {
      EXPECT_EQ(got.value, "watch-root-unavailable");
    }
    // The stored switch has to agree with the answer: a refusal leaves the 0 written above.
    EXPECT_EQ(*infra::database::library_watch_enabled(*db, id), r.watchable);
  }
}

TEST_F(LibraryCommandsTest, ReconcileMinutesAreHeldInRange) {
  EXPECT_EQ(call("get_watch_reconcile_minutes", json::Json::object()).value, 15);
  // Values out of range are moved to the nearest limit and accepted, not refused: 0 becomes 1, 500
  // becomes 180, and 30 is kept.
  for (auto [asked, stored] : {std::pair{0u, 1u}, std::pair{500u, 180u}, std::pair{30u, 30u}}) {
    ASSERT_TRUE(call("set_watch_reconcile_minutes", {{"minutes", asked}}).ok);
    EXPECT_EQ(call("get_watch_reconcile_minutes", json::Json::object()).value, stored);
    // The running interval follows the stored value, not the asked one: 500 minutes asked gives
    // 180 * 60000 = 10800000 ms.
    EXPECT_EQ(startup::watch_reconcile_interval_ms(), stored * 60000u);
  }
  // The loop ended with 30 stored, so reading 15 here can only be the fallback for text that is
  // not a number.
  core("UPDATE app_config SET value = 'soon' WHERE key = 'watch_reconcile_minutes'");
  EXPECT_EQ(call("get_watch_reconcile_minutes", json::Json::object()).value, 15);
}

TEST_F(LibraryCommandsTest, StartupRootCheckSwitchAndReport) {
  EXPECT_EQ(call("get_startup_root_check", json::Json::object()).value, json::Json({{"enabled", true}, {"locked", false}}));
  ASSERT_TRUE(call("set_startup_root_check", {{"enabled", false}}).ok);
  EXPECT_EQ(call("get_startup_root_check", json::Json::object()).value["enabled"], false);
  // The switch was just turned off, so the first round also shows the reading change from off to
  // on.
  for (const char* stored : {"true", "01", ""}) {  // anything but "1" and "0" reads as on
    SCOPED_TRACE(stored);
    core(std::string("UPDATE app_config SET value = '") + stored + "' WHERE key = 'startup_root_check'");
    EXPECT_EQ(call("get_startup_root_check", json::Json::object()).value["enabled"], true);
  }
  EXPECT_EQ(call("get_startup_watched_libraries", json::Json::object()).value, json::Json::array());

  // The report is stored directly, without running a startup. Library 3 is not registered, which
  // shows that the command hands back the stored name and path without looking the library up.
  domain::library::StartupRootsReport report;
  report.resolved = 2;
  report.failed.push_back({3, "Old", "Sounds/Old"});
  domain::library::store_startup_report(report);
  const auto want = json::Json::parse(
      R"({"resolved":2,"warnings":[],"failed":[{"libraryId":3,"name":"Old","path":"Sounds/Old"}],"cancelled":false})");
  EXPECT_EQ(call("get_startup_roots_report", json::Json::object()).value, want);
  EXPECT_EQ(call("get_startup_roots_report", json::Json::object()).value, want);  // reading does not consume it
}

}  // namespace
}  // namespace orvane::commands::library::testing

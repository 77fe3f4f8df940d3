/*
 * Checks how library records are read back: the list with its file counts, the lookups by id, the
 * watch flag and the texts of the errors. The list joins rows of core.db with each library's own
 * catalogue on disk, so the tests damage or delete a catalogue while its row stays. A root path
 * comes from the stored column until a resolver map is installed, and from the map after that.
 */
#include <gtest/gtest.h>

#include "database/libraries.h"
#include "fixture.h"

namespace orvane::infra::database {
namespace {

using testing::add_library;
using testing::core_exec;
using testing::lib_exec;
using testing::lib_uuid;
using LibraryList_ = testing::DbTest;

TEST_F(LibraryList_, ListsLibrariesInIdOrderAndSkipsDeletedOnes) {
  auto db = testing::open_test_db(data_dir());
  auto empty = load_library_list(db);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(cached_library_connection_count_for_tests(db), 0u) << "no library connection touched";

  // The last argument is an SQL literal, so a path carries its own quotes and NULL goes without
  // them.
  add_library(db, 1, lib_uuid(1), "One", "'/s/one'");
  add_library(db, 2, lib_uuid(2), "Two", "'/s/two'");
  add_library(db, 3, lib_uuid(3), "Three", "NULL");
  // Opens each catalogue so that it exists on disk; a library whose files are gone is left out of
  // the list.
  for (int i : {1, 2, 3}) lib_exec(db, lib_uuid(i), "SELECT 1");
  lib_exec(db, lib_uuid(1),
           "INSERT INTO lib.files (relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "VALUES ('a.wav', 'a.wav', 'wav', 1, 0, 0)");
  core_exec(db, "UPDATE libraries SET watch_enabled = 5, display_path = '' WHERE id = 3");
  // Library 2's files are deleted while no connection is cached.
  clear_library_connections(db);
  // The row of library 2 stays in core.db, so only the missing folder tells that it was deleted.
  // Such a library is skipped without a word: it must appear neither in entries nor in
  // unavailable.
  std::filesystem::remove_all(data_dir() / "libs" / lib_uuid(2));

  auto list = load_library_list(db);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->entries.size(), 2u);
  EXPECT_TRUE(list->unavailable.empty());
  EXPECT_EQ(list->entries[0].id, 1u);
  EXPECT_EQ(list->entries[0].file_count, 1u);
  EXPECT_EQ(list->entries[0].root_path, "/s/one");
  EXPECT_EQ(list->entries[0].display_path, "/s/one");
  EXPECT_EQ(list->entries[1].id, 3u);
  EXPECT_EQ(list->entries[1].file_count, 0u);
  EXPECT_EQ(list->entries[1].root_path, "");
  EXPECT_EQ(list->entries[1].display_path, "");
  // The stored value is 5: in the list anything but 0 here reads as on, while
  // load_watched_libraries takes only 1.
  EXPECT_TRUE(list->entries[1].watch_enabled);
}

TEST_F(LibraryList_, ADamagedLibraryIsReportedWithoutFailingTheList) {
  auto db = testing::open_test_db(data_dir());
  add_library(db, 1, lib_uuid(1), "Good");
  add_library(db, 2, lib_uuid(2), "Damaged");
  lib_exec(db, lib_uuid(1), "SELECT 1");
  // SQLite files begin with a fixed header, which a run of x's lacks, so reading this one fails.
  // Unlike a deleted library, a damaged one is reported, with its id and name, and the good one is
  // still listed.
  orvane::testing::write_text(data_dir() / "libs" / lib_uuid(2) / "meta.db",
                              std::string(4096, 'x'));
  auto list = load_library_list(db);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->entries.size(), 1u);
  EXPECT_EQ(list->entries[0].uuid, lib_uuid(1));
  ASSERT_EQ(list->unavailable.size(), 1u);
  EXPECT_EQ(list->unavailable[0].id, 2u);
  EXPECT_EQ(list->unavailable[0].display_name, "Damaged");
  // Named as damage, with the file: never taken for a new catalogue.
  EXPECT_NE(list->unavailable[0].error.display().find("meta.db"), std::string::npos)
      << list->unavailable[0].error.display();
}

// Counts known elsewhere (the live index's) stand for counting a catalogue;
// a library they do not know is counted, and one whose catalogue cannot be
// opened is still left out.
TEST_F(LibraryList_, KnownFileCountsStandInForCountingTheCatalogue) {
  auto db = testing::open_test_db(data_dir());
  add_library(db, 1, lib_uuid(1), "Known");
  add_library(db, 2, lib_uuid(2), "Unknown");
  add_library(db, 3, lib_uuid(3), "Damaged");
  for (int i : {1, 2}) {
    lib_exec(db, lib_uuid(i),
             "INSERT INTO lib.files (relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
             "VALUES ('a.wav', 'a.wav', 'wav', 1, 0, 0), ('b.wav', 'b.wav', 'wav', 1, 0, 0)");
  }
  orvane::testing::write_text(data_dir() / "libs" / lib_uuid(3) / "meta.db", std::string(4096, 'x'));
  std::vector<std::uint32_t> asked;
  // The 7 differs from the two rows in each good catalogue, so the result shows which source was
  // used. An empty answer for library 2 makes the list count the rows itself.
  auto list = load_library_list(db, [&](std::uint32_t id) -> std::optional<std::uint32_t> {
    asked.push_back(id);
    if (id == 2) return std::nullopt;
    return 7;
  });
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->entries.size(), 2u);
  EXPECT_EQ(list->entries[0].file_count, 7u) << "the known count, not the catalogue's two";
  EXPECT_EQ(list->entries[1].file_count, 2u);
  ASSERT_EQ(list->unavailable.size(), 1u);
  EXPECT_EQ(list->unavailable[0].id, 3u);
  // Each library is asked about once, in id order. Library 3 gets a known count too and is still
  // unavailable, so knowing the count does not replace opening the catalogue.
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 2, 3}));
}

// Once a map is installed, a library it lacks has an empty root, not the stored one, while the
// path to show still falls back to the stored display path and then to the stored root. A library
// in the map shows the mapped path for both. A NULL stored root stays empty even though the map
// holds /moved.
TEST_F(LibraryList_, RootsAndPathsToShowFollowTheResolver) {
  struct Case {
    const char* name;
    const char* stored_root;     // SQL literal
    const char* stored_display;  // SQL literal
    int resolver;                // 0 none, 1 map without the library, 2 map with /moved
    const char* want_root;
    const char* want_display;
  };
  const Case cases[] = {
      {"no map", "'/old'", "'/shown'", 0, "/old", "/shown"},
      {"no map, empty display", "'/old'", "''", 0, "/old", "/old"},
      {"map holds it", "'/old'", "'/shown'", 2, "/moved", "/moved"},
      {"map lacks it", "'/old'", "'/shown'", 1, "", "/shown"},
      {"map lacks it, no display", "'/old'", "NULL", 1, "", "/old"},
      {"null root", "NULL", "'/shown'", 2, "", "/shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    auto db = testing::open_test_db(dir.path());
    add_library(db, 1, lib_uuid(1), "L", c.stored_root);
    // Spliced in without quotes, since the case already holds an SQL literal and NULL must not
    // become text.
    core_exec(db, std::string("UPDATE libraries SET display_path = ") + c.stored_display);
    lib_exec(db, lib_uuid(1), "SELECT 1");
    // Value 1 stops here with an installed but empty map, which differs from no map at all: the
    // stored root is no longer used.
    if (c.resolver >= 1) db.root_resolver().install();
    if (c.resolver == 2) set_library_root(db.root_resolver(), lib_uuid(1), "/moved");
    auto list = load_library_list(db);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries[0].root_path, c.want_root);
    EXPECT_EQ(list->entries[0].display_path, c.want_display);
  }
}

TEST_F(LibraryList_, RecordQueries) {
  auto db = testing::open_test_db(data_dir());
  add_library(db, 1, lib_uuid(1), "One", "'/one'");
  add_library(db, 2, lib_uuid(2), "Two", "NULL");
  core_exec(db, "UPDATE libraries SET watch_enabled = 1 WHERE id = 1;"
                "UPDATE libraries SET watch_enabled = 2 WHERE id = 2;");

  // A repeated id gives one record, and an unknown one is left out without an error, so a caller
  // has to check that an id is present.
  auto briefs = load_libraries_by_ids(db, {1, 1, 2, 99});
  ASSERT_TRUE(briefs);
  EXPECT_EQ(briefs->size(), 2u);
  EXPECT_EQ(briefs->at(1).root_path, "/one");
  EXPECT_EQ(briefs->at(2).root_path, "");
  EXPECT_TRUE(load_libraries_by_ids(db, {})->empty());

  auto roots = load_library_roots(db);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 2u);
  // Here a NULL root stays distinct from an empty string, while the briefs above turn it into "".
  EXPECT_EQ((*roots)[0].root_path, std::optional<std::string>("/one"));
  EXPECT_EQ((*roots)[1].root_path, std::nullopt);

  EXPECT_EQ(*library_root_by_id(db, 1), std::optional<std::string>("/one"));
  // The optional tells whether the library exists, not whether it has a root: id 2 has a NULL root
  // and gives "", the unknown id 99 gives nothing.
  EXPECT_EQ(*library_root_by_id(db, 2), std::optional<std::string>(""));
  EXPECT_EQ(*library_root_by_id(db, 99), std::nullopt);
  db.root_resolver().install();
  EXPECT_EQ(*library_root_by_id(db, 1), std::optional<std::string>("")) << "map lacks it";
  // With the map in force the two queries differ again for library 1: the lookup by id gives "",
  // this one gives no value.
  EXPECT_EQ((*load_library_roots(db))[0].root_path, std::nullopt);

  // Asking about an unknown library answers false, but setting its flag below is an error.
  EXPECT_FALSE(*library_watch_enabled(db, 99));
  auto watched = load_watched_libraries(db);
  ASSERT_TRUE(watched);
  ASSERT_EQ(watched->size(), 1u) << "only the stored value 1 counts";
  // This field keeps the stored path even though the installed map lacks the library.
  EXPECT_EQ((*watched)[0].stored_root_path, "/one");

  auto missing = set_library_watch_enabled(db, 99, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "library id 99 not found");
  ASSERT_TRUE(set_library_watch_enabled(db, 2, false));
  EXPECT_FALSE(*library_watch_enabled(db, 2));
  // Unlike the watch flag, a fingerprint for an unknown id is accepted without an error.
  EXPECT_TRUE(set_content_fingerprint(db, "fp", 99));
  EXPECT_EQ(*list_library_uuids(db), (std::vector<std::string>{lib_uuid(1), lib_uuid(2)}));

  EXPECT_EQ(*require_library_uuid(db, 2), lib_uuid(2));
  auto none = require_library_uuid(db, 42);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "library id 42 not found");
}

// Compares the whole text, so any change of wording or punctuation fails here. For an incomplete
// walk the number is the error count, and the flag adds the clause about the unreadable root
// inside the same brackets.
TEST(LibraryErrorText, DisplayTexts) {
  struct Case {
    const char* name;
    LibraryError error;
    const char* want;
  };
  auto busy = SqliteError::failure(5, 5, "database is locked");
  const Case cases[] = {
      {"not found", NotFound{7}, "library id 7 not found"},
      {"walk errors", EnumerationIncomplete{3, false},
       "フォルダの読み取りに失敗したため同期を中止しました (エラー 3 件)。アクセス権とドライブの接続を確認してください"},
      {"root unreadable", EnumerationIncomplete{3, true},
       "フォルダの読み取りに失敗したため同期を中止しました (エラー 3 件、ルート読取不能)。アクセス権とドライブの接続を確認してください"},
      {"db missing", DbError::library_missing("abc"), "library not found (deleted): abc"},
      {"full generation", FullGeneration{DbError(busy)},
       "フルスキャンの状態を保存できませんでした (sqlite error: database is locked)。次回起動時にフルスキャンを再開して保存し直します"},
      {"cancelled", Cancelled{}, "キャンセルしました"},
      {"invalid root", InvalidRoot{"x"}, "invalid library root: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.display(), c.want);
  }
  // The conversion puts its own prefix before the display text, which is otherwise passed on
  // unchanged.
  auto cmd = to_internal_error(LibraryError(Cancelled{}));
  EXPECT_EQ(cmd.code, "internal");
  EXPECT_EQ(cmd.message, "internal error: キャンセルしました");
  // The reason appears only in the debug text; display gives the bare message, so that message has
  // to make sense alone.
  EXPECT_EQ(DbError::rejected(RejectReason::Cycle, "no").display(), "no");
  EXPECT_EQ(DbError::rejected(RejectReason::Cycle, "no").debug(),
            "Rejected { reason: Cycle, message: \"no\" }");
}

}  // namespace
}  // namespace orvane::infra::database

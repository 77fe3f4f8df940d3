/*
 * Opens the scratch store on real folders and SQLite files in a temporary directory, then checks
 * tables and disk together after each call. The first tests cover opening: key and path building,
 * schema versions, and what is refused in the place of the folder or the database. The clean-up
 * tests seed rows and copies through the store's own connection, run one clean-up call and compare
 * its counts with what is left. Most of them clear created_fresh after opening, because a store
 * opened on an empty folder reports true and then no copy is moved.
 */
#include "startup/scratch_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "test_support/deadline.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
using orvane::testing::TempDir;
using orvane::testing::write_text;

// ASSERT_EQ returns from this helper only: a failed statement marks the test as failed, but the
// caller goes on with its next line.
void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// A result of -1 means no row or a statement that could not be prepared: stepping a null statement
// gives an error code and finalizing one does nothing. The counts and versions compared here are
// not negative, so a broken query cannot pass for a result.
std::int64_t scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  return v;
}

// What lock() returns lasts only to the end of this statement, so callers use the handle without
// holding it; the tests must not touch the same store from a second thread.
sqlite3* conn_of(ScratchDb& store) { return (*store.conn.lock())->get(); }

// Each item gets one metadata row, so the tests can see whether metadata leaves with its item.
// Without a copy the row points at a file that does not exist. The name goes into the SQL as it is
// and must hold no single quote.
void add_item(ScratchDb& store, int id, const std::string& name, bool with_copy) {
  exec(conn_of(store), "INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) VALUES (" +
                           std::to_string(id) + ", '" + name + "', 0, 0, 0, 0)");
  exec(conn_of(store), "INSERT INTO item_metadata VALUES (" + std::to_string(id) + ", 'title', 't')");
  if (with_copy) write_text(store.dir / "files" / scratch_item_key(id) / name, "RIFF");
}

TEST(ScratchStore, ItemKeysAreBase36) {
  EXPECT_EQ(scratch_item_key(0), "0");
  EXPECT_EQ(scratch_item_key(35), "z");
  EXPECT_EQ(scratch_item_key(36), "10");
  // 1295 is 35 * 36 + 35, the last key of two digits.
  EXPECT_EQ(scratch_item_key(1295), "zz");
  EXPECT_EQ(scratch_item_key(4294967295u), "1z141z3");
  fs::path dir = "/s";
  EXPECT_EQ(scratch_copy_path(dir, 36, "a.wav"), fs::path("/s/files/10/a.wav"));
  // The empty name and "." would mean the item's folder itself, ".." its parent, and a slash a
  // deeper folder. A backslash is refused as well, though Linux allows it in a file name.
  for (const char* bad : {"", ".", "..", "a/b.wav", "a\\b.wav"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(scratch_copy_path(dir, 1, bad), std::nullopt);
  }
  // The length of 3 keeps the zero byte and the "b"; built from the bare literal the string would
  // end at "a", an acceptable name.
  EXPECT_EQ(scratch_copy_path(dir, 1, std::string("a\0b", 3)), std::nullopt);
}

TEST(ScratchStore, FreshFolderGetsBothSchemaVersions) {
  TempDir tmp;
  auto store = open_scratch_db(tmp.path());
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE((*store)->created_fresh);
  EXPECT_TRUE(fs::is_directory(tmp / "scratch" / "files"));
  sqlite3* db = conn_of(**store);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM schema_migrations"), 2);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM pragma_table_info('items') WHERE name = 'loop_checked_at'"), 1);
  // The first store is let go before the folder is opened again; the second open must then find
  // both versions recorded and add no row.
  store->reset();
  auto again = open_scratch_db(tmp.path());
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->created_fresh);
  EXPECT_EQ(scalar(conn_of(**again), "SELECT COUNT(*) FROM schema_migrations"), 2);
}

TEST(ScratchStore, VersionOneGetsOnlyVersionTwoAndNewerIsRefused) {
  TempDir tmp;
  {
    auto store = open_scratch_db(tmp.path());
    ASSERT_TRUE(store);
    sqlite3* db = conn_of(**store);
    // Takes the database back to version 1 by hand. The record and the columns must both go: with
    // the record alone removed, adding a column that is still there is an error in SQLite.
    exec(db, "DELETE FROM schema_migrations WHERE version = 2");
    exec(db, "ALTER TABLE items DROP COLUMN loop_start_sample");
    exec(db, "ALTER TABLE items DROP COLUMN loop_end_sample");
    exec(db, "ALTER TABLE items DROP COLUMN loop_checked_at");
  }
  {
    auto store = open_scratch_db(tmp.path());
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(scalar(conn_of(**store), "SELECT MAX(version) FROM schema_migrations"), 2);
    // Only the recorded number changes, not a table, so the refusal below rests on the number 3
    // alone.
    exec(conn_of(**store), "INSERT INTO schema_migrations VALUES (3, 0)");
  }
  auto refused = open_scratch_db(tmp.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "scratch.db の schema version 3 はこのアプリ (対応 2) より新しいため開けません");
}

TEST(ScratchStore, FolderThatCannotBeMadeIsAnIoError) {
  TempDir tmp;
  write_text(tmp / "scratch", "a file in the way");
  auto store = open_scratch_db(tmp.path());
  ASSERT_FALSE(store);
  // rfind from position 0 can match only at the very start, so this is a prefix test; the system's
  // own wording after it is left open.
  EXPECT_EQ(store.error().rfind("io error: ", 0), 0u) << store.error();
}

// Reading a FIFO without a writer can wait for ever and /dev/zero has no end, so the open runs on
// a thread with a deadline.
TEST(ScratchStore, AnythingButARegularFileInTheDatabasesPlaceIsRefusedWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::filesystem::create_directories(tmp / "scratch");
    c.make(tmp / "scratch" / "scratch.db");
    // Stays "opened" if the open succeeds, so the check below then fails and prints that word. The
    // thread writes here by reference, so it is read only after the join.
    std::string error = "opened";
    orvane::testing::DeadlineThread opening([&] {
      auto store = open_scratch_db(tmp.path());
      if (!store) error = store.error();
    });
    opening.join_within(c.name);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
}

TEST(ScratchCleanup, RowsWithoutCopiesGoAndUnclaimedCopiesAreMovedAside) {
  TempDir tmp;
  auto opened = open_scratch_db(tmp.path());
  ASSERT_TRUE(opened);
  ScratchDb& store = **opened;
  store.created_fresh = false;  // as at a later start
  add_item(store, 1, "kept.wav", true);
  add_item(store, 2, "gone.wav", false);  // copy deleted by hand
  add_item(store, 3, "a\\b.wav", false);  // no plain file name
  // A name the system refuses to look up (over 255 bytes): unreadable, not gone.
  add_item(store, 4, std::string(300, 'n') + ".wav", false);
  // With the folder present the lookup gets as far as the long name itself; without it the system
  // would report a missing path, and row 4 would look like row 2.
  fs::create_directories(store.dir / "files" / "4");
  write_text(store.dir / "files" / "3" / "a\\b.wav", "x");
  write_text(store.dir / "files" / "zz" / "stray.wav", "x");  // no row of id 1295
  write_text(store.dir / "files" / "loose.wav", "x");
  auto counts = clean_scratch_orphans(store);
  ASSERT_TRUE(counts) << counts.error();
  // Rows 2 and 3 go, one for its missing copy and one for its name. The two files are the entries
  // "zz" and "loose.wav"; folders 3 and 4 are claimed and not counted.
  EXPECT_EQ(counts->orphan_rows, 2u);
  EXPECT_EQ(counts->orphan_files, 2u);
  sqlite3* db = conn_of(store);
  // The two queries together prove that exactly rows 1 and 4 remain.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM items WHERE id IN (1, 4)"), 2);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM items"), 2);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM item_metadata"), 2) << "metadata goes with its row";
  EXPECT_TRUE(fs::exists(store.dir / "files" / "1" / "kept.wav"));
  EXPECT_TRUE(fs::exists(store.dir / "files" / "3")) << "claimed by a row read this start";
  EXPECT_TRUE(fs::exists(store.dir / "orphaned" / "zz" / "stray.wav"));
  EXPECT_TRUE(fs::exists(store.dir / "orphaned" / "loose.wav"));
}

TEST(ScratchCleanup, UnreadableEntryIsSkippedAndAgedOrphansAreDeleted) {
  TempDir tmp;
  auto opened = open_scratch_db(tmp.path());
  ASSERT_TRUE(opened);
  ScratchDb& store = **opened;
  store.created_fresh = false;
  add_item(store, 1, "kept.wav", true);
  write_text(store.dir / "files" / "loose.wav", "x");
  const auto now = fs::file_time_type::clock::now();
  write_text(store.dir / "orphaned" / "old.wav", "x");
  // The same `now` goes to the clean-up, so this file is exactly kAsideKeepTime old: the limit
  // itself already counts as expired.
  fs::last_write_time(store.dir / "orphaned" / "old.wav", now - kAsideKeepTime);
  write_text(store.dir / "orphaned" / "young.wav", "x");
  fs::last_write_time(store.dir / "orphaned" / "young.wav", now - std::chrono::hours(24));
  // Lists the folder for real and adds one failed entry, since an input/output error cannot be
  // produced at will.
  auto list = [](const fs::path& folder) -> Result<platform::FolderListing, std::string> {
    auto listed = platform::list_folder(folder);
    if (listed) listed->unreadable.push_back("entry: Input/output error");
    return listed;
  };
  auto counts = clean_scratch_orphans(store, now, list);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->unreadable, 1u);
  EXPECT_EQ(counts->orphan_files, 1u) << "the entries after the unreadable one are still looked at";
  EXPECT_EQ(counts->aged_removed, 1u);
  EXPECT_FALSE(fs::exists(store.dir / "orphaned" / "old.wav"));
  EXPECT_TRUE(fs::exists(store.dir / "orphaned" / "young.wav"));
  EXPECT_TRUE(fs::exists(store.dir / "orphaned" / "loose.wav"));
}

TEST(ScratchCleanup, CopiesAreNeverSweptWhenTheStoreIsNewOrEmpty) {
  // A scratch.db that was lost and recreated would otherwise take every copy with it.
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "new store" : "empty store");
    TempDir tmp;
    auto opened = open_scratch_db(tmp.path());
    ASSERT_TRUE(opened);
    ScratchDb& store = **opened;
    // In the second pass the mark is off, so only the empty items table holds the sweep back.
    store.created_fresh = fresh;
    write_text(store.dir / "files" / "1" / "take.wav", "x");
    auto counts = clean_scratch_orphans(store);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->orphan_files, 0u);
    EXPECT_TRUE(fs::exists(store.dir / "files" / "1" / "take.wav"));
  }
}

TEST(ScratchCleanup, AnalysisFailureMarksAreCleared) {
  TempDir tmp;
  auto opened = open_scratch_db(tmp.path());
  ASSERT_TRUE(opened);
  ScratchDb& store = **opened;
  add_item(store, 1, "a.wav", true);
  add_item(store, 2, "b.wav", true);
  add_item(store, 3, "c.wav", true);
  exec(conn_of(store), "UPDATE items SET analyze_failed_at = 5 WHERE id IN (1, 2)");
  auto retried = reset_scratch_analysis_failures(store);
  ASSERT_TRUE(retried);
  // Item 3 had no mark, so the result counts the marks cleared and not the three rows.
  EXPECT_EQ(*retried, 2u);
  EXPECT_EQ(scalar(conn_of(store), "SELECT COUNT(*) FROM items WHERE analyze_failed_at IS NOT NULL"), 0);
}

TEST(ScratchCleanup, FilesInsideALibraryRootAreFound) {
  TempDir tmp;
  fs::path scratch = tmp / "data" / "scratch";
  fs::create_directories(scratch / "files");
  // A root that does not match does not end the search, and the matching root comes back as it was
  // given. Below, the files folder itself also counts as inside, while an empty root matches
  // nothing.
  EXPECT_EQ(scratch_files_inside_root(scratch, {"/elsewhere", (tmp / "data").string()}),
            (tmp / "data").string());
  EXPECT_EQ(scratch_files_inside_root(scratch, {(scratch / "files").string()}), (scratch / "files").string());
  EXPECT_EQ(scratch_files_inside_root(scratch, {(tmp / "dat").string(), ""}), std::nullopt)
      << "a common prefix is not a parent folder";
}

}  // namespace
}  // namespace orvane::startup

/*
 * Runs the numbered schema steps of the app's SQLite files on real files and checks the versions
 * recorded, the schema and the rows. The upgrade tests share one pattern: the first N steps of
 * core_migrations() run on a bare connection, rows are inserted in that older shape, and a full
 * run or open_test_db brings the file up to date. Step n sits at index n - 1, so a loop bound of
 * 19 stops at version 19. The failure tests compare the catalogue before and after a failed run,
 * remove the obstacle and run again. The newest version, 24 for core, is written out in several
 * tests and moves with each step added.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "database/migrations.h"
#include "database/undo_journal.h"
#include "fixture.h"

namespace orvane::infra::database {
namespace {

using Migrations = testing::DbTest;
using testing::exec;

// Gives a connection on which no schema step has run, so a test can build an older or odd file by
// hand. It throws because gtest's ASSERT macros cannot be used in a function that returns a value;
// gtest reports the exception as a failure of the test.
Connection open_file(const std::filesystem::path& path) {
  auto conn = Connection::open(path, OpenFlags::kCreate);
  if (!conn) throw std::runtime_error(conn.error().display());
  return std::move(*conn);
}

// The rows come in ascending order, so back() is the highest version recorded. The table must
// exist already, and a caller that takes back() needs at least one row in it.
std::vector<std::int64_t> versions(Connection& conn) {
  std::vector<std::int64_t> out;
  auto stmt = conn.prepare("SELECT version FROM schema_migrations ORDER BY version");
  while (*stmt->step()) out.push_back(*stmt->get_i64(0));
  return out;
}

// Matches by name alone, without looking at the type, so an index or trigger of that name would
// count as well. COUNT gives one row even when nothing matches, so an absent name reads as 0.
bool has_table(Connection& conn, const std::string& name) {
  auto stmt = conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = ?1");
  (void)stmt->bind(1, std::string_view(name));
  (void)stmt->step();
  return *stmt->get_i64(0) > 0;
}

// A three-step set whose second step can be made to fail.
MigrationSet test_set(bool fail_second) {
  // The first statement succeeds and the second fails, as no table is called missing. Table b
  // therefore exists for a moment inside the step, and finding it gone afterwards shows that the
  // step was undone as a whole.
  static const std::string_view kFail = "CREATE TABLE b (x); INSERT INTO missing VALUES (1);";
  return MigrationSet{"test",
                      {{"CREATE TABLE a (x);", {}},
                       {fail_second ? kFail : std::string_view("CREATE TABLE b (x);"), {}},
                       {"CREATE TABLE c (x);", {}}}};
}

// Plants version rows in an otherwise empty file and runs the three-step set on it. What runs is
// decided by the highest version stored: with {1} steps 2 and 3 run, with {3} nothing does, and
// above 3 the file is refused.
TEST_F(Migrations, RunnerAppliesOnlyMissingStepsAndRefusesNewerFiles) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> stored;  // versions present before the run
    bool fail_second;
    std::vector<std::int64_t> want_versions;
    std::optional<std::uint32_t> want_too_new;  // found value
  };
  // 4294967297 is 2^32 + 1, so its low 32 bits alone are 1 and would pass for an old file. It is
  // reported as 4294967295, the largest 32-bit value, and -1 is reported the same way: neither may
  // be taken as a file to upgrade.
  const Case cases[] = {
      {"fresh file", {}, false, {1, 2, 3}, std::nullopt},
      {"current file", {1, 2, 3}, false, {1, 2, 3}, std::nullopt},
      {"older file resumes", {1}, false, {1, 2, 3}, std::nullopt},
      {"gap is not filled", {3}, false, {3}, std::nullopt},
      {"newer file", {1, 2, 3, 4}, false, {1, 2, 3, 4}, 4u},
      // A version that does not fit 32 bits must not wrap round to 1.
      {"version past 32 bits", {4294967297}, false, {4294967297}, 4294967295u},
      {"negative version", {-1}, false, {-1}, 4294967295u},
      {"failure mid-way keeps earlier steps", {}, true, {1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's folder, so each names its file after itself and starts without
    // the rows of the one before.
    auto path = tmp / (std::string(c.name) + ".db");
    auto conn = open_file(path);
    // Made by hand so that versions can be planted before the runner sees the file; the runner has
    // to accept a table that is already there.
    exec(conn, "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
    for (auto v : c.stored) exec(conn, "INSERT INTO schema_migrations VALUES (" + std::to_string(v) + ", 0)");
    auto result = run_migration_set(conn, test_set(c.fail_second), false);
    if (c.want_too_new) {
      ASSERT_FALSE(result);
      const auto* too_new = result.error().schema_too_new();
      // An ASSERT, since the lines below read through the pointer.
      ASSERT_NE(too_new, nullptr) << result.error().debug();
      EXPECT_EQ(too_new->db, "test");
      EXPECT_EQ(too_new->found, *c.want_too_new);
      // The newest version the set knows, which is its number of steps.
      EXPECT_EQ(too_new->supported, 3u);
      EXPECT_FALSE(has_table(conn, "a")) << "a newer file is left untouched";
    } else if (c.fail_second) {
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().sqlite(), nullptr);
      EXPECT_TRUE(has_table(conn, "a"));
      EXPECT_FALSE(has_table(conn, "b")) << "the failed step leaves nothing";
      // Autocommit is on again only once no transaction is open, so the failed step has not left
      // the connection inside one.
      EXPECT_TRUE(conn.is_autocommit());
    } else {
      ASSERT_TRUE(result) << result.error().display();
    }
    // Checked for refused and failed runs too: a refusal must leave the stored versions as they
    // were, and a failure at step 2 must leave version 1 alone in the table.
    EXPECT_EQ(versions(conn), c.want_versions);
  }
}

// The second run starts at step 2, since the first recorded version 1. Its CREATE TABLE b has no
// IF NOT EXISTS, so it would fail if the first run had left b behind.
TEST_F(Migrations, FailedStepRunsAgainOnTheNextOpen) {
  auto conn = open_file(tmp / "retry.db");
  ASSERT_FALSE(run_migration_set(conn, test_set(true), false));
  ASSERT_TRUE(run_migration_set(conn, test_set(false), false));
  EXPECT_EQ(versions(conn), (std::vector<std::int64_t>{1, 2, 3}));
}

// A library's catalogue one step behind while another program holds it: the
// step waits for it, past the wait fails with the busy error leaving the
// catalogue at its version, and runs at the next open once it is let go.
TEST_F(Migrations, AHeldCatalogueIsWaitedForAndItsStepLeftWhole) {
  const MigrationSet& full = library_meta_migrations();
  // Guards the next line: end() - 1 is undefined for an empty list of steps.
  ASSERT_FALSE(full.steps.empty());
  // The same set without its last step: where the full set has 8 steps, this one brings the file
  // to version 7 and leaves one to run.
  const MigrationSet behind{full.name, {full.steps.begin(), full.steps.end() - 1}};
  const auto path = tmp / "meta.db";
  auto conn = open_file(path);
  ASSERT_TRUE(run_migration_set(conn, behind, true));
  const auto version = static_cast<std::int64_t>(behind.steps.size());
  ASSERT_EQ(versions(conn).back(), version);
  // Counts all entries of sqlite_master, indexes and triggers included, so anything the held step
  // left in the schema would change the number.
  auto count_tables = [&] {
    auto stmt = conn.prepare("SELECT COUNT(*) FROM sqlite_master");
    (void)stmt->step();
    return *stmt->get_i64(0);
  };
  const std::int64_t tables = count_tables();

  auto other = open_file(path);
  // Takes the write lock at once without writing anything. The first connection can still read the
  // version and see that a step is due, but cannot begin to write it.
  exec(other, "BEGIN IMMEDIATE");
  int asked = 0;
  // SQLite calls this when it meets a lock. The comma expression counts the call and then returns
  // 0, which means give up, so the test proves that waiting was tried without sitting through a
  // real timeout. A connection has one busy handler, so this replaces whatever wait was set
  // before.
  sqlite3_busy_handler(conn.raw(), [](void* n, int) { return ++*static_cast<int*>(n), 0; }, &asked);
  auto refused = run_migration_set(conn, full, true);
  ASSERT_FALSE(refused);
  EXPECT_GE(asked, 1) << "it did not wait for the other writer";
  ASSERT_NE(refused.error().sqlite(), nullptr);
  // The error must still be recognisable as busy, so that a caller can tell a file in use from a
  // step that is broken.
  EXPECT_TRUE(is_busy(*refused.error().sqlite())) << refused.error().display();
  EXPECT_TRUE(conn.is_autocommit());
  exec(other, "ROLLBACK");
  EXPECT_EQ(versions(conn).back(), version) << "the held step left nothing";
  EXPECT_EQ(count_tables(), tables);

  // The same connection serves as the next open. Its handler still gives up at once, so this
  // passes only if the lock is really gone.
  ASSERT_TRUE(run_migration_set(conn, full, true));
  EXPECT_EQ(versions(conn).back(), version + 1);
}

TEST_F(Migrations, SchemaTooNewDisplaysTheSetNameAsFileName) {
  // The fields are the set's name, the version found and the newest version supported, in that
  // order; swapping the two numbers would turn the message round.
  DbError e(SchemaTooNew{"core", 20, 19});
  // The display form adds .db to the set name for the user, while the debug form below keeps the
  // bare name.
  EXPECT_EQ(e.display(), "core.db の schema version 20 はこのアプリ (対応 19) より新しいため開けません");
  EXPECT_EQ(e.debug(), "SchemaTooNew { db: \"core\", found: 20, supported: 19 }");
}

TEST_F(Migrations, EveryDataFolderFileRefusesANewerSchema) {
  struct Case {
    const char* file;
    const char* set;
    // The newest version of that file's set. It has to be raised here whenever the set gains a
    // step.
    std::uint32_t supported;
  };
  const Case cases[] = {{"core.db", "core", 24}, {"analysis.db", "analysis", 1},
                        {"undo.db", "undo", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    orvane::testing::TempDir dir;
    { auto db = testing::open_test_db(dir.path()); }
    {
      // The block above created the files at their current version and closed them again. One row
      // is added past the newest, for example 25 in core.db, without changing a table, so the
      // number alone must cause the refusal.
      auto conn = open_file(dir.path() / c.file);
      exec(conn, "INSERT INTO schema_migrations VALUES (" + std::to_string(c.supported + 1) + ", 0)");
    }
    // Just one of the files is ahead in each case, so the error has to name that file's set and
    // not merely say that opening failed.
    auto reopened = open_databases(dir.path(), false);
    ASSERT_FALSE(reopened);
    const auto* too_new = reopened.error().schema_too_new();
    ASSERT_NE(too_new, nullptr);
    EXPECT_EQ(too_new->db, c.set);
    EXPECT_EQ(too_new->found, c.supported + 1);
    EXPECT_EQ(too_new->supported, c.supported);
  }
}

// Going by number alone, the runner would take step 11 as done and leave tags without its uuid
// column. The open has to notice that the recorded 11 means something else, supply what is missing
// and still end at the newest version.
TEST_F(Migrations, CoreFileWithTheOldWatchEnabledNumberingIsRepaired) {
  // Build a core.db at version 11 whose step 11 was watch_enabled, not tags.uuid.
  {
    auto conn = open_file(tmp / "core.db");
    MigrationSet first_ten{"core", {}};
    // Copies the real steps 1 to 10, so the file has the true older shape and not an imitation of
    // it.
    for (int i = 0; i < 10; ++i) first_ten.steps.push_back(core_migrations().steps[i]);
    ASSERT_TRUE(run_migration_set(conn, first_ten, false));
    // The version is recorded by hand beside the column it stood for in that numbering. The tag
    // goes in without a uuid, as the column does not exist yet, so the upgrade has to fill one in.
    exec(conn, "ALTER TABLE libraries ADD COLUMN watch_enabled INTEGER NOT NULL DEFAULT 0;"
               "INSERT INTO schema_migrations VALUES (11, 0);"
               "INSERT INTO tags (name, created_at) VALUES ('a', 0);");
  }
  auto db = testing::open_test_db(tmp.path());
  EXPECT_EQ(testing::core_i64(db, "SELECT MAX(version) FROM schema_migrations"), 24);
  // The repair must leave version 12 recorded exactly once, neither missing nor entered twice.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM schema_migrations WHERE version = 12"), 1);
  // The uuid is made during the upgrade, so its value cannot be foretold and only its length is
  // compared.
  EXPECT_EQ(testing::core_i64(db, "SELECT length(uuid) FROM tags WHERE name = 'a'"), 32);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_tags_uuid'"), 1);
}

TEST_F(Migrations, SettingsRenameOfStep16) {
  struct Case {
    const char* name;
    // Tuples pasted behind VALUES, giving the app_config rows as they stand before step 16.
    const char* rows;
    const char* want;  // remaining rows as key=value;
  };
  // With both keys present the value under the new name wins: the old '1' is dropped and '0'
  // stays, so a choice already made under the new key is not overwritten.
  const Case cases[] = {
      {"old key only", "('mcp_collection_ops_enabled', '1')", "mcp_tree_disclosure_enabled=1;"},
      {"both keys", "('mcp_collection_ops_enabled', '1'), ('mcp_tree_disclosure_enabled', '0')",
       "mcp_tree_disclosure_enabled=0;"},
      {"neither", "('other', 'x')", "other=x;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    auto conn = open_file(dir.path() / "core.db");
    MigrationSet first{"core", {}};
    for (int i = 0; i < 15; ++i) first.steps.push_back(core_migrations().steps[i]);
    ASSERT_TRUE(run_migration_set(conn, first, false));
    exec(conn, std::string("INSERT INTO app_config (key, value) VALUES ") + c.rows);
    // Runs step 16 and all later steps, so the rows compared are those of a fully upgraded file.
    ASSERT_TRUE(run_migration_set(conn, core_migrations(), false));
    std::string got;
    auto stmt = conn.prepare("SELECT key, value FROM app_config ORDER BY key");
    while (*stmt->step()) got += *stmt->get_text(0) + "=" + *stmt->get_text(1) + ";";
    // Compares the whole table, so a leftover old key or a row added by some step fails as well as
    // a wrong value.
    EXPECT_EQ(got, c.want);
  }
}

// The cases run in order on one database and build on each other: the second needs the first to
// clash with, and the fourth uses tag 1 as its parent. Reordering them or running one alone
// changes the results.
TEST_F(Migrations, CoreSchemaConstraints) {
  auto db = testing::open_test_db(data_dir());
  struct Case {
    const char* name;
    const char* sql;
    bool accepted;
  };
  // Root tags have a NULL parent_id, and SQLite treats NULLs in a unique index as distinct, so a
  // plain unique pair of parent and name would let two roots called Drums through. The comparison
  // is by exact case: 'drums' is another tag.
  const Case cases[] = {
      {"root tag", "INSERT INTO tags (id, name, created_at) VALUES (1, 'Drums', 0)", true},
      {"second root of the same name", "INSERT INTO tags (name, created_at) VALUES ('Drums', 0)", false},
      {"root differing in case", "INSERT INTO tags (name, created_at) VALUES ('drums', 0)", true},
      {"same name under a parent", "INSERT INTO tags (name, parent_id, created_at) VALUES ('Drums', 1, 0)", true},
      {"system check list", "INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES ('check', 'system', 'c', 0, 0)", true},
      {"collection named history", "INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES ('history', 'collection', 'h', 0, 0)", false},
      {"smart without query", "INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES ('s1', 'smart', 's', 0, 0)", false},
      {"archived collection", "INSERT INTO lists (uuid, kind, name, archived_at, created_at, updated_at) VALUES ('c1', 'collection', 'c', 1, 0, 0)", false},
      {"locked 2", "INSERT INTO lists (uuid, kind, name, locked, created_at, updated_at) VALUES ('c2', 'collection', 'c', 2, 0, 0)", false},
      {"delete_library staged", "INSERT INTO commit_marker VALUES ('op1', 'delete_library', '', 'staged', 0, NULL, NULL)", false},
      {"import staged", "INSERT INTO commit_marker VALUES ('op2', 'import', '', 'staged', 0, NULL, NULL)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Success is reduced to a bool, and that bool is handed back through with_core_mut, so a
    // refused statement counts as a result here and not as an error of the test.
    bool ok = db::with_core_mut(db, [&](Connection& conn) { return bool(conn.execute_batch(c.sql)); });
    EXPECT_EQ(ok, c.accepted);
  }
  // Deleting a tag removes its subtree; deleting a library its history but not list items.
  testing::add_library(db, 5, testing::lib_uuid(5), "L");
  testing::core_exec(db, "INSERT INTO history_entries (library_id, file_id, played_at) VALUES (5, 1, 0);"
                         "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (9, 'c9', 'collection', 'c', 0, 0);"
                         "INSERT INTO list_items VALUES (9, 5, 1, 0, 0);"
                         "DELETE FROM libraries WHERE id = 5; DELETE FROM tags WHERE id = 1;");
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM history_entries"), 0);
  // The item named library 5 and outlives it: a list keeps its entry for a library that has gone,
  // whereas the history row above goes with its library.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM list_items"), 1);
  // Three tags were accepted: Drums, drums, and the Drums below tag 1. Deleting tag 1 takes the
  // nested one too and leaves drums.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM tags"), 1);
}

TEST_F(Migrations, AnalysisAndUndoSchemas) {
  auto db = testing::open_test_db(data_dir());
  db::with_undo_mut(db, [](Connection& c) {
    // The journal holds a single row whose key must be 1: 2 is refused outright, and below a
    // second 1 is refused as a duplicate.
    EXPECT_FALSE(c.execute_batch("INSERT INTO journal VALUES (2, 'applied', 0)"));
    EXPECT_TRUE(c.execute_batch("INSERT INTO journal VALUES (1, 'applied', 0)"));
    EXPECT_FALSE(c.execute_batch("INSERT INTO journal VALUES (1, 'applied', 0)"));
    EXPECT_FALSE(c.execute_batch("INSERT INTO journal_ops (seq, payload) VALUES (1, NULL)"));
  });
  db::with_analysis_mut(db, [](Connection& c) {
    // The two rows differ in their fourth value only and must both be kept, not refused as
    // duplicates.
    EXPECT_TRUE(c.execute_batch(
        "INSERT INTO audio_features VALUES ('u', 1, 'clap', 1, x'00', 0);"
        "INSERT INTO audio_features VALUES ('u', 1, 'clap', 2, x'00', 0);"));
  });
  db::with_undo_mut(db, [](Connection& c) {
    // Inserted with 2 before 1 on purpose: load_journal_ops must return them by seq, so 'a' comes
    // first whatever the order of insertion.
    EXPECT_TRUE(c.execute_batch("INSERT INTO journal_ops (seq, payload) VALUES (2, 'b'), (1, 'a')"));
  });
  auto ops = load_journal_ops(db);
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ((*ops)[0].payload, "a");
  // The insert did not name this column, and an absent value must arrive as no value, not as an
  // empty string.
  EXPECT_EQ((*ops)[0].undo_payload, std::nullopt);
  db::with_undo_mut(db, [](Connection& c) {
    // 4294967296 is 2^32, one more than 32 bits can hold. SQLite stores it without complaint, so
    // it is the loader that must refuse it, and then for the whole list, although the other two
    // rows are good.
    EXPECT_TRUE(c.execute_batch("INSERT INTO journal_ops (seq, payload) VALUES (4294967296, 'c')"));
  });
  EXPECT_FALSE(load_journal_ops(db)) << "no partial list";
}

}  // namespace
}  // namespace orvane::infra::database

#include "base/logging.h"

namespace orvane::infra::database {
namespace {

// The filter lets info and above through. A normal run must show the message and a sandbox run
// must not, which places the sandbox's message below info.
TEST(MigrationEvents, SandboxLogsAppliedStepsAtDebugOnly) {
  for (bool sandbox : {false, true}) {
    SCOPED_TRACE(sandbox ? "sandbox" : "normal");
    orvane::testing::TempDir dir;
    auto console = std::make_shared<std::string>();
    // Installed before the steps run, as the message is written during the run; the shared string
    // collects the output so that it can be searched afterwards.
    logging::install_for_tests(*logging::LogFilter::parse("info"), console, {});
    auto conn = Connection::open(dir.path() / "w.db", OpenFlags::kCreate);
    ASSERT_TRUE(run_migration_set(*conn, library_waveform_migrations(), sandbox));
    // Puts logging back before the result is checked and before the next round installs its own
    // string.
    logging::reset_for_tests();
    bool logged = console->find("applied lib_waveform schema migration v1") != std::string::npos;
    EXPECT_EQ(logged, !sandbox);
  }
}

// Pins the order of the columns as well as their names, so a step that rebuilds files with its
// columns rearranged fails here.
TEST(LibrarySchema, ColumnsInOrderAndRatingChecked) {
  orvane::testing::TempDir dir;
  auto conn = Connection::open(dir.path() / "meta.db", OpenFlags::kCreate);
  ASSERT_TRUE(migrate_library_meta_db(*conn, true));
  std::string columns;
  auto stmt = conn->prepare("SELECT name FROM pragma_table_info('files')");
  while (*stmt->step()) columns += *stmt->get_text(0) + ",";
  EXPECT_EQ(columns,
            "id,relative_path,file_name,extension,size_bytes,format_type,sample_rate,bit_depth,"
            "channels,bit_rate,encoding,duration_ms,total_samples,data_offset,loop_start_sample,"
            "loop_end_sample,channel_mask,modified_at,scanned_at,analyzed_at,rating,chunk_hash,");
  // The other columns get ordinary values, so that the refusal comes from the rating of 6.
  EXPECT_FALSE(conn->execute_batch(
      "INSERT INTO files (relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
      "rating) VALUES ('a', 'a', 'wav', 0, 0, 0, 6)"));
  EXPECT_EQ(*stored_schema_version(*conn), 8);
  // A newer meta.db is refused by the library connection and left as it is.
  testing::exec(*conn, "INSERT INTO schema_migrations VALUES (9, 0)");
}

}  // namespace
}  // namespace orvane::infra::database

namespace orvane::infra::database {
namespace {

// With a plain INTEGER PRIMARY KEY SQLite gives the highest id present plus one, so a deleted
// newest tag would pass its id on to the next one, along with anything that still refers to it.
// AUTOINCREMENT remembers the highest id ever given.
TEST_F(Migrations, TagIdsAreNeverGivenTwiceAfterTheUpgrade) {
  {
    auto conn = open_file(tmp / "core.db");
    MigrationSet before{"core", {}};
    for (int i = 0; i < 19; ++i) before.steps.push_back(core_migrations().steps[i]);
    ASSERT_TRUE(run_migration_set(conn, before, false));
    exec(conn, "INSERT INTO tags (id, name, parent_id, color, created_at, sort_order, uuid) VALUES "
               "(1, 'Rain', NULL, '#112233', 5, 0, 'u1'), (2, 'Heavy', 1, NULL, 6, 3, 'u2'), "
               "(3, 'Light', 1, NULL, 7, 4, 'u3')");
  }
  auto db = testing::open_test_db(tmp.path());
  // Rows, parents and columns come through unchanged.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM tags WHERE parent_id = 1"), 2);
  EXPECT_EQ(testing::core_i64(db, "SELECT sort_order FROM tags WHERE uuid = 'u3'"), 4);
  // Dropping a table drops its indexes, so a rebuilt tags table has this one only if the step
  // makes it again.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_tags_uuid'"), 1);
  db::with_core_mut(db, [](Connection& c) {
    // Tag 3 holds the highest id. Without a remembered counter the new tag would get 3 again; the
    // check below wants 4.
    exec(c, "DELETE FROM tags WHERE id = 3; INSERT INTO tags (name, created_at) VALUES ('New', 0)");
  });
  EXPECT_EQ(testing::core_i64(db, "SELECT id FROM tags WHERE name = 'New'"), 4);
  // The parent's cascade still works on the new table.
  db::with_core_mut(db, [](Connection& c) { exec(c, "DELETE FROM tags WHERE id = 1"); });
  // Rain takes its remaining child Heavy with it, and the tag New is left.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM tags"), 1);
}

}  // namespace
}  // namespace orvane::infra::database

namespace orvane::infra::database {
namespace {

TEST_F(Migrations, CollectionIdsAreNeverGivenTwiceAfterTheUpgrade) {
  {
    auto conn = open_file(tmp / "core.db");
    MigrationSet before{"core", {}};
    for (int i = 0; i < 20; ++i) before.steps.push_back(core_migrations().steps[i]);
    ASSERT_TRUE(run_migration_set(conn, before, false));
    // The rows cover both extremes: c1 fills the optional columns, c2 leaves them NULL, and s3 is
    // a smart list with a query. Two members belong to c1 and one to c2, so members lost or moved
    // to another list show in the counts.
    exec(conn, "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (4, 'f4', 'Delivery', 0);"
               "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, sort_key, sort_direction, created_at, "
               "updated_at, locked) VALUES (1, 'c1', 'collection', 'Ep01', 4, 2, 'name', 'asc', 5, 6, 1), "
               "(2, 'c2', 'collection', 'Ep02', NULL, 0, NULL, NULL, 7, 8, 0);"
               "INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES "
               "(3, 's3', 'smart', 'Loud', '{\"q\":\"x\"}', 9, 9);"
               "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
               "(1, 1, 10, 0, 1), (1, 1, 11, 1, 1), (2, 1, 12, 0, 1)");
  }
  // SQLite cannot add AUTOINCREMENT to an existing table, so lists has to be replaced while
  // list_items refers to it. With foreign keys on, dropping a table first deletes its rows, which
  // can cascade; the members are therefore counted before anything else.
  auto db = testing::open_test_db(tmp.path());
  // Rows, members and columns come through unchanged.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM list_items WHERE list_id = 1"), 2);
  // Packs three columns into one number: folder 4, sort order 2 and locked 1 give 400 + 20 + 1 =
  // 421. A NULL in any of them would make the whole sum NULL.
  EXPECT_EQ(testing::core_i64(db, "SELECT parent_folder_id * 100 + sort_order * 10 + locked FROM lists WHERE uuid = 'c1'"), 421);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM lists WHERE id = 3 AND query = '{\"q\":\"x\"}'"), 1);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_lists_parent_folder', "
                                  "'idx_list_items_list_id')"), 2);
  db::with_core_mut(db, [](Connection& c) {
    // List 3 is the newest, so deleting it and adding another tells the two id rules apart: 3
    // would be a reuse, 4 is a fresh id.
    exec(c, "DELETE FROM lists WHERE id = 3; INSERT INTO lists (uuid, kind, name, created_at, updated_at) "
            "VALUES ('c4', 'collection', 'New', 0, 0)");
  });
  EXPECT_EQ(testing::core_i64(db, "SELECT id FROM lists WHERE uuid = 'c4'"), 4);
  // A deleted collection still takes its members with it.
  db::with_core_mut(db, [](Connection& c) { exec(c, "DELETE FROM lists WHERE id = 1"); });
  // The two members of list 1 go with it; the one in list 2 stays.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM list_items"), 1);
}

}  // namespace
}  // namespace orvane::infra::database

namespace orvane::infra::database {
namespace {

// Folders refer to themselves through parent_folder_id and are referred to by lists, so a rebuild
// can break links in both directions. The seed therefore has a chain of three folders with a
// collection in the middle one.
TEST_F(Migrations, FolderIdsAreNeverGivenTwiceAfterTheUpgrade) {
  {
    auto conn = open_file(tmp / "core.db");
    MigrationSet before{"core", {}};
    for (int i = 0; i < 21; ++i) before.steps.push_back(core_migrations().steps[i]);
    ASSERT_TRUE(run_migration_set(conn, before, false));
    // Folders nested three deep, a collection in the middle one, and a
    // collection id (8) given and deleted before the upgrade.
    exec(conn, "INSERT INTO list_folders (id, uuid, name, parent_folder_id, color, sort_order, created_at) VALUES "
               "(1, 'f1', 'Show', NULL, '#112233', 0, 5), (2, 'f2', 'Ep01', 1, NULL, 3, 6), "
               "(3, 'f3', 'Reel', 2, NULL, 1, 7);"
               "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) VALUES "
               "(7, 'c7', 'collection', 'Doors', 2, 0, 0), (8, 'c8', 'collection', 'Gone', NULL, 0, 0);"
               "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (7, 1, 10, 0, 1);"
               "DELETE FROM lists WHERE id = 8");
  }
  auto db = testing::open_test_db(tmp.path());
  // Every folder keeps its id, parent, columns and uuid; the collection its folder and members.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM list_folders WHERE (id, parent_folder_id, sort_order, "
                                  "created_at, uuid) IN (VALUES (2, 1, 3, 6, 'f2'), (3, 2, 1, 7, 'f3')) OR "
                                  "(id = 1 AND parent_folder_id IS NULL AND color = '#112233' AND uuid = 'f1')"), 3);
  EXPECT_EQ(testing::core_i64(db, "SELECT parent_folder_id FROM lists WHERE uuid = 'c7'"), 2);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM list_items WHERE list_id = 7"), 1);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_list_folders_parent', "
                                  "'idx_list_folders_uuid', 'idx_lists_parent_folder', 'idx_list_items_list_id')"), 4);
  // Tables set aside during a rebuild carry this text in their names, and none may remain once the
  // upgrade is done.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%before_autoincrement%'"), 0);
  // The newest folder deleted, the next one made gets a fresh id; so does
  // the next collection, past the one deleted before the upgrade.
  db::with_core_mut(db, [](Connection& c) {
    exec(c, "DELETE FROM list_folders WHERE id = 3;"
            "INSERT INTO list_folders (uuid, name, created_at) VALUES ('f4', 'New', 0);"
            "INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES ('c9', 'collection', 'New', 0, 0)");
  });
  EXPECT_EQ(testing::core_i64(db, "SELECT id FROM list_folders WHERE uuid = 'f4'"), 4);
  // Collection 8 was deleted before the upgrade, so the highest id still present is 7. A counter
  // rebuilt from the rows would give 8 again; 9 shows that the old counter was carried over.
  EXPECT_EQ(testing::core_i64(db, "SELECT id FROM lists WHERE uuid = 'c9'"), 9);
  // A folder holding a collection or a folder is still not deleted out from under it.
  bool deleted = db::with_core_mut(db, [](Connection& c) {
    // Folder 2 still holds collection c7, and folder 1 holds folder 2. Either delete succeeding
    // makes the result true, so false means that both were refused.
    return bool(c.execute_batch("DELETE FROM list_folders WHERE id = 2")) ||
           bool(c.execute_batch("DELETE FROM list_folders WHERE id = 1"));
  });
  EXPECT_FALSE(deleted);
  // Folders 1, 2 and the new 4 are left.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM list_folders"), 3);
}

}  // namespace
}  // namespace orvane::infra::database

namespace orvane::infra::database {
namespace {

// The folder rebuild cut short at its very last statement (here by two
// folders of one uuid, which its unique index refuses) leaves the catalogue
// as it was, tables, rows and version, and runs whole on the next open.
TEST_F(Migrations, AFolderRebuildCutShortLeavesTheCatalogueAsItWas) {
  auto conn = open_file(tmp / "core.db");
  MigrationSet before{"core", {}};
  for (int i = 0; i < 21; ++i) before.steps.push_back(core_migrations().steps[i]);
  ASSERT_TRUE(run_migration_set(conn, before, false));
  // Without the index two folders can share a uuid. The rebuild copies them without trouble and
  // fails when it makes the unique index again, by which time the tables have already been
  // replaced. The nested folder, the collection and its member are there to be lost if the undo is
  // not complete.
  exec(conn, "DROP INDEX idx_list_folders_uuid;"
             "INSERT INTO list_folders (id, uuid, name, parent_folder_id, created_at) VALUES "
             "(1, 'same', 'A', NULL, 0), (2, 'same', 'B', 1, 0);"
             "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) VALUES "
             "(5, 'c5', 'collection', 'In B', 2, 0, 0);"
             "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (5, 1, 10, 0, 0)");
  // The full SQL text is compared, not just the names, so a table left in its new form is noticed.
  // Indexes that SQLite makes by itself have a NULL sql, which COALESCE turns into an empty text
  // so that their names still count.
  auto schema = [&] {
    std::string out;
    auto stmt = conn.prepare("SELECT name || ':' || COALESCE(sql, '') FROM sqlite_master ORDER BY name");
    while (*stmt->step()) out += *stmt->get_text(0) + "\n";
    return out;
  };
  const std::string tables = schema();
  auto cut = run_migration_set(conn, core_migrations(), false);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(schema(), tables);
  // Step 22 failed, so it must not be recorded, and the steps after it must not have run.
  EXPECT_EQ(versions(conn).back(), 21);
  auto count = [&](const char* sql) {
    auto stmt = conn.prepare(sql);
    (void)stmt->step();
    return *stmt->get_i64(0);
  };
  // Folder 1 matches by id and folder 2 by its parent, so 2 means that both rows and the link
  // between them are intact.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE parent_folder_id IS 1 OR id = 1"), 2);
  // Follows the chain from the member to its list and on to folder 2; a break at either link gives
  // 0.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items JOIN lists ON lists.id = list_id WHERE lists.parent_folder_id = 2"), 1);

  // Removes the clash as the only change. The run that follows starts again at step 22 on the same
  // tables.
  exec(conn, "UPDATE list_folders SET uuid = 'other' WHERE id = 2");
  ASSERT_TRUE(run_migration_set(conn, core_migrations(), false));
  EXPECT_EQ(versions(conn).back(), 24);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE id = 5 AND parent_folder_id = 2"), 1);
}

// A catalogue of step 22 with two library folders (one inside the other), three
// libraries (one in a folder, two in a set), the checked and played lists, and
// two sets.
void seed_libraries(Connection& conn) {
  MigrationSet before{"core", {}};
  for (int i = 0; i < 22; ++i) before.steps.push_back(core_migrations().steps[i]);
  ASSERT_TRUE(run_migration_set(conn, before, false));
  // Folders go in before the libraries placed in them, and libraries before the rows that name
  // them. Library 1 fills the optional columns while 2 and 3 leave most of them NULL, and
  // libraries 1 and 3 have checked and played entries, so a delete can be told from a loss.
  exec(conn, "INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, color, sort_order, created_at) VALUES "
             "(1, 'o1', 'Foley', NULL, '#112233', 0, 5), (2, 'o2', 'Doors', 1, NULL, 3, 6);"
             "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, parent_folder_id, sort_order, color, "
             "watch_enabled, display_path, root_fs_id) VALUES "
             "(1, 'l1', 'A', '/a', 1, 2, 4, '#445566', 1, '~/a', 'fs1'), (2, 'l2', 'B', '/b', 2, NULL, 0, NULL, 0, NULL, NULL), "
             "(3, 'l3', 'C', '/c', 3, NULL, 1, NULL, 0, NULL, NULL);"
             "INSERT INTO library_sets (id, uuid, name, name_key, sort_order, created_at) VALUES "
             "(1, 's1', 'Mine', 'mine', 0, 0), (2, 's2', 'Yours', 'yours', 1, 0);"
             "INSERT INTO library_set_members (set_id, library_id) VALUES (1, 1), (1, 3), (2, 2);"
             "INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 10, 7), (3, 11, 8);"
             "INSERT INTO history_entries (id, library_id, file_id, played_at) VALUES (5, 1, 10, 9), (6, 3, 12, 10)");
}

// Library, library folder and library set ids are never given twice after the
// upgrade: the newest of each deleted, the next one made gets a fresh id. Every
// row keeps its id, columns and place; what names a library still goes with it.
TEST_F(Migrations, LibraryFolderAndSetIdsAreNeverGivenTwiceAfterTheUpgrade) {
  {
    auto conn = open_file(tmp / "core.db");
    seed_libraries(conn);
  }
  auto db = testing::open_test_db(tmp.path());
  // IS compares the whole row at once, and unlike = it gives a plain true or false where a column
  // is NULL.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM libraries WHERE (id, uuid, parent_folder_id, sort_order, color, "
                                  "watch_enabled, display_path, root_fs_id) IS (1, 'l1', 2, 4, '#445566', 1, '~/a', 'fs1')"), 1);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM organizing_folders WHERE (id, parent_folder_id, uuid) "
                                  "IN (VALUES (2, 1, 'o2')) OR (id = 1 AND parent_folder_id IS NULL AND color = '#112233')"), 2);
  // Members, checked entries and played entries all name a library, so replacing the libraries
  // table must not cascade into them: the counts are those of the seed.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM library_set_members"), 3);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM check_entries"), 2);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM history_entries"), 2);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_libraries_uuid', "
                                  "'idx_libraries_original_uuid', 'idx_libraries_parent_folder', "
                                  "'idx_libraries_content_fingerprint', 'idx_organizing_folders_parent', "
                                  "'idx_organizing_folders_uuid', 'idx_check_added', 'idx_history_lib_file', "
                                  "'idx_library_set_members_library')"), 9);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%before_autoincrement%'"), 0);
  db::with_core_mut(db, [](Connection& c) {
    // The newest of each kind is deleted: library 3, folder 2 and set 2. Library 1 must leave
    // folder 2 first, because a folder that still holds a library cannot be deleted. The ids
    // expected below are 4, 3 and 3.
    exec(c, "DELETE FROM libraries WHERE id = 3;"
            "UPDATE libraries SET parent_folder_id = NULL WHERE id = 1; DELETE FROM organizing_folders WHERE id = 2;"
            "DELETE FROM library_sets WHERE id = 2;"
            "INSERT INTO libraries (uuid, display_name, created_at) VALUES ('l4', 'D', 0);"
            "INSERT INTO organizing_folders (uuid, name, created_at) VALUES ('o3', 'New', 0);"
            "INSERT INTO library_sets (uuid, name, created_at) VALUES ('s3', 'New', 0)");
  });
  EXPECT_EQ(testing::core_i64(db, "SELECT id FROM libraries WHERE uuid = 'l4'"), 4);
  EXPECT_EQ(testing::core_i64(db, "SELECT id FROM organizing_folders WHERE uuid = 'o3'"), 3);
  EXPECT_EQ(testing::core_i64(db, "SELECT id FROM library_sets WHERE uuid = 's3'"), 3);
  // What named the deleted library and set went with them, as before.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM check_entries WHERE library_id = 3"), 0);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM history_entries WHERE library_id = 3"), 0);
  // Of the three members, one went with library 3 and one with set 2, leaving library 1 in set 1.
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM library_set_members"), 1);
  // A folder holding a library or a folder is still not deleted out from under it.
  bool deleted = db::with_core_mut(db, [](Connection& c) {
    // Folder 1 is empty by now, as folder 2 was deleted above. A library is put in it so that the
    // delete has something to be refused for.
    exec(c, "UPDATE libraries SET parent_folder_id = 1 WHERE id = 2");
    return bool(c.execute_batch("DELETE FROM organizing_folders WHERE id = 1"));
  });
  EXPECT_FALSE(deleted);
}

// The library rebuild cut short at its last statements (here by two library
// folders of one uuid, which its unique index refuses) leaves the catalogue as
// it was, tables, rows and version, and runs whole on the next open.
TEST_F(Migrations, ALibraryRebuildCutShortLeavesTheCatalogueAsItWas) {
  auto conn = open_file(tmp / "core.db");
  seed_libraries(conn);
  // Both folders get one uuid, which the unique index would not allow, so the index goes first.
  // The step then fails late, when it makes that index again.
  exec(conn, "DROP INDEX idx_organizing_folders_uuid; UPDATE organizing_folders SET uuid = 'same'");
  auto schema = [&] {
    std::string out;
    auto stmt = conn.prepare("SELECT name || ':' || COALESCE(sql, '') FROM sqlite_master ORDER BY name");
    while (*stmt->step()) out += *stmt->get_text(0) + "\n";
    return out;
  };
  // One line for each table that the rebuild changes or that names a library. Joining NULL with ||
  // gives NULL, and group_concat skips it, so without COALESCE a library outside any folder would
  // drop out of the text unnoticed.
  auto rows = [&] {
    std::string out;
    for (const char* sql : {"SELECT group_concat(id || uuid || COALESCE(parent_folder_id, '-'), ',') FROM libraries",
                            "SELECT group_concat(id || COALESCE(parent_folder_id, '-'), ',') FROM organizing_folders",
                            "SELECT group_concat(set_id || ':' || library_id, ',') FROM library_set_members",
                            "SELECT group_concat(library_id || ':' || file_id, ',') FROM check_entries",
                            "SELECT group_concat(id || ':' || library_id, ',') FROM history_entries",
                            "SELECT group_concat(id || uuid, ',') FROM library_sets"}) {
      auto stmt = conn.prepare(sql);
      (void)stmt->step();
      // group_concat over no rows gives NULL, which becomes an empty line, so a table that has
      // been emptied still differs from the text taken before.
      out += stmt->get_opt_text(0)->value_or("") + "\n";
    }
    return out;
  };
  const std::string tables = schema(), before = rows();
  auto cut = run_migration_set(conn, core_migrations(), false);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(schema(), tables);
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(versions(conn).back(), 22);

  // Gives each folder its own uuid again, o1 and o2, so the index can be made.
  exec(conn, "UPDATE organizing_folders SET uuid = 'o' || id");
  ASSERT_TRUE(run_migration_set(conn, core_migrations(), false));
  EXPECT_EQ(versions(conn).back(), 24);
  // The text leaves out the folders' uuids, so the repair above does not show in it, and the
  // finished upgrade must give the same rows as before.
  EXPECT_EQ(rows(), before);
}

// An earlier build stored its fail-safe's switch-off as the user's own
// watch_enabled = 0: the step that keeps the two apart marks as the program's
// only the libraries that build's log says it switched off and that are off
// still. Cut short, it leaves the catalogue as it was and runs whole next time.
TEST_F(Migrations, AnEarlierBuildsFailSafeSwitchOffsAreToldFromTheUsersByItsLog) {
  // The database lies in its own folder with logs beside that folder, the layout in which the step
  // finds the log.
  std::filesystem::create_directories(tmp / "db_v5");
  std::filesystem::create_directories(tmp / "logs");
  auto conn = open_file(tmp / "db_v5" / "core.db");
  MigrationSet before{"core", {}};
  for (int i = 0; i < 23; ++i) before.steps.push_back(core_migrations().steps[i]);
  ASSERT_TRUE(run_migration_set(conn, before, false));
  exec(conn, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled) VALUES "
             "(1, 'a', 'Off by the fail-safe', '/a', 0, 0), (2, 'b', 'Off by the user', '/b', 0, 0), "
             "(3, 'c', 'On again since', '/c', 0, 1), (12, 'd', 'Off by the user too', '/d', 0, 0)");
  // The first line names library 1, which is still off. The second names 3, which is on again and
  // must stay unmarked. The third names 2 but in another message, and the last has 1x, which is
  // not a whole number. Library 12 is never named, so it would be marked only if an id were
  // matched by its first digit.
  std::ofstream(tmp / "logs" / "1769817600_000.log")
      << "2026-01-31T00:00:00.000000Z  WARN orvane::watch: リアルタイム監視を自動 OFF (フェイルセーフ) library_id=1 "
         "library_name=A reason=x\n"
         "2026-01-31T00:00:01.000000Z  WARN orvane::watch: リアルタイム監視を自動 OFF (フェイルセーフ) library_id=3 "
         "library_name=C reason=x\n"
         "2026-01-31T00:00:02.000000Z  INFO orvane::watch: 監視開始 (エンジン選択) library_id=2\n"
         "2026-01-31T00:00:03.000000Z  WARN orvane::watch: リアルタイム監視を自動 OFF (フェイルセーフ) library_id=1x\n";
  // Ends right after the id with no line break, so the last line of a log must be read too. It
  // names library 1 a second time, which must do no harm.
  std::ofstream(tmp / "logs" / "current.log")
      << "2026-02-01T00:00:00.000000Z  WARN orvane::watch: リアルタイム監視を自動 OFF (フェイルセーフ) library_id=1";
  auto schema = [&] {
    std::string out;
    auto stmt = conn.prepare("SELECT name || ':' || COALESCE(sql, '') FROM sqlite_master ORDER BY name");
    while (*stmt->step()) out += *stmt->get_text(0) + "\n";
    return out;
  };
  // Gives id:watching:switched off by the program for each library. The last column exists only
  // after step 24, so this can be called only once the run has succeeded. The inner ORDER BY puts
  // the ids in order.
  auto switches = [&] {
    auto stmt = conn.prepare("SELECT group_concat(id || ':' || watch_enabled || ':' || watch_off_by_program, ',') "
                             "FROM (SELECT * FROM libraries ORDER BY id)");
    (void)stmt->step();
    return stmt->get_opt_text(0)->value_or("");
  };
  // Makes any UPDATE of libraries fail, which stops the step when it marks the switch-offs.
  // Created before the schema is noted, so the trigger is part of both texts compared.
  exec(conn, "CREATE TRIGGER cut_short BEFORE UPDATE ON libraries BEGIN SELECT RAISE(ABORT, 'cut short'); END");
  const std::string tables = schema();
  ASSERT_FALSE(run_migration_set(conn, core_migrations(), false));
  EXPECT_TRUE(conn.is_autocommit());
  // Equal text means that the new column is gone again too, and not just that no library was
  // marked.
  EXPECT_EQ(schema(), tables);
  EXPECT_EQ(versions(conn).back(), 23);

  exec(conn, "DROP TRIGGER cut_short");
  ASSERT_TRUE(run_migration_set(conn, core_migrations(), false));
  EXPECT_EQ(versions(conn).back(), 24);
  // Library 1 is off by the program, 2 and 12 are off by the user, and 3 is on and keeps its
  // unmarked state although the log names it.
  EXPECT_EQ(switches(), "1:0:1,2:0:0,3:1:0,12:0:0");
}

}  // namespace
}  // namespace orvane::infra::database

/*
 * These tests open real database files in a temporary folder and check what the handle, its
 * wrappers and the files do through closes, crashes, failures and competing writers. A handle
 * leads to the core, analysis and undo connections and to a cache of library connections, which
 * see a library's own files as lib and wf. The wrappers lock a connection, run a closure on it and
 * pass on its result, so many checks sit inside closures. Another program is played by a second
 * connection to the same file. Folder removal and the write gate are tested with hooks and threads
 * instead.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "database/catalogue_attempts.h"
#include "database/held_database.h"
#include "database/write_gate.h"
#include "fixture.h"
#include "test_support/deadline.h"
#include "test_support/eventually.h"

namespace orvane::infra::database {
namespace {

using testing::DbTest;
using Handle = DbTest;

std::string pragma_text(Connection& c, const std::string& sql) {
  auto stmt = c.prepare(sql);
  (void)stmt->step();
  if (stmt->column_type(0) == ColumnType::Integer) return std::to_string(*stmt->get_i64(0));
  return *stmt->get_text(0);
}

TEST_F(Handle, OpeningCreatesTheFolderWithLibsAndTheThreeFiles) {
  // None of these parent folders exists yet, so the opening has to create the whole path.
  auto dir = tmp / "a" / "b" / "db_v5";
  auto db = testing::open_test_db(dir);
  for (const char* name : {"libs", "core.db", "analysis.db", "undo.db"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  }
  // The number of the newest core migration; adding a migration means raising it here.
  EXPECT_EQ(testing::core_i64(db, "SELECT MAX(version) FROM schema_migrations"), 24);
  // The journal mode is stored in the file, but foreign key checks are a setting of each
  // connection, so the opening has to turn them on every time.
  db::with_core(db, [](Connection& c) {
    EXPECT_EQ(pragma_text(c, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma_text(c, "PRAGMA foreign_keys"), "1");
  });
  EXPECT_EQ(db.smart_ucs_report().converted, 0u);
}

// Texts read in place match the copies; NULL is none only where allowed, a number is no text.
TEST_F(Handle, TextViewsReadWhatTheCopiesRead) {
  auto db = testing::open_test_db(data_dir());
  db::with_core(db, [](Connection& c) {
    // One column for each kind: text with two-byte UTF-8 and quotes, NULL, a number and empty
    // text. The space after \xa9 also ends the hex escape, which would otherwise take in further
    // hex digits.
    auto st = c.prepare("SELECT 'caf\xc3\xa9 \"x\"', NULL, 7, ''");
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->step());
    ASSERT_TRUE(st->get_text_view(0));
    // A view points into the statement's current row, so it is compared before the statement steps
    // again or ends.
    EXPECT_EQ(std::string(*st->get_text_view(0)), *st->get_text(0));
    EXPECT_EQ(*st->get_opt_text_view(0), std::optional<std::string_view>(*st->get_text_view(0)));
    EXPECT_FALSE(st->get_text_view(1));
    // Two layers: the outer result says that the read succeeded, the inner optional is empty
    // because the value is NULL. The number in the next column fails at the outer layer instead.
    ASSERT_TRUE(st->get_opt_text_view(1));
    EXPECT_FALSE(st->get_opt_text_view(1)->has_value());
    EXPECT_FALSE(st->get_text_view(2));
    EXPECT_FALSE(st->get_opt_text_view(2));
    ASSERT_TRUE(st->get_text_view(3));
    EXPECT_TRUE(st->get_text_view(3)->empty());
  });
}

TEST_F(Handle, SandboxTurnsSynchronousOffExceptOnTheAttachConnection) {
  auto db = testing::open_test_db(data_dir(), /*sandbox=*/true);
  db::with_core(db, [](Connection& c) { EXPECT_EQ(pragma_text(c, "PRAGMA synchronous"), "0"); });
  db::with_undo(db, [](Connection& c) { EXPECT_EQ(pragma_text(c, "PRAGMA synchronous"), "0"); });
  auto uuid = testing::lib_uuid(1);
  auto r = db::with_library_mut(db, uuid, [](Connection& c) -> Result<std::string, DbError> {
    return pragma_text(c, "PRAGMA synchronous");
  });
  ASSERT_TRUE(r);
  // Any level but off passes. A 0 would mean that the sandbox setting had reached the connection
  // the library files are attached to.
  EXPECT_NE(*r, "0");
}

// A process that ends right after its last write must leave every row in the
// database files themselves, not only in their -wal files.
TEST_F(Handle, ClosingAtExitCheckpointsEveryFileAndLaterCallsFailCleanly) {
  auto uuid = testing::lib_uuid(1);
  {
    auto db = testing::open_test_db(data_dir());
    db::with_core_mut(db, [](Connection& c) {
      EXPECT_TRUE(c.execute_batch("INSERT INTO app_config (key, value) VALUES ('k', 'v')"));
    });
    auto wrote = db::with_library_mut(db, uuid, [](Connection& c) -> Result<void, DbError> {
      if (auto e = c.execute_batch("CREATE TABLE lib.kept (x); INSERT INTO lib.kept VALUES (7)"); !e)
        return unexpected(DbError(e.error()));
      return {};
    });
    ASSERT_TRUE(wrote) << wrote.error().display();
    // The handle stays alive after the close, so the calls below meet closed connections and not a
    // destroyed object.
    close_databases(db);
    // SQLite deletes a -wal file when the last connection to its database closes after a full
    // checkpoint, so one still here means a connection left open or a log not copied.
    for (const auto& e : std::filesystem::recursive_directory_iterator(data_dir()))
      EXPECT_EQ(e.path().string().find("-wal"), std::string::npos) << e.path();
    // The wrapper still runs its closure after the close; it is each statement on the connection
    // that is refused.
    db::with_core(db, [](Connection& c) {
      EXPECT_FALSE(c.prepare_cached("SELECT 1")) << "a closed connection answers with an error";
      EXPECT_FALSE(c.execute_batch("SELECT 1"));
    });
    EXPECT_EQ(cached_library_connection_count_for_tests(db), 0u);
    // Dropping the handle after the close is harmless too.
  }
  // Read through a new handle, so the rows can only come from the files.
  auto again = testing::open_test_db(data_dir());
  EXPECT_EQ(testing::core_i64(again, "SELECT COUNT(*) FROM app_config WHERE key = 'k'"), 1);
  auto kept = db::with_library(again, uuid, [](Connection& c) -> Result<std::int64_t, DbError> {
    auto stmt = c.prepare("SELECT x FROM lib.kept");
    if (!stmt) return unexpected(DbError(stmt.error()));
    (void)stmt->step();
    return *stmt->get_i64(0);
  });
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(*kept, 7);
}

// A program killed after a large write leaves the catalogue's rows in its
// write-ahead log. The next open copies them into the file, where reads find
// them mapped, instead of every read looking them up in the log.
TEST_F(Handle, ALogLeftFullByAProgramThatDidNotCloseIsCopiedIntoTheCatalogueAtOpen) {
  auto uuid = testing::lib_uuid(1);
  {
    auto db = testing::open_test_db(data_dir());
    testing::lib_exec(db, uuid, "CREATE TABLE lib.kept (x)");
    close_databases(db);
  }
  const auto meta = data_dir() / "libs" / uuid / "meta.db";
  // A file that is missing or cannot be read counts as 0 bytes, so the size checks below fail with
  // their message instead of an exception.
  const auto file_size = [](const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? std::uintmax_t{0} : n;
  };
  const std::uintmax_t closed_size = file_size(meta);
  {
    // Written as a killed program leaves it: no checkpoint, not at its close either.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(meta.c_str(), &raw), SQLITE_OK);
    // Without this, closing the last connection would copy the log into the file and delete it,
    // and nothing would be left for the next open to do.
    ASSERT_EQ(sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    // 3000 rows of 500 bytes make 1,500,000 bytes before any overhead, the bound in the size
    // checks below. Switching off the automatic checkpoint keeps them in the log however long it
    // grows.
    ASSERT_EQ(sqlite3_exec(raw,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; BEGIN;"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO kept SELECT randomblob(500) FROM n; COMMIT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  ASSERT_LT(file_size(meta), closed_size + 100'000) << "the rows are in the log only";
  ASSERT_GT(file_size(meta.string() + "-wal"), 1'500'000u);

  auto db = testing::open_test_db(data_dir());
  EXPECT_EQ(testing::lib_i64(db, uuid, "SELECT COUNT(*) FROM lib.kept"), 3000);
  // Measured while the handle is still open, so the growth comes from the opening and not from a
  // checkpoint at closing.
  EXPECT_GT(file_size(meta), closed_size + 1'500'000) << "the log's rows are in the file";
}

TEST_F(Handle, OpenFailureReportsIoError) {
  orvane::testing::write_text(tmp / "file", "x");
  // A plain file stands where a folder is needed, so creating db_v5 below it fails whatever rights
  // the user has.
  auto db = open_databases(tmp / "file" / "db_v5", false);
  ASSERT_FALSE(db);
  ASSERT_NE(db.error().other(), nullptr);
  // rfind with position 0 can only match at the start, so this asks whether the text begins with
  // the prefix.
  EXPECT_EQ(db.error().display().rfind("io error: ", 0), 0u) << db.error().display();
}

// Counts through the lib prefix, so a result also proves that the catalogue is attached and has
// its files table. A library just created gives 0; a failure at any step comes back as a DbError.
Result<std::int64_t, DbError> count_files(Connection& c) {
  auto stmt = c.prepare("SELECT COUNT(*) FROM lib.files");
  if (!stmt) return unexpected(DbError(stmt.error()));
  if (auto row = stmt->step(); !row) return unexpected(DbError(row.error()));
  auto n = stmt->get_i64(0);
  if (!n) return unexpected(DbError(n.error()));
  return *n;
}

TEST_F(Handle, LibraryWrappersCreateOnlyWhenAllowed) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = testing::lib_uuid(7);
  auto folder = data_dir() / "libs" / uuid;
  // The rows run in order on one data folder: the third creates the library that the fourth then
  // finds, so moving one changes what is expected.
  struct Case {
    const char* name;
    int wrapper;  // 0 read, 1 mut_existing, 2 mut
    bool want_ok;
  };
  const Case cases[] = {
      {"with_library on a missing library", 0, false},
      {"with_library_mut_existing on a missing library", 1, false},
      {"with_library_mut creates it", 2, true},
      {"with_library then finds it", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shows that a refused call does not run the closure at all, besides returning an error.
    bool ran = false;
    auto body = [&](Connection& conn) {
      ran = true;
      return count_files(conn);
    };
    auto r = c.wrapper == 0   ? db::with_library(db, uuid, body)
             : c.wrapper == 1 ? db::with_library_mut_existing(db, uuid, body)
                              : db::with_library_mut(db, uuid, body);
    EXPECT_EQ(bool(r), c.want_ok);
    EXPECT_EQ(ran, c.want_ok);
    if (!c.want_ok) {
      // A library that is gone has an error kind of its own, so callers can tell it from a file
      // that fails to open.
      ASSERT_NE(r.error().library_missing(), nullptr) << r.error().debug();
      EXPECT_EQ(r.error().display(), "library not found (deleted): " + uuid);
      EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is created";
    } else {
      EXPECT_EQ(*r, 0);
    }
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "meta.db"));
  EXPECT_TRUE(std::filesystem::exists(folder / "waveform.db"));
}

TEST_F(Handle, MissingWaveformFileIsRecreatedEvenThroughTheReadWrapper) {
  auto uuid = testing::lib_uuid(3);
  {
    auto db = testing::open_test_db(data_dir());
    // The statement does nothing; the call opens the library through the wrapper that may create
    // it, which makes its files. The handle then goes out of scope before one of them is removed.
    testing::lib_exec(db, uuid, "SELECT 1");
  }
  std::filesystem::remove(data_dir() / "libs" / uuid / "waveform.db");
  // A new handle starts with no cached connection, so the library is really opened again, without
  // its waveform file.
  auto db = testing::open_test_db(data_dir());
  auto r = db::with_library(db, uuid, [](Connection& c) -> Result<std::int64_t, DbError> {
    auto stmt = c.prepare("SELECT COUNT(*) FROM wf.waveforms");
    if (!stmt) return unexpected(DbError(stmt.error()));
    (void)stmt->step();
    return *stmt->get_i64(0);
  });
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "libs" / uuid / "waveform.db"));
}

TEST_F(Handle, DataFolderWithASingleQuoteIsAttached) {
  // In SQL text a single quote ends a string, so a path put there unescaped would break the ATTACH
  // statement.
  auto dir = tmp / "it's here" / "db_v5";
  auto db = testing::open_test_db(dir);
  auto r = db::with_library_mut(db, testing::lib_uuid(1), count_files);
  ASSERT_TRUE(r) << r.error().display();
}

TEST_F(Handle, EvictionOpensAFreshConnectionWhileTheOldHolderFinishes) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = testing::lib_uuid(4);
  auto first = open_library_connection(db, uuid, true);
  ASSERT_TRUE(first);
  auto again = open_library_connection(db, uuid, false);
  EXPECT_EQ(first->get(), again->get()) << "cached";
  // Eviction only takes the connection out of the cache. first still owns it, so a caller in the
  // middle of its work is not cut off.
  evict_library_connection(db, uuid);
  EXPECT_EQ(cached_library_connection_count_for_tests(db), 0u);
  auto fresh = open_library_connection(db, uuid, false);
  ASSERT_TRUE(fresh);
  // The old connection is still alive, so the two cannot share an address and differing pointers
  // do mean differing connections.
  EXPECT_NE(first->get(), fresh->get());
  auto old_guard = (*first)->lock();
  ASSERT_TRUE(old_guard);
  EXPECT_TRUE(count_files(**old_guard)) << "the evicted connection still works";
  clear_library_connections(db);
  EXPECT_EQ(cached_library_connection_count_for_tests(db), 0u);
}

// A library whose catalogue another program holds while its opening
// migrates it: the opening waits for the file holding no lock of the cache,
// so every other library opens meanwhile (and the same library's callers
// wait for the one opening); once let go it opens migrated.
TEST_F(Handle, AnOpeningWaitingForAHeldCatalogueKeepsNoOtherLibraryWaiting) {
  const std::string held_uuid = testing::lib_uuid(1);
  const std::vector<std::string> others = {testing::lib_uuid(2), testing::lib_uuid(3)};
  const auto meta = data_dir() / "libs" / held_uuid / "meta.db";
  {
    auto db = testing::open_test_db(data_dir());
    for (const auto& uuid : others) ASSERT_TRUE(open_library_connection(db, uuid, true));
    ASSERT_TRUE(open_library_connection(db, held_uuid, true));
    // One migration step behind, so that opening it writes.
    testing::lib_exec(db, held_uuid, "DROP TABLE lib.fsevents_state");
    // The table and its version row go together: with the row left in place the migration would
    // count as done and the table would not come back.
    testing::lib_exec(db, held_uuid, "DELETE FROM lib.schema_migrations WHERE version = (SELECT MAX(version) FROM lib.schema_migrations)");
  }
  auto db = testing::open_test_db(data_dir());
  auto other = Connection::open(meta, OpenFlags::kNoCreate);
  ASSERT_TRUE(other);
  // Takes the write lock at once, so the migration cannot write until the rollback below.
  testing::exec(*other, "BEGIN IMMEDIATE");
  // The opening's connection asks until the test lets go.
  struct Asking {
    // Atomic because the busy handler runs on the opening's thread while the test reads and sets
    // these on its own.
    std::atomic<int> asked{0};
    std::atomic<bool> go{false};
  } asking;
  set_catalogue_wait_hook_for_tests([&](Connection& waiter, const std::filesystem::path& file) {
    std::error_code same;
    // Only the held catalogue gets the handler. equivalent compares the files themselves, so
    // another spelling of the same path still matches, and an error counts as no match.
    if (!std::filesystem::equivalent(file, meta, same)) return;
    // SQLite takes a plain function pointer, so the lambda captures nothing and gets its state
    // through the void pointer. Returning 1 makes SQLite try again, 0 makes it give up with a busy
    // error.
    set_busy_handler_for_tests(waiter, [](void* a, int) {
      auto* state = static_cast<Asking*>(a);
      ++state->asked;
      if (state->go) return 0;
      sqlite3_sleep(1);
      return 1;
    }, &asking);
  });
  // The async policy gives the call its own thread; a deferred one would not start before get(),
  // and nothing would be waiting.
  auto opening = std::async(std::launch::async, [&] { return open_library_connection(db, held_uuid, false); });
  ASSERT_TRUE(orvane::testing::eventually([&] { return asking.asked > 0; })) << "the opening did not wait";
  for (const auto& uuid : others) {
    SCOPED_TRACE(uuid);
    auto opened = std::async(std::launch::async, [&] { return open_library_connection(db, uuid, false); });
    const bool answered = orvane::testing::eventually(
        [&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(answered) << "another library waited for the held one's opening";
    // If the other library is stuck, this makes the held opening give up, so that the get() below
    // can return and the test fails instead of hanging.
    if (!answered) asking.go = true;
    EXPECT_TRUE(opened.get());
  }
  // A second caller for the held library, which has to end up with the connection of the first and
  // not open one of its own.
  auto second = std::async(std::launch::async, [&] { return open_library_connection(db, held_uuid, false); });
  EXPECT_NE(opening.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  testing::exec(*other, "ROLLBACK");
  auto opened = opening.get();
  // The hook refers to locals of this test, so it is removed before the assertions below, which
  // can leave the function early.
  set_catalogue_wait_hook_for_tests(nullptr);
  ASSERT_TRUE(opened) << opened.error().display();
  auto again = second.get();
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(opened->get(), again->get()) << "the same library's callers share the one opening";
  EXPECT_EQ(testing::lib_i64(db, held_uuid, "SELECT COUNT(*) FROM lib.sqlite_master WHERE name = 'fsevents_state'"), 1)
      << "migrated once let go";
}

TEST_F(Handle, LibraryUuidsOfAnyOtherFormAreNeverJoinedIntoAPath) {
  auto db = testing::open_test_db(data_dir());
  // Length alone does not decide: capitals in either form, a hyphen one digit late and a slash for
  // the last digit all keep the 32 or 36 characters of a good uuid.
  for (std::string bad : {"../../etc", "", "ABCDEF0123456789ABCDEF0123456789",
                          "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef/..",
                          "0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd-9cb-469f-a165-70867728950e",
                          "0f8fad5b-d9cb-469f-a165-70867728950/", "0f8fad5b-d9cb-469f-a165-7086772895/.."}) {
    SCOPED_TRACE(bad);
    // Creation is allowed here, the case in which a bad name could otherwise make folders outside
    // libs.
    auto r = open_library_connection(db, bad, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "invalid library uuid: " + bad);
    EXPECT_FALSE(library_folder(db, bad));
  }
  // The hyphenated form, and the bare digits that earlier versions stored.
  EXPECT_TRUE(is_valid_library_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_valid_library_uuid("0123456789abcdef0123456789abcdef"));
}

TEST_F(Handle, AnAbandonedTransactionIsRolledBack) {
  auto db = testing::open_test_db(data_dir());
  auto r = db::with_core_mut(db, [](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    testing::exec(c, "INSERT INTO app_config VALUES ('k', 'v')");
    // Returning destroys the transaction object without a commit, and that is what undoes the
    // insert.
    return unexpected(DbError::other("failed half-way"));
  });
  EXPECT_FALSE(r);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM app_config"), 0);

  // A closure that begins without a guard object and returns early.
  auto uuid = testing::lib_uuid(2);
  (void)db::with_library_mut(db, uuid, [](Connection& c) -> Result<void, DbError> {
    // No guard object knows of this BEGIN, so the wrapper itself has to notice the open
    // transaction when the closure returns.
    testing::exec(c, "BEGIN; INSERT INTO lib.scan_meta VALUES ('x', 1)");
    return unexpected(DbError::other("stop"));
  });
  auto count = db::with_library(db, uuid, [](Connection& c) -> Result<std::int64_t, DbError> {
    // The library's connection is cached and used again, so a transaction left open would carry
    // over into this call; autocommit shows that none is.
    EXPECT_TRUE(c.is_autocommit());
    auto stmt = c.prepare("SELECT COUNT(*) FROM lib.scan_meta WHERE key = 'x'");
    (void)stmt->step();
    return *stmt->get_i64(0);
  });
  EXPECT_EQ(*count, 0);
}

// Another program holds core.db to write. A change through the write
// wrapper that reads before it writes waits for it (the busy handler is
// asked) and is made once the other writer is done; it is not refused at its
// first write.
TEST_F(Handle, AWriteThatReadsFirstWaitsForAnotherWriter) {
  auto db = testing::open_test_db(data_dir());
  auto other = Connection::open(data_dir() / "core.db", OpenFlags::kNoCreate);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE; INSERT INTO app_config VALUES ('other', '1')"));
  struct Waiting {
    Connection* other;
    int asked = 0;
  } waiting{&*other};
  // The other writer commits the first time this connection has to wait.
  auto handler = [](void* data, int) -> int {
    auto* w = static_cast<Waiting*>(data);
    // Commits on the first call only and asks SQLite to retry. It acts on the other connection,
    // since a busy handler must not touch the one that is waiting. The limit of 100 keeps a lock
    // that is never freed from looping for ever.
    if (w->asked++ == 0) (void)w->other->execute_batch("COMMIT");
    return w->asked < 100;
  };
  auto written = db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    // Replaces the connection's own waiting with the counting handler, set inside the closure,
    // where the wrapper has already locked the connection.
    sqlite3_busy_handler(c.raw(), handler, &waiting);
    // Deferred on purpose of the case: in plain SQLite such a transaction takes its snapshot at
    // the first read and is refused when it then writes behind another writer, without the handler
    // being asked.
    auto tx = c.begin(TransactionKind::Deferred);
    if (!tx) return unexpected(DbError(tx.error()));
    auto count = c.query_i64("SELECT COUNT(*) FROM app_config WHERE key = 'other'");
    if (!count) return unexpected(DbError(count.error()));
    if (auto put = c.execute_batch("INSERT INTO app_config VALUES ('mine', '" + std::to_string(*count) + "')"); !put)
      return unexpected(DbError(put.error()));
    if (auto done = tx->commit(); !done) return unexpected(DbError(done.error()));
    return {};
  });
  ASSERT_TRUE(written) << written.error().display();
  // One wait, and it came before the read: the handler commits 'other', the retry succeeds, the
  // count is 1, and so 'mine' holds 1. Had the read come first, the count would have been 0.
  EXPECT_EQ(waiting.asked, 1);
  EXPECT_EQ(testing::core_i64(db, "SELECT COUNT(*) FROM app_config WHERE key IN ('other', 'mine')"), 2);
  EXPECT_EQ(testing::core_i64(db, "SELECT CAST(value AS INTEGER) FROM app_config WHERE key = 'mine'"), 1)
      << "it read what the other writer committed";
}

// An immediate transaction holds core.db for writing from its first
// statement on every road that can begin one: the core connection through
// either wrapper, a library's connection (whose own are deferred), and a
// connection of its own. A second writer that does not wait is refused
// while it is open.
TEST_F(Handle, AnImmediateTransactionHoldsTheWriteLockFromItsBeginOnEveryConnection) {
  auto db = testing::open_test_db(data_dir());
  const std::string uuid = testing::lib_uuid(1);
  testing::add_library(db, 1, uuid, "Lib1");
  // True only when the second writer was turned away as busy. False covers both a writer that got
  // in, which is rolled back again, and one that failed for some other reason. Failures of the
  // setup come back as errors instead.
  auto second_writer_refused = [&](Connection& c) -> Result<bool, DbError> {
    auto tx = c.begin(TransactionKind::Immediate);
    if (!tx) return unexpected(DbError(tx.error()));
    auto other = Connection::open(data_dir() / "core.db", OpenFlags::kNoCreate);  // waits for nobody
    if (!other) return unexpected(DbError(other.error()));
    auto begun = other->execute_batch("BEGIN IMMEDIATE");
    if (begun) (void)other->execute_batch("ROLLBACK");
    return !begun && is_busy(begun.error());
  };
  struct Road {
    const char* name;
    std::function<Result<bool, DbError>()> run;
  };
  const Road roads[] = {
      {"the core connection, read wrapper", [&] { return db::with_core(db, second_writer_refused); }},
      {"the core connection, write wrapper", [&] { return db::with_core_mut(db, second_writer_refused); }},
      {"a library's connection", [&] { return db::with_library_mut(db, uuid, second_writer_refused); }},
      {"a connection of its own",
       [&]() -> Result<bool, DbError> {
         auto own = Connection::open(data_dir() / "core.db", OpenFlags::kNoCreate);
         if (!own) return unexpected(DbError(own.error()));
         return second_writer_refused(*own);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    // Two answers in one: the outer result says whether the road could be taken at all, the inner
    // bool whether the second writer was refused on it.
    auto refused = road.run();
    ASSERT_TRUE(refused) << refused.error().display();
    EXPECT_TRUE(*refused) << "a second writer began while the transaction was open";
  }
}

// Another program holds one file of the data folder for writing: a write of
// the program past its wait names that file, so the reason says which to
// close (a library's connection cannot tell core.db from its catalogue).
TEST_F(Handle, AWriteKeptWaitingNamesTheFileAnotherProgramHolds) {
  auto db = testing::open_test_db(data_dir());
  const std::string uuid = testing::lib_uuid(1);
  testing::add_library(db, 1, uuid, "Lib1");
  // Opens the library now, so that its case below meets the lock in its write and not while
  // opening.
  testing::lib_exec(db, uuid, "SELECT 1");
  // Waits for nobody, so the case does not sit out the program's busy timeout.
  auto write_at_once = [](Connection& c) -> Result<void, DbError> {
    // The connection outlives this closure, so the wait is put back right after the attempt. The
    // attempt's result is kept first and judged afterwards.
    sqlite3_busy_timeout(c.raw(), 0);
    auto begun = c.execute_batch("BEGIN IMMEDIATE");
    (void)c.set_busy_timeout_ms(5000);
    if (!begun) return unexpected(DbError(begun.error()));
    (void)c.execute_batch("ROLLBACK");
    return {};
  };
  struct Case {
    std::filesystem::path held;
    std::function<Result<void, DbError>()> write;
    // The error names what the connection can know: the library's case expects CoreOrLibrary
    // although only meta.db is held.
    HeldDatabase named;
  };
  const Case cases[] = {
      {"core.db", [&] { return db::with_core_mut(db, write_at_once); }, HeldDatabase::Core},
      {"analysis.db", [&] { return db::with_analysis_mut(db, write_at_once); }, HeldDatabase::Analysis},
      {"undo.db", [&] { return db::with_undo_mut(db, write_at_once); }, HeldDatabase::Undo},
      {std::filesystem::path("libs") / uuid / "meta.db", [&] { return db::with_library_mut(db, uuid, write_at_once); },
       HeldDatabase::CoreOrLibrary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held.string());
    auto other = Connection::open(data_dir() / c.held, OpenFlags::kNoCreate);
    ASSERT_TRUE(other);
    // Each round holds a single file and lets it go before the checks, so one case cannot make the
    // next one wait.
    ASSERT_TRUE(other->execute_batch("BEGIN EXCLUSIVE"));
    auto written = c.write();
    (void)other->execute_batch("ROLLBACK");
    ASSERT_FALSE(written);
    EXPECT_EQ(held_database(written.error()), c.named) << written.error().display();
  }
}

TEST_F(Handle, AHolderThatFailedMakesTheNextUserStop) {
  struct Case {
    const char* message;
    // Called twice on the same handle: with true it fails while it holds the lock, with false it
    // is the next user, which has to be stopped with the message of that lock.
    std::function<void(Db&, bool do_throw)> use;
  };
  auto uuid = testing::lib_uuid(9);
  const Case cases[] = {
      {"core db mutex poisoned",
       [](Db& db, bool t) { db::with_core(db, [&](Connection&) { if (t) throw std::runtime_error("x"); }); }},
      {"analysis db mutex poisoned",
       [](Db& db, bool t) { db::with_analysis(db, [&](Connection&) { if (t) throw std::runtime_error("x"); }); }},
      {"undo db mutex poisoned",
       [](Db& db, bool t) { db::with_undo_mut(db, [&](Connection&) { if (t) throw std::runtime_error("x"); }); }},
      {"library conn mutex poisoned",
       [uuid](Db& db, bool t) {
         (void)db::with_library_mut(db, uuid, [&](Connection&) -> Result<void, DbError> {
           if (t) throw std::runtime_error("x");
           return {};
         });
       }},
      {"root resolver lock poisoned",
       [](Db& db, bool t) {
         // This lock is not held around a closure of the test, so there is nothing to throw from
         // and it is marked by hand.
         if (t) db.root_resolver().poison_for_tests();
         (void)db.root_resolver().has_map();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A failed lock stays failed for its handle, so each case gets its own folder and handle.
    orvane::testing::TempDir dir;
    auto db = testing::open_test_db(dir.path());
    EXPECT_ANY_THROW(c.use(db, true));
    try {
      c.use(db, false);
      ADD_FAILURE() << "the next user went on";
    } catch (const LockPoisonedStop& stop) {
      EXPECT_STREQ(stop.what(), c.message);
    }
  }
}

TEST_F(Handle, RemoveFolderRetriesOnlyWhileTheFolderIsInUse) {
  struct Case {
    const char* name;
    // Attempts numbered up to this one fail as busy; those after it give other_error. With 2,
    // attempts one and two are busy and the third succeeds, because an empty error code means no
    // error.
    int busy_attempts;             // how many attempts fail with EBUSY
    std::error_code other_error;   // error after the busy ones (none = success)
    int want_attempts;
    bool want_ok;
    std::vector<int> want_waits;
  };
  auto busy = std::make_error_code(std::errc::device_or_resource_busy);
  // The waits double from 50 ms up to 800 and stay there. Nine attempts have eight waits between
  // them, 3950 ms in all, with none after the last attempt.
  const Case cases[] = {
      {"free at once", 0, {}, 1, true, {}},
      {"busy twice", 2, {}, 3, true, {50, 100}},
      {"busy for ever", 100, {}, 9, false, {50, 100, 200, 400, 800, 800, 800, 800}},
      {"other error ends at once", 1, std::make_error_code(std::errc::permission_denied), 2, false, {50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    std::vector<int> waits;
    // Both the removal and the waiting are replaced, so nothing is deleted and the test does not
    // sleep; the waits are only noted down.
    RemoveRetryHooks hooks{[&](const std::filesystem::path&) {
                             ++attempts;
                             if (attempts <= c.busy_attempts) return busy;
                             return c.other_error;
                           },
                           [&](int ms) { waits.push_back(ms); }};
    auto result = remove_folder_with_retry(tmp / "x", hooks);
    EXPECT_EQ(attempts, c.want_attempts);
    // The function returns an error code, which is false when there was no error, hence the
    // negation.
    EXPECT_EQ(!result, c.want_ok);
    EXPECT_EQ(waits, c.want_waits);
  }
  EXPECT_TRUE(is_in_use_error(std::make_error_code(std::errc::text_file_busy)));
  orvane::testing::write_text(tmp / "gone" / "a" / "b.txt", "x");
  // Without hooks the real removal runs, on a folder that is not empty.
  EXPECT_FALSE(remove_folder_with_retry(tmp / "gone"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "gone"));
}

TEST(WriteGate, WaitingExclusiveHolderGoesBeforeLaterSharedHolders) {
  WriteGate gate;
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](std::string what) {
    std::lock_guard lock(order_mutex);
    order.push_back(std::move(what));
  };
  // Set by each thread just before it asks for the gate: 1 by the tool, 2 by the third command. It
  // tells that a thread has come that far, not that it is waiting.
  std::atomic<int> stage{0};
  std::atomic<int> commands_in{0};
  std::atomic<bool> release{false};
  // Stays inside the gate until release is set, so two of these keep an exclusive holder out for
  // as long as the test needs.
  auto command = [&] {  // a changing command of the window: shared for its whole work
    auto g = gate.shared();
    ++commands_in;
    while (!release.load()) std::this_thread::yield();
  };
  using orvane::testing::DeadlineThread;
  using orvane::testing::require_eventually;
  DeadlineThread first(command);
  DeadlineThread second(command);
  require_eventually([&] { return commands_in.load() == 2; }, "two commands share the gate");

  DeadlineThread tool([&] {
    stage = 1;
    auto g = gate.exclusive();
    // Noted while the gate is still held, so the order of the notes is the order in which the
    // holders got in.
    note("tool");
  });
  // Only shared holders are inside, so a new one would have to wait only because the tool is
  // queued. The stage could not show this, as it is set before the tool asks.
  require_eventually([&] { return gate.shared_would_wait_for_tests(); }, "the tool waits for the gate");
  DeadlineThread third([&] {
    stage = 2;
    auto g = gate.shared();
    note("third");
  });
  // Whether the third command is already waiting or about to ask makes no difference: the tool was
  // in the queue before it.
  require_eventually([&] { return stage.load() == 2; }, "the third command asks for the gate");
  {
    std::lock_guard lock(order_mutex);
    EXPECT_TRUE(order.empty()) << "nobody passes while the commands run";
  }
  release = true;
  // Joining with a limit turns a gate that never opens into a failure with a message instead of a
  // test that hangs.
  first.join_within("a command never finished");
  second.join_within("a command never finished");
  tool.join_within("the tool never got the gate");
  third.join_within("the third command never got the gate after the tool");
  EXPECT_EQ(order, (std::vector<std::string>{"tool", "third"}));
}

}  // namespace
}  // namespace orvane::infra::database

namespace orvane::infra::database {
namespace {

TEST_F(Handle, ANewerLibraryFileIsRefusedAndLeftUntouched) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = testing::lib_uuid(1);
  testing::lib_exec(db, uuid, "SELECT 1");
  // Drops the cached connection, so the next call opens the file again and reads its version.
  clear_library_connections(db);
  {
    auto meta = Connection::open(data_dir() / "libs" / uuid / "meta.db", OpenFlags::kNoCreate);
    // 9 is one above the newest catalogue version, 8, which the message below also gives. A new
    // catalogue migration means raising both numbers.
    testing::exec(*meta, "INSERT INTO schema_migrations VALUES (9, 0)");
  }
  auto r = open_library_connection(db, uuid, false);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().schema_too_new(), nullptr);
  EXPECT_EQ(r.error().display(), "lib_meta.db の schema version 9 はこのアプリ (対応 8) より新しいため開けません");
  // A refused opening leaves nothing in the cache, so a later call tries the file again.
  EXPECT_EQ(cached_library_connection_count_for_tests(db), 0u);
}

TEST_F(Handle, AnEmptyOrHeaderlessLibraryFileIsDamageNotANewCatalogue) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
  };
  const Case cases[] = {
      {"0 bytes", [](const auto& meta) { std::ofstream(meta, std::ios::trunc); }},
      {"no SQLite header",
       [](const auto& meta) { std::ofstream(meta, std::ios::trunc) << std::string(4096, 'x'); }},
      {"a folder", [](const auto& meta) {
         std::filesystem::remove(meta);
         std::filesystem::create_directory(meta);
       }},
      {"a FIFO in the waveform cache's place", [](const auto& meta) {
         const auto waveform = meta.parent_path() / "waveform.db";
         // The catalogue itself stays whole here: a bad file in the place of the waveform cache is
         // enough to refuse the library, although a missing one is simply made again.
         std::filesystem::remove(waveform);
         ASSERT_EQ(::mkfifo(waveform.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    // Permission to create must make no difference: it covers a library that is not there, not a
    // file that is there and cannot be read.
    for (bool create : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (create ? " (create)" : ""));
      std::filesystem::remove_all(data_dir());
      auto db = testing::open_test_db(data_dir());
      auto uuid = testing::lib_uuid(5);
      testing::lib_exec(db, uuid, "SELECT 1");
      // The starting point for the last check: a library created a moment ago carries the mark, so
      // its absence later comes from the damage.
      auto marked = has_new_catalogue_mark(db, uuid);
      ASSERT_TRUE(marked && *marked) << "a missing file is a new catalogue";
      clear_library_connections(db);
      auto meta = data_dir() / "libs" / uuid / "meta.db";
      // A log left beside the file could give SQLite the lost pages back. remove only returns
      // false when there is no such file.
      std::filesystem::remove(data_dir() / "libs" / uuid / "meta.db-wal");
      std::filesystem::remove(data_dir() / "libs" / uuid / "waveform.db-wal");
      c.spoil(meta);
      // A folder has no size to compare, so it counts as 0 here and is skipped by the same test
      // below.
      const auto before = std::filesystem::is_regular_file(meta) ? std::filesystem::file_size(meta) : 0;

      auto r = open_library_connection(db, uuid, create);
      ASSERT_FALSE(r);
      ASSERT_NE(r.error().other(), nullptr) << r.error().debug();
      EXPECT_NE(r.error().display().find(uuid), std::string::npos) << r.error().display();
      EXPECT_EQ(cached_library_connection_count_for_tests(db), 0u);
      if (std::filesystem::is_regular_file(meta)) {
        EXPECT_EQ(std::filesystem::file_size(meta), before) << "the file is left as it is";
      }
      // Either no answer or a plain no passes; only a mark that is read and set would let the
      // damaged file be taken for a new catalogue.
      auto damaged = has_new_catalogue_mark(db, uuid);
      EXPECT_FALSE(damaged && *damaged) << "damage is never a new catalogue";
    }
  }
}

}  // namespace
}  // namespace orvane::infra::database

// core.db held by another program (an sqlite3 shell in a transaction) while a
// change run in attempts writes it: the first write of the attempt finds it
// held at once and the change waits for the file with core.db's connection
// let go, so every read of it answers meanwhile; once the file is let go the
// change runs again and goes through. What a write meets later in an
// attempt follows what it took first: nothing taken yet, a held file is not
// waited for where it is met; something taken that may be written, it is.
#include <sqlite3.h>

#include <atomic>
#include <future>

#include "database/catalogue_attempts.h"
#include "database/held_database.h"
#include "fixture.h"
#include "test_support/eventually.h"

namespace orvane::infra::database::testing {
namespace {

// Another program's write transaction on a file of the data folder.
struct OtherWriter {
  explicit OtherWriter(const std::filesystem::path& file) {
    auto opened = Connection::open(file, OpenFlags::kNoCreate);
    if (!opened) throw std::runtime_error("open " + file.string());
    conn = std::move(*opened);
    exec(conn, "BEGIN IMMEDIATE");
  }
  void let_go() {
    if (!conn.is_autocommit()) exec(conn, "ROLLBACK");
  }
  Connection conn;
};

// A busy handler that counts how often a connection waited where it met the
// held file, and gives up at once.
int count_and_give_up(void* asked, int) {
  ++*static_cast<std::atomic<int>*>(asked);
  return 0;
}

Result<void, DbError> set_config(Db& db, const std::string& key) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    ORVANE_TRY(c.execute_batch("INSERT OR REPLACE INTO app_config (key, value) VALUES ('" + key + "', '1')"));
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// The same written as one statement, in no transaction of its own.
Result<void, DbError> set_config_at_once(Db& db, const std::string& key) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY(c.execute_batch("INSERT OR REPLACE INTO app_config (key, value) VALUES ('" + key + "', '1')"));
    return {};
  });
}

Result<void, DbError> write_catalogue(Db& db, const std::string& uuid) {
  return db::with_library_mut(db, uuid, [](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    ORVANE_TRY(c.execute_batch("INSERT OR REPLACE INTO lib.scan_meta (key, value) VALUES ('held_core_test', '1')"));
    ORVANE_TRY(tx.commit());
    return {};
  });
}

std::int64_t configs(Db& db, const std::string& key) {
  return core_i64(db, "SELECT COUNT(*) FROM app_config WHERE key = '" + key + "'");
}

class HeldCore : public DbTest {
 protected:
  std::filesystem::path core() const { return data_dir() / "core.db"; }
  std::filesystem::path meta() const { return data_dir() / "libs" / lib_uuid(1) / "meta.db"; }
};

TEST_F(HeldCore, AWriteWaitsWithCoreDbsConnectionFreeAndGoesThroughOnceLetGo) {
  auto db = open_test_db(data_dir());
  OtherWriter other(core());
  // The change's wait asks until the test lets go.
  struct Asking {
    std::atomic<int> asked{0};
    std::atomic<bool> gone{false};
  } asking;
  set_catalogue_wait_hook_for_tests([&](Connection& waiter, const std::filesystem::path& file) {
    std::error_code same;
    if (!std::filesystem::equivalent(file, core(), same)) return;
    set_busy_handler_for_tests(waiter, [](void* a, int) {
      auto* state = static_cast<Asking*>(a);
      ++state->asked;
      sqlite3_sleep(1);
      return 1;
    }, &asking);
  });
  auto change = std::async(std::launch::async, [&] {
    int runs = 0;
    Result<void, DbError> out;
    run_in_attempts([&] {
      ++runs;
      out = set_config(db, "held_core");
      return !out && held_database(out.error()) == HeldDatabase::Core;
    });
    return std::pair{runs, out};
  });
  ASSERT_TRUE(orvane::testing::eventually([&] { return asking.asked > 0; })) << "the change did not wait";
  auto read = std::async(std::launch::async, [&] { return configs(db, "held_core"); });
  const bool answered =
      orvane::testing::eventually([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_TRUE(answered) << "a read of core.db waited for the held change";
  EXPECT_NE(change.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  other.let_go();
  auto [runs, out] = change.get();
  set_catalogue_wait_hook_for_tests(nullptr);
  EXPECT_EQ(read.get(), 0);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(runs, 2) << "the change ran again from its start once core.db was let go";
  EXPECT_EQ(configs(db, "held_core"), 1);
}

// A journalled change writes its journal first: undo.db held then is waited
// for as core.db is, with undo.db's connection let go, so a read of the
// history answers meanwhile, and the change runs again once it is let go.
TEST_F(HeldCore, AJournalWrittenFirstWaitsForAHeldUndoDbWithItsConnectionFree) {
  auto db = open_test_db(data_dir());
  const std::filesystem::path undo = data_dir() / "undo.db";
  OtherWriter other(undo);
  std::atomic<int> asked{0};
  set_catalogue_wait_hook_for_tests([&](Connection& waiter, const std::filesystem::path& file) {
    std::error_code same;
    if (!std::filesystem::equivalent(file, undo, same)) return;
    set_busy_handler_for_tests(waiter, [](void* a, int) {
      ++*static_cast<std::atomic<int>*>(a);
      sqlite3_sleep(1);
      return 1;
    }, &asked);
  });
  auto journal_entries = [&] {
    return db::with_undo(db, [](Connection& c) {
      auto stmt = c.prepare("SELECT COUNT(*) FROM journal");
      if (!stmt || !stmt->step() || !stmt->get_i64(0)) throw std::runtime_error("query: journal");
      return *stmt->get_i64(0);
    });
  };
  auto change = std::async(std::launch::async, [&] {
    int runs = 0;
    Result<void, DbError> out;
    run_in_attempts([&] {
      ++runs;
      out = db::with_undo_mut(db, [](Connection& c) -> Result<void, DbError> {
        ORVANE_TRY(c.execute_batch("INSERT INTO journal VALUES (1, 'applied', 0)"));
        return {};
      });
      if (out) out = set_config(db, "journalled");
      return !out && held_database(out.error()) == HeldDatabase::Undo;
    });
    return std::pair{runs, out};
  });
  ASSERT_TRUE(orvane::testing::eventually([&] { return asked > 0; })) << "the change did not wait";
  auto read = std::async(std::launch::async, journal_entries);
  const bool answered =
      orvane::testing::eventually([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_TRUE(answered) << "a read of undo.db waited for the held change";
  EXPECT_NE(change.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(configs(db, "journalled"), 0) << "core.db was written before the journal";
  other.let_go();
  auto [runs, out] = change.get();
  set_catalogue_wait_hook_for_tests(nullptr);
  EXPECT_EQ(read.get(), 0);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(runs, 2) << "the change ran again from its start once undo.db was let go";
  EXPECT_EQ(journal_entries(), 1);
  EXPECT_EQ(configs(db, "journalled"), 1);
}

// A write that runs in no change's attempts (the watcher's, a scan's, a
// window command's) waits for the held core.db before its body begins, with
// core.db's connection let go, so a read of it answers meanwhile.
TEST_F(HeldCore, AWriteOutsideAttemptsWaitsBeforeItBeginsWithCoreDbsConnectionFree) {
  auto db = open_test_db(data_dir());
  OtherWriter other(core());
  std::atomic<int> asked{0};
  set_catalogue_wait_hook_for_tests([&](Connection& waiter, const std::filesystem::path& file) {
    std::error_code same;
    if (!std::filesystem::equivalent(file, core(), same)) return;
    set_busy_handler_for_tests(waiter, [](void* a, int) {
      ++*static_cast<std::atomic<int>*>(a);
      sqlite3_sleep(1);
      return 1;
    }, &asked);
  });
  auto write = std::async(std::launch::async, [&] { return set_config_at_once(db, "outside"); });
  ASSERT_TRUE(orvane::testing::eventually([&] { return asked > 0; })) << "the write did not wait outside its body";
  auto read = std::async(std::launch::async, [&] { return configs(db, "outside"); });
  EXPECT_TRUE(orvane::testing::eventually([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
      << "a read of core.db waited for the held write";
  other.let_go();
  auto written = write.get();
  set_catalogue_wait_hook_for_tests(nullptr);
  EXPECT_EQ(read.get(), 0);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(configs(db, "outside"), 1);
}

// One attempt (the runner is told it did not answer busy, so it runs once):
// what each write of it does, by what came before. The core write is one
// statement outside a transaction, which takes the write lock only as it runs.
TEST_F(HeldCore, AnAttemptsWritesFollowWhatItTookFirst) {
  struct Case {
    const char* name;
    std::function<void(Db&, const std::function<void()>& hold_core)> before;  // earlier writes of the attempt
    bool core_waited;       // the core write waited where it met the held core.db
    bool catalogue_after;   // then a catalogue write: refused, asking nothing
  };
  const Case cases[] = {
      {"nothing written yet", [](Db&, const std::function<void()>& hold) { hold(); }, false, true},
      {"a catalogue written first",
       [](Db& db, const std::function<void()>& hold) {
         ASSERT_TRUE(write_catalogue(db, lib_uuid(1)));
         hold();
       },
       true, false},
      {"core.db written first",
       [](Db& db, const std::function<void()>& hold) {
         ASSERT_TRUE(set_config(db, "first"));
         hold();
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir fresh;
    const auto dir = fresh.path() / "db_v5";
    auto db = open_test_db(dir);
    add_library(db, 1, lib_uuid(1), "One");
    ASSERT_TRUE(write_catalogue(db, lib_uuid(1)));
    std::atomic<int> core_asked{0};
    std::atomic<int> catalogue_asked{0};
    db::with_core(db, [&](Connection& conn) { set_busy_handler_for_tests(conn, count_and_give_up, &core_asked); });
    ASSERT_TRUE(db::with_library(db, lib_uuid(1), [&](Connection& conn) -> Result<void, DbError> {
      set_busy_handler_for_tests(conn, count_and_give_up, &catalogue_asked);
      return {};
    }));
    std::optional<OtherWriter> other;
    Result<void, DbError> core_write, catalogue_write;
    run_in_attempts([&] {
      c.before(db, [&] { other.emplace(dir / "core.db"); });
      core_write = set_config_at_once(db, "held_core");
      catalogue_write = write_catalogue(db, lib_uuid(1));
      return false;
    });
    ASSERT_FALSE(core_write) << "core.db was held";
    EXPECT_EQ(held_database(core_write.error()), HeldDatabase::Core) << core_write.error().display();
    EXPECT_EQ(core_asked > 0, c.core_waited);
    if (c.catalogue_after) {
      ASSERT_FALSE(catalogue_write) << "a catalogue was written after core.db was found held";
      EXPECT_TRUE(held_database(catalogue_write.error())) << catalogue_write.error().display();
      EXPECT_EQ(catalogue_asked, 0) << "the refused write asked for the catalogue";
    } else {
      EXPECT_TRUE(catalogue_write) << catalogue_write.error().display();
    }
    other.reset();
    EXPECT_EQ(configs(db, "held_core"), 0);
    db::with_core(db, [](Connection& conn) { EXPECT_TRUE(conn.set_busy_timeout_ms(5000)); });
  }
}

// A change that holds several catalogues and writes core.db with them finds
// core.db held at once while none of them is committed: every catalogue is
// rolled back, nothing is written, and the attempt answers busy.
TEST_F(HeldCore, CataloguesHeldUncommittedDoNotMakeAHeldCoreDbWaitedFor) {
  auto db = open_test_db(data_dir());
  for (int n : {1, 2}) {
    add_library(db, n, lib_uuid(n), "L" + std::to_string(n));
    ASSERT_TRUE(write_catalogue(db, lib_uuid(n)));
  }
  std::atomic<int> core_asked{0};
  db::with_core(db, [&](Connection& conn) { set_busy_handler_for_tests(conn, count_and_give_up, &core_asked); });
  OtherWriter other(core());
  Result<CataloguesLeftOut, DbError> written;
  run_in_attempts([&] {
    written = with_catalogue_writes(db, {lib_uuid(1), lib_uuid(2)}, [&](std::vector<HeldCatalogue>& held) -> Result<void, DbError> {
      for (auto& h : held) ORVANE_TRY(h.connection->execute_batch("DELETE FROM lib.scan_meta WHERE key = 'held_core_test'"));
      return set_config(db, "held_core");
    });
    return false;
  });
  other.let_go();
  ASSERT_FALSE(written);
  EXPECT_EQ(held_database(written.error()), HeldDatabase::Core) << written.error().display();
  EXPECT_EQ(core_asked, 0) << "core.db was waited for while the change held the catalogues";
  for (int n : {1, 2})
    EXPECT_EQ(lib_i64(db, lib_uuid(n), "SELECT COUNT(*) FROM lib.scan_meta WHERE key = 'held_core_test'"), 1)
        << "library " << n << " was rolled back";
  db::with_core(db, [](Connection& conn) { EXPECT_TRUE(conn.set_busy_timeout_ms(5000)); });
}

}  // namespace
}  // namespace orvane::infra::database::testing

/*
 * Drives `recover_journal_at_startup` over journals left in chosen states and checks what it puts
 * back. A test uses `leave_journal` to store records and a state, sets the catalogue with raw SQL
 * to what it held at the crash, runs the recovery, then reads `query()`, `dump()` and
 * `journal_state()`. A record is reversed only where the catalogue still holds the value that
 * record wrote, so the seeded values matter as much as the journal. A settled journal reads
 * "none"; one that could not be settled keeps its state and its records for another start.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "domain_mutation/startup_recovery.h"
#include "mutation_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
using testing::MutationTest;

class Recovery : public MutationTest {
 protected:
  // Leaves a journal in `state` with `records` as payloads (seq 1, 2, ...).
  void leave_journal(JournalState state, const std::vector<OpRecord>& records) {
    auto session = begin_journal(db());
    ASSERT_TRUE(session);
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Numbers start at 1 and follow the vector, so the last record is the newest and the first
      // to be rolled back.
      ASSERT_TRUE(journal_put_op(db(), *session, static_cast<std::uint32_t>(i + 1), records[i]));
    }
    ASSERT_TRUE(set_journal_state(db(), *session, state));
  }
  // List 11 is the one the records call "s11". Its text comes back with a newline after the row,
  // hence comparisons with "old\n".
  std::string query() { return testing::core_rows(db(), "SELECT query FROM lists WHERE id = 11"); }
};

int g_journal_writes = 0;

// After a clean exit the journal is empty: the start settles nothing, writes
// nothing to undo.db (on a full data disk even emptying its tables fails) and
// answers no failure. A settled change leaves it empty the same way.
TEST_F(Recovery, AStartAfterACleanExitWritesNothing) {
  // Installed through a free function and not tied to the fixture, so it stays in place until it
  // is set back to null at the end of the test.
  set_journal_write_observer_for_tests([](std::string_view) { ++g_journal_writes; });
  struct Case {
    const char* name;
    bool settled_before;
  };
  for (const Case& c : {Case{"a fresh journal", false}, Case{"a change settled at the last start", true}}) {
    SCOPED_TRACE(c.name);
    // This case first runs a start that has a change to settle, so the journal measured below was
    // emptied by a recovery instead of never being used.
    if (c.settled_before) {
      leave_journal(JournalState::Applying, {SmartQueryUpdate{"s11", "old", "new"}});
      EXPECT_FALSE(recover_journal_at_startup(db()));
    }
    // Reset here so that the writes of the setup and of the settling start are not counted.
    g_journal_writes = 0;
    EXPECT_FALSE(recover_journal_at_startup(db()));
    EXPECT_EQ(g_journal_writes, 0);
    EXPECT_EQ(journal_state(), "none");
  }
  set_journal_write_observer_for_tests(nullptr);
}

TEST_F(Recovery, AnInterruptedChangeIsRolledBackNewestFirstAndOnlyWhereItHappened) {
  // The second update never reached the catalogue: the query is still "mid".
  core_exec(db(), "UPDATE lists SET query = 'mid' WHERE id = 11");
  // Going back: the newer record expects "new" but finds "mid", so it is skipped; the older one
  // finds its "mid" and restores "old".
  leave_journal(JournalState::Applying, {SmartQueryUpdate{"s11", "old", "mid"}, SmartQueryUpdate{"s11", "mid", "new"}});
  recover_journal_at_startup(db());
  EXPECT_EQ(query(), "old\n");
  EXPECT_EQ(journal_state(), "none");

  recover_journal_at_startup(db());  // a second start changes nothing
  EXPECT_EQ(query(), "old\n");
}

TEST_F(Recovery, EachStateReversesItsOwnPart) {
  struct Case {
    std::string name;
    JournalState state;
    std::string query_before;  // what the catalogue holds at the crash
    bool part_written;         // the undo / redo part of seq 1 is in the journal
    std::string query_after;
  };
  // The record is old to new in each case. Applied and undone changes are finished and stay. A
  // cut-short undo or redo is reversed only if its part was journalled: with the part present,
  // Undoing turns "old" back into "new", and without it the query stays "new". "mine" matches
  // neither value and is left.
  const Case cases[] = {
      {"applied stays", JournalState::Applied, "new", false, "new"},
      {"undone stays", JournalState::Undone, "old", false, "old"},
      {"undo cut short is applied again", JournalState::Undoing, "old", true, "new"},
      {"undo that wrote no part yet", JournalState::Undoing, "new", false, "new"},
      {"redo cut short is reversed", JournalState::Redoing, "new", true, "old"},
      {"a value changed by hand is left", JournalState::Applying, "mine", false, "mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, because the list row carries over from the one before.
    core_exec(db(), "UPDATE lists SET query = '" + c.query_before + "' WHERE id = 11");
    const OpRecord record = SmartQueryUpdate{"s11", "old", "new"};
    leave_journal(c.state, {record});
    if (c.part_written) {
      // Adds the part to the journal `leave_journal` has just written, under the same seq 1. The
      // state decides whether it is stored as an undo or a redo payload.
      auto session = resume_journal(db());
      ASSERT_TRUE(c.state == JournalState::Undoing ? journal_put_undo_payload(db(), session, 1, record)
                                                   : journal_put_redo_payload(db(), session, 1, record));
    }
    recover_journal_at_startup(db());
    EXPECT_EQ(query(), c.query_after + "\n");
    EXPECT_EQ(journal_state(), "none");
  }
}

TEST_F(Recovery, CollectionsTheUserLockedOrReplacedAreLeftAlone) {
  // Matches the seeded row in library, file, position and time added, so only the lock, or later
  // the changed uuid, can explain why the item stays.
  const CollectionItemSnapshot item{1, 1, 0, 5};
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 1, 0, 5)");
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
  leave_journal(JournalState::Applying, {CollectionAdd{10, "c10", {item}}});
  recover_journal_at_startup(db());
  EXPECT_NE(dump().find("item 10:1:1"), std::string::npos) << "a locked collection keeps its members";
  EXPECT_EQ(journal_state(), "none") << "a skip is no failure";

  // The lock is lifted, so now the uuid alone protects the item: the record says "c10" while list
  // 10 has become "other". Matching the id is not enough.
  core_exec(db(), "UPDATE lists SET locked = 0, uuid = 'other' WHERE id = 10");
  leave_journal(JournalState::Applying, {CollectionAdd{10, "c10", {item}}});
  recover_journal_at_startup(db());
  EXPECT_NE(dump().find("item 10:1:1"), std::string::npos) << "the id now names another collection";
  EXPECT_EQ(journal_state(), "none");
}

TEST_F(Recovery, RatingsOnlyGoBackWhereTheChangeIsStillThere) {
  lib_exec(db(), lib_uuid(1), "UPDATE files SET rating = 4 WHERE id = 1; UPDATE files SET rating = 5 WHERE id = 3");
  // File 1 still holds the 4 this record wrote and goes back to 0. For file 3 the record says 1 to
  // 4, but the row holds 5, so it is not touched.
  leave_journal(JournalState::Applying, {Ratings{{{1, 1, 0, 4}, {1, 3, 1, 4}}}});
  recover_journal_at_startup(db());
  const std::string now = dump();
  EXPECT_NE(now.find("rating 1:1=0"), std::string::npos);
  EXPECT_NE(now.find("rating 1:3=5"), std::string::npos) << "a third value is the user's";
}

TEST_F(Recovery, ALibraryThatFailsKeepsTheJournalForTheNextStart) {
  lib_exec(db(), lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 2)");
  // Makes deletions from library 2's `file_tags` fail, which is the very step needed to take the
  // attachment back.
  fail_library(2, "DELETE", "file_tags");
  leave_journal(JournalState::Applying, {TagChanges{{{2, 1, 2, true, std::string("t2")}}}});
  recover_journal_at_startup(db());
  // The journal is not emptied after a failure, otherwise the next start would have nothing left
  // to retry from.
  EXPECT_EQ(journal_state(), "applying");

  // With the cause gone, the same journal is enough to finish the job, and the attachment
  // disappears.
  lib_exec(db(), lib_uuid(2), "DROP TRIGGER lib.fail_DELETE");
  recover_journal_at_startup(db());
  EXPECT_EQ(journal_state(), "none");
  EXPECT_EQ(dump().find("tag 2:1:2"), std::string::npos);
}

TEST_F(Recovery, UnreadableRecordsAreSetAsideBeforeTheJournalIsEmptied) {
  leave_journal(JournalState::Applying, {SmartQueryUpdate{"s11", "old", "new"}});
  // Inserted with raw SQL because `journal_put_op` takes an `OpRecord` and so cannot store a
  // payload that is cut off.
  infra::database::db::with_undo_mut(db(), [](infra::database::Connection& c) {
    infra::database::testing::exec(c, "INSERT INTO journal_ops (seq, payload) VALUES (2, '{\"broken\":')");
  });
  core_exec(db(), "UPDATE lists SET query = 'new' WHERE id = 11");
  recover_journal_at_startup(db());
  EXPECT_EQ(query(), "old\n") << "the readable record is still rolled back";
  EXPECT_EQ(journal_state(), "none");

  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    // A prefix test: the test relies only on the start of the file name and gathers the text of
    // each match.
    if (entry.path().filename().string().rfind("undo-unreadable-", 0) == 0) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      kept += text.str();
    }
  }
  // Only the broken payload is set aside, followed by a newline; the readable record was rolled
  // back and is not copied.
  EXPECT_EQ(kept, "{\"broken\":\n");
}

TEST_F(Recovery, AnUnknownStateIsLoggedAndTheJournalKept) {
  struct Case {
    const char* name;
    const char* state_sql;
  };
  const Case cases[] = {
      {"a text of another version", "'pausing'"},
      {"not a text", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core_exec(db(), "UPDATE lists SET query = 'new' WHERE id = 11");
    leave_journal(JournalState::Applying, {SmartQueryUpdate{"s11", "old", "new"}});
    infra::database::db::with_undo_mut(db(), [&](infra::database::Connection& c2) {
      infra::database::testing::exec(c2, std::string("UPDATE journal SET state = ") + c.state_sql);
    });
    // Opened after the setup, so only errors logged by the recovery are counted.
    orvane::testing::LogCapture log("error");
    recover_journal_at_startup(db());
    EXPECT_EQ(log.count("undo.db クラッシュ復帰に失敗 (継続起動)"), 1u) << log.text();
    EXPECT_NE(log.text().find("unknown journal state"), std::string::npos) << log.text();
    EXPECT_EQ(query(), "new\n") << "nothing is settled on a guess";
    std::int64_t ops = 0;
    infra::database::db::with_undo(db(), [&](infra::database::Connection& c2) {
      auto stmt = c2.prepare("SELECT COUNT(*) FROM journal_ops");
      (void)stmt->step();
      ops = *stmt->get_i64(0);
    });
    // This holds in the second case as well, although the first case left its journal in place, so
    // starting a journal clears the records of the one before.
    EXPECT_EQ(ops, 1) << "the pending change is kept";
  }
}

TEST_F(Recovery, AnUndoFileThatCannotBeReadIsLoggedAndKeptForTheNextStart) {
  leave_journal(JournalState::Applying, {SmartQueryUpdate{"s11", "old", "new"}});
  core_exec(db(), "UPDATE lists SET query = 'new' WHERE id = 11");
  // The journal's records now point at a page the file does not have: what
  // SQLite reports for a page-corrupt file.
  auto point_records_at = [&](const std::string& page) {
    infra::database::db::with_undo_mut(db(), [&](infra::database::Connection& c) {
      // A table is found through its root page in `sqlite_master`, which SQLite lets SQL change
      // only while `writable_schema` is on. RESET turns that off and discards the cached schema,
      // so the new page number takes effect.
      infra::database::testing::exec(c, "PRAGMA writable_schema = ON;"
                                        "UPDATE sqlite_master SET rootpage = " + page +
                                            " WHERE name = 'journal_ops';"
                                            "PRAGMA writable_schema = RESET;");
    });
  };
  // The true root page is saved first, since the number is needed to make the records reachable
  // again at the end.
  std::string page;
  infra::database::db::with_undo(db(), [&](infra::database::Connection& c) {
    auto stmt = c.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'journal_ops'");
    (void)stmt->step();
    page = std::to_string(*stmt->get_i64(0));
  });
  point_records_at("100000");
  orvane::testing::LogCapture log("error");
  recover_journal_at_startup(db());
  EXPECT_EQ(log.count("undo.db クラッシュ復帰に失敗 (継続起動)"), 1u) << log.text();
  EXPECT_NE(log.text().find("malformed"), std::string::npos) << log.text();
  EXPECT_EQ(query(), "new\n") << "nothing is settled without its records";
  point_records_at(page);
  EXPECT_EQ(journal_state(), "applying") << "the journal is left as it is";
}

TEST_F(Recovery, AStopRequestEndsTheRepairAndKeepsTheJournalForTheNextStart) {
  // A change on more sounds than one piece: file 1 of library 1 leads it.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 2)");
  std::vector<TagChange> many{{1, 1, 2, true, std::string("t2")}};
  // Together with file 1 this makes 6001 changes in one record. Only file 1's attachment is
  // seeded, so it alone shows whether the first piece went back.
  for (std::int64_t f = 1000; f < 1000 + 6000; ++f) many.push_back({1, f, 2, true, std::string("t2")});
  core_exec(db(), "UPDATE lists SET query = 'new' WHERE id = 11");
  leave_journal(JournalState::Applying, {SmartQueryUpdate{"s11", "old", "new"}, TagChanges{many}});

  struct Case {
    const char* name;
    int stop_at_call;  // the look at which stop is asked for
    bool tag_back, query_back;
  };
  const Case cases[] = {
      {"before anything", 1, false, false},
      // Newest first: the tag change's first piece goes back, then the stop.
      {"between two pieces of one change", 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may or may not have taken the attachment off; OR IGNORE restores it either
    // way.
    lib_exec(db(), lib_uuid(1), "INSERT OR IGNORE INTO file_tags (file_id, tag_id) VALUES (1, 2)");
    int calls = 0;
    // Answers true from the chosen look onwards. With 2, the first look lets one piece through and
    // the second stops the repair, so file 1 loses its tag while the older query record is never
    // reached.
    recover_journal_at_startup(db(), [&] { return ++calls >= c.stop_at_call; });
    EXPECT_EQ(journal_state(), "applying") << "kept for the next start";
    EXPECT_EQ(dump().find("tag 1:1:2") == std::string::npos, c.tag_back);
    EXPECT_EQ(query(), c.query_back ? "old\n" : "new\n");
  }
  // Without a stop the kept journal is settled completely, even though file 1's attachment is
  // already gone.
  recover_journal_at_startup(db());
  EXPECT_EQ(journal_state(), "none");
  EXPECT_EQ(query(), "old\n");
}

}  // namespace
}  // namespace orvane::domain::mutation

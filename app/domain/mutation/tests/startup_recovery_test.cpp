#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "domain_mutation/startup_recovery.h"
#include "mutation_fixture.h"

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
      ASSERT_TRUE(journal_put_op(db(), *session, static_cast<std::uint32_t>(i + 1), records[i]));
    }
    ASSERT_TRUE(set_journal_state(db(), *session, state));
  }
  std::string query() { return testing::core_rows(db(), "SELECT query FROM lists WHERE id = 11"); }
};

TEST_F(Recovery, AnInterruptedChangeIsRolledBackNewestFirstAndOnlyWhereItHappened) {
  // The second update never reached the catalogue: the query is still "mid".
  core_exec(db(), "UPDATE lists SET query = 'mid' WHERE id = 11");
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
    core_exec(db(), "UPDATE lists SET query = '" + c.query_before + "' WHERE id = 11");
    const OpRecord record = SmartQueryUpdate{"s11", "old", "new"};
    leave_journal(c.state, {record});
    if (c.part_written) {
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
  const CollectionItemSnapshot item{1, 1, 0, 5};
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 1, 0, 5)");
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
  leave_journal(JournalState::Applying, {CollectionAdd{10, "c10", {item}}});
  recover_journal_at_startup(db());
  EXPECT_NE(dump().find("item 10:1:1"), std::string::npos) << "a locked collection keeps its members";
  EXPECT_EQ(journal_state(), "none") << "a skip is no failure";

  core_exec(db(), "UPDATE lists SET locked = 0, uuid = 'other' WHERE id = 10");
  leave_journal(JournalState::Applying, {CollectionAdd{10, "c10", {item}}});
  recover_journal_at_startup(db());
  EXPECT_NE(dump().find("item 10:1:1"), std::string::npos) << "the id now names another collection";
  EXPECT_EQ(journal_state(), "none");
}

TEST_F(Recovery, RatingsOnlyGoBackWhereTheChangeIsStillThere) {
  lib_exec(db(), lib_uuid(1), "UPDATE files SET rating = 4 WHERE id = 1; UPDATE files SET rating = 5 WHERE id = 3");
  leave_journal(JournalState::Applying, {Ratings{{{1, 1, 0, 4}, {1, 3, 1, 4}}}});
  recover_journal_at_startup(db());
  const std::string now = dump();
  EXPECT_NE(now.find("rating 1:1=0"), std::string::npos);
  EXPECT_NE(now.find("rating 1:3=5"), std::string::npos) << "a third value is the user's";
}

TEST_F(Recovery, ALibraryThatFailsKeepsTheJournalForTheNextStart) {
  lib_exec(db(), lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 2)");
  fail_library(2, "DELETE", "file_tags");
  leave_journal(JournalState::Applying, {TagChanges{{{2, 1, 2, true, std::string("t2")}}}});
  recover_journal_at_startup(db());
  EXPECT_EQ(journal_state(), "applying");

  lib_exec(db(), lib_uuid(2), "DROP TRIGGER lib.fail_DELETE");
  recover_journal_at_startup(db());
  EXPECT_EQ(journal_state(), "none");
  EXPECT_EQ(dump().find("tag 2:1:2"), std::string::npos);
}

TEST_F(Recovery, UnreadableRecordsAreSetAsideBeforeTheJournalIsEmptied) {
  leave_journal(JournalState::Applying, {SmartQueryUpdate{"s11", "old", "new"}});
  infra::database::db::with_undo_mut(db(), [](infra::database::Connection& c) {
    infra::database::testing::exec(c, "INSERT INTO journal_ops (seq, payload) VALUES (2, '{\"broken\":')");
  });
  core_exec(db(), "UPDATE lists SET query = 'new' WHERE id = 11");
  recover_journal_at_startup(db());
  EXPECT_EQ(query(), "old\n") << "the readable record is still rolled back";
  EXPECT_EQ(journal_state(), "none");

  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    if (entry.path().filename().string().rfind("undo-unreadable-", 0) == 0) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      kept += text.str();
    }
  }
  EXPECT_EQ(kept, "{\"broken\":\n");
}

}  // namespace
}  // namespace orvane::domain::mutation

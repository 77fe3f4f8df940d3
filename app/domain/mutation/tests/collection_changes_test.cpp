// The window's own changes of the collection tree: locks, pins and clearing it.
#include <gtest/gtest.h>

#include "domain_mutation/collection_clearing.h"
#include "domain_mutation/collection_items.h"
#include "domain_mutation/collection_lock.h"
#include "domain_mutation/pins.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;
using testing::RecordingAnnouncer;

// Folder F (1) holding folder G (2), which holds the locked collection 10 with
// two members; smart collection 11 at the top; pin 20 with a member; the
// system list "check" with a member.
class CollectionChanges : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // G lies inside F, so clearing the tree has to cope with a nested folder and not just with
    // folders at the top.
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'f1', 'F', NULL, 0, 0), (2, 'f2', 'G', 1, 0, 0)");
    core_exec(db(), "UPDATE lists SET parent_folder_id = 2, locked = 1 WHERE id = 10");
    // Sort order 4 matters later: new pins are expected to follow it with 5 and 6.
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
                    "(20, 'p20', 'pin', 'Pin', 4, 0, 0)");
    // The list may already exist, in which case the insert is skipped. Its id is therefore not
    // fixed and is read back by uuid below.
    core_exec(db(), "INSERT OR IGNORE INTO lists (uuid, kind, name, created_at, updated_at) "
                    "VALUES ('check', 'system', 'Check', 0, 0)");
    // The query gives text ending in a newline; stoll stops reading at it.
    check_id = std::stoll(testing::core_rows(db(), "SELECT id || '' FROM lists WHERE uuid = 'check'"));
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                    "(10, 1, 1, 1024, 0), (10, 2, 1, 2048, 0), (20, 1, 3, 1024, 0), (" +
                        std::to_string(check_id) + ", 2, 2, 1024, 0)");
  }
  // COALESCE is needed because joining a NULL with || makes the whole row NULL in SQLite, and a
  // list without a parent or color would lose its line.
  std::string lists() {
    return testing::core_rows(db(), "SELECT id || ' ' || kind || ' ' || name || ' parent=' || "
                                    "COALESCE(parent_folder_id, '-') || ' order=' || sort_order || ' color=' || "
                                    "COALESCE(color, '-') || ' locked=' || locked FROM lists ORDER BY id");
  }
  // Positions are part of the text, so a member that only moved shows up as a difference too.
  std::string items() {
    return testing::core_rows(db(), "SELECT list_id || ':' || library_id || ':' || file_id || '@' || position "
                                    "FROM list_items ORDER BY list_id, position");
  }
  std::string folders() {
    return testing::core_rows(db(), "SELECT id || ' ' || name FROM list_folders ORDER BY id");
  }
  // The snapshot for "nothing changed" checks. It leaves out uuids and timestamps, so a change to
  // those alone would go unseen.
  std::string everything() { return lists() + items() + folders(); }
  std::string locked_of(std::int64_t id) {
    return testing::core_rows(db(), "SELECT locked || '' FROM lists WHERE id = " + std::to_string(id));
  }
  std::int64_t check_id = 0;
};

// The cases run in order on the same tables. Collection 10 starts locked, is unlocked and locked
// again, and must end locked for the last check of the test.
TEST_F(CollectionChanges, ALockIsSetOnAnyListButASystemListAndOnlyThenTold) {
  struct Case {
    const char* name;
    std::int64_t id;  // -1: the system list "check"
    bool locked;
    bool refused;
  };
  const Case cases[] = {
      {"unlock a collection", 10, false, false}, {"lock it again", 10, true, false},
      {"lock a smart collection", 11, true, false}, {"lock a pin", 20, true, false},
      {"lock the system list", -1, true, true},   {"unlock an id that names nothing", 99, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turns the -1 of the case table into the real id of the system list.
    const auto id = static_cast<std::uint32_t>(c.id < 0 ? check_id : c.id);
    const std::string before = everything();
    RecordingAnnouncer told;
    auto set = set_collection_lock(db(), {id, c.locked, &told});
    if (c.refused) {
      ASSERT_FALSE(set);
      // A system list and an unknown id get the same stage and the same text, so the caller cannot
      // tell them apart by the answer.
      EXPECT_EQ(set.error().stage, CollectionLockStage::Gone);
      EXPECT_EQ(set.error().reason,
                "ロック対象のコレクションが見つかりません (id=" + std::to_string(id) + "、または system)");
      EXPECT_EQ(everything(), before);
      // A refused change must announce nothing, or listeners would refresh for a change that never
      // happened.
      EXPECT_TRUE(told.plans.empty());
      continue;
    }
    ASSERT_TRUE(set) << set.error().reason;
    EXPECT_EQ(locked_of(id), c.locked ? "1\n" : "0\n");
    // A fresh announcer is made for each case, so exactly one plan belongs to this call.
    ASSERT_EQ(told.plans.size(), 1u);
    EXPECT_TRUE(told.plans[0].collections);
    EXPECT_FALSE(told.plans[0].tags);
  }
  // What the flag is for: a locked collection takes no new member.
  auto added = add_collection_items_checked(db(), 10, {{1, 2}}, std::nullopt);
  // 1:2 is not yet a member, since 10 holds 1:1 and 2:1, so the refusal cannot be put down to a
  // repeated key.
  EXPECT_FALSE(added);
}

TEST_F(CollectionChanges, APinKeepsItsMembersInTheOrderGivenAndClosesWithThem) {
  // The third key repeats the first. Places go up by 1024 for each key given: 1:2 gets 1024, 1:1
  // gets 2048, the repeat uses up 3072 and 2:1 lands on 4096.
  auto first = create_pin(db(), "", {{1, 2}, {1, 1}, {1, 2}, {2, 1}});
  ASSERT_TRUE(first) << first.error().display();
  auto second = create_pin(db(), "Empty", {});
  ASSERT_TRUE(second) << second.error().display();
  const std::string p = std::to_string(*first), q = std::to_string(*second);
  const std::string lists_after = lists();
  // The two spaces after "pin" surround the empty name, which is stored as it is and not replaced
  // by a default.
  EXPECT_NE(lists_after.find(p + " pin  parent=- order=5 color=- locked=0\n"), std::string::npos)
      << "after every other pin, the name as given" << lists_after;
  EXPECT_NE(lists_after.find(q + " pin Empty parent=- order=6 color=- locked=0\n"), std::string::npos) << lists_after;
  EXPECT_EQ(testing::core_rows(db(), "SELECT library_id || ':' || file_id || '@' || position FROM list_items "
                                     "WHERE list_id = " + p + " ORDER BY position"),
            "1:2@1024\n1:1@2048\n2:1@4096\n")
      << "a repeat keeps its first place and uses up its own";

  const std::string before = everything();
  // The first key is valid and the second, from library 0, is refused. That shows a bad key late
  // in the list also undoes the pin and the member before it.
  auto scratch = create_pin(db(), "S", {{1, 1}, {0, 5}});
  ASSERT_FALSE(scratch);
  EXPECT_EQ(everything(), before) << "neither the pin nor a member is left";

  struct Close {
    const char* name;
    std::uint32_t id;
    bool closed;
  };
  // Closing something that is not a pin is no error: the call succeeds, answers false and deletes
  // nothing, even for an id in use by a collection.
  for (const Close& c : {Close{"a collection", 10, false}, Close{"a smart collection", 11, false},
                         Close{"an id that names nothing", 999, false}}) {
    SCOPED_TRACE(c.name);
    auto closed = close_pin(db(), c.id);
    ASSERT_TRUE(closed) << closed.error().display();
    EXPECT_EQ(*closed, c.closed);
    EXPECT_EQ(everything(), before);
  }
  auto closed = close_pin(db(), *first);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(*closed);
  EXPECT_EQ(testing::core_rows(db(), "SELECT COUNT(*) || '' FROM lists WHERE id = " + p), "0\n");
  // The members are counted separately because rows left in list_items would not show in the count
  // of lists.
  EXPECT_EQ(testing::core_rows(db(), "SELECT COUNT(*) || '' FROM list_items WHERE list_id = " + p), "0\n");
}

TEST_F(CollectionChanges, ClearingTheTreeLeavesPinsAndSystemListsWithTheirMembers) {
  RecordingAnnouncer told;
  // The trigger fires when a folder row is deleted, so the clearing fails inside the database, and
  // the snapshot then shows whether anything deleted up to that point came back.
  core_exec(db(), "CREATE TRIGGER fail_clear BEFORE DELETE ON list_folders BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  const std::string before = everything();
  auto refused = clear_collection_tree(db(), &told);
  ASSERT_FALSE(refused);
  // The database's own message must reach the caller inside the error.
  EXPECT_NE(refused.error().display().find("injected"), std::string::npos);
  EXPECT_EQ(everything(), before) << "one transaction: nothing deleted";
  EXPECT_TRUE(told.plans.empty());

  // The same announcer serves the second call, so the single plan counted at the end also confirms
  // that the failed call added none.
  core_exec(db(), "DROP TRIGGER fail_clear");
  auto cleared = clear_collection_tree(db(), &told);
  ASSERT_TRUE(cleared) << cleared.error().display();
  EXPECT_EQ(folders(), "");
  // Smart collection 11 is gone as well; of the four lists the fixture knows, only the pin and the
  // system list remain.
  EXPECT_EQ(testing::core_rows(db(), "SELECT kind || ' ' || uuid FROM lists ORDER BY kind"), "pin p20\nsystem check\n")
      << "the locked collection went too";
  // Ordering by library puts the pin's member 1:3 before the system list's 2:2, whatever id the
  // latter list was given.
  EXPECT_EQ(testing::core_rows(db(), "SELECT list_id || ':' || library_id || ':' || file_id FROM list_items "
                                     "ORDER BY library_id"),
            "20:1:3\n" + std::to_string(check_id) + ":2:2\n");
  ASSERT_EQ(told.plans.size(), 1u);
  EXPECT_TRUE(told.plans[0].collections);
  EXPECT_FALSE(told.plans[0].tags);
}

}  // namespace
}  // namespace orvane::domain::mutation

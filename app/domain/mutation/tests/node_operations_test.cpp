/*
 * Exercises the deletion that starts from a snapshot, along with the name checks and compensations
 * used around node changes. A deletion test captures a tombstone first and hands it to
 * delete_node_with_snapshot, which journals the change and puts it into the shared history;
 * undo_redo then reads it back from there. Failures are injected through SQL, before or in the
 * middle of the deletion, to show which of them stop it. The compensation tests skip the deletion
 * and pass hand-built records straight to the functions that take a change back.
 */
#include "domain_mutation/node_operations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

// A collection folder "Sfx" (uuid f1) holding folder "Hits" and collection
// 10, beside a top-level folder that already has a child named "Hits".
class NodeOperations : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // Deleting f1 lifts f2 to the top level, where f3 already bears the name "Hits". That clash
    // forces a numbered name, which several tests below rely on.
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'f1', 'Sfx', NULL, 0, 0), (2, 'f2', 'Hits', 1, 0, 0), (3, 'f3', 'Hits', NULL, 1, 0)");
    core_exec(db(), "UPDATE lists SET parent_folder_id = 1 WHERE id = 10");
  }
  // Names and parents; sort orders are left out, since a single deletion
  // journals no sibling order (the tree change's two steps do).
  std::string folders() {
    // A folder gives a line such as "f2=Hits<f1", and a top-level one ends in a bare "<". A
    // collection's line leaves its name out, as in "c10<f1", so the comparison also works while
    // that name is stored as a blob.
    return testing::core_rows(db(), "SELECT uuid || '=' || name || '<' || COALESCE((SELECT uuid FROM list_folders p "
                                    "WHERE p.id = f.parent_folder_id), '') FROM list_folders f "
                                    "UNION ALL SELECT uuid || '<' || COALESCE((SELECT uuid FROM list_folders p WHERE "
                                    "p.id = l.parent_folder_id), '') FROM lists l ORDER BY 1");
  }
  // The node has to exist when this is called: the result and the optional inside it are both
  // dereferenced for the return value.
  NodeTombstone snapshot(const std::string& kind, const std::string& uuid) {
    auto t = capture_node_tombstone(db(), kind, uuid);
    EXPECT_TRUE(t && *t);
    return **t;
  }
};

TEST_F(NodeOperations, ADeletionBecomesTheUndoStepAndUndoGivesBackNamesAndPlaces) {
  const std::string before = folders();
  // The snapshot is an argument, so it is taken before the deletion starts and still shows f2
  // under its old name and parent.
  auto deleted = delete_node_with_snapshot(db(), index, history, snapshot("collection_folder", "f1"));
  ASSERT_TRUE(deleted) << deleted.error().debug();
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM list_folders WHERE uuid = 'f2'"), "Hits (1)\n")
      << "the moved-up child clashed with a sibling";
  EXPECT_EQ(journal_state(), "applied");
  const auto step = history.current();  // a copy: the record below refers into it
  ASSERT_EQ(step.records.size(), 1u);
  // std::get throws when the record is of another kind, which fails the test.
  const auto& record = std::get<NodeDelete>(step.records[0]);
  EXPECT_EQ(std::get<CollectionFolderTombstone>(record.tombstone).renamed.size(), 1u) << "the numbered child is noted";

  UndoRedoContext ctx{db(), index, history};
  // Undo has two things to reverse for f2: the parent, from the top level back to f1, and the
  // name, from "Hits (1)" back to "Hits".
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(folders(), before);
}

TEST_F(NodeOperations, ANodeGoneMeanwhileGivesFalseAndStillSetsTheUndoStep) {
  // Captured while c10 still exists. The plain DELETE after it plays another writer, so the
  // deletion finds no row when it runs.
  const NodeTombstone taken = snapshot("collection", "c10");
  core_exec(db(), "DELETE FROM lists WHERE id = 10");
  auto deleted = delete_node_with_snapshot(db(), index, history, taken);
  ASSERT_TRUE(deleted) << deleted.error().debug();
  // False is a success that removed nothing, not an error, and the history still receives the
  // record.
  EXPECT_FALSE(*deleted);
  ASSERT_EQ(history.current().records.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<NodeDelete>(history.current().records[0]));
}

// A child whose name cannot be read as text makes the read of the children's
// names fail: before the deletion that stops it, after it the deletion stands
// and only the numbered names are not remembered. The cases run in this order
// on one catalogue: the first leaves it as it was.
TEST_F(NodeOperations, AChildNameReadThatFailsStopsTheDeletionBeforeItAndNotAfter) {
  // The cast keeps the bytes of "Coll" but changes the storage class, and SQLite does not turn a
  // blob back into text for a text column. Reading the name as text is then what fails.
  const std::string unreadable = "UPDATE lists SET name = CAST('Coll' AS BLOB) WHERE uuid = 'c10'";
  struct Case {
    std::string name;
    std::string inject;
    bool deleted;
    std::string warning;
  };
  // The trigger fires as f1's row is removed, which lies between the two reads of the children's
  // names: the first still finds text, the second finds the blob. The plain update of the other
  // case spoils the name before either read.
  const Case cases[] = {
      {"before the deletion", unreadable, false, "変更系: 削除の前の子の名前の読取に失敗"},
      {"after the deletion",
       "CREATE TRIGGER unreadable_child AFTER DELETE ON list_folders WHEN OLD.uuid = 'f1' BEGIN " + unreadable +
           "; END",
       true, "変更系: 削除で付いた番号の記録に失敗 (undo で名前は戻らない)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the injection, so that capturing the children is not disturbed by it.
    const NodeTombstone taken = snapshot("collection_folder", "f1");
    const std::string before = folders();
    core_exec(db(), c.inject);
    // Created anew in each round, so the count of one covers this case's deletion alone.
    orvane::testing::LogCapture log;
    auto deleted = delete_node_with_snapshot(db(), index, history, taken);
    EXPECT_EQ(log.count("orvane::domain::mutation::node: " + c.warning), 1u) << log.text();
    if (!c.deleted) {
      ASSERT_FALSE(deleted);
      EXPECT_EQ(deleted.error().kind, MutErrorKind::Internal);
      // The caller gets a general message; the reason is found in the log line checked above.
      EXPECT_EQ(deleted.error().message, "failed to delete");
      EXPECT_EQ(folders(), before);
      EXPECT_EQ(journal_state(), "none");
      EXPECT_TRUE(history.current().records.empty());
      // Makes the name readable again. The second case needs that for its own snapshot and for the
      // read before the deletion.
      core_exec(db(), "UPDATE lists SET name = 'Coll' WHERE uuid = 'c10'");
      continue;
    }
    ASSERT_TRUE(deleted) << deleted.error().debug();
    EXPECT_TRUE(*deleted);
    // The child was moved up and numbered as usual; what is lost is the note of it, as the empty
    // renamed list below shows.
    EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM list_folders WHERE uuid = 'f2' AND parent_folder_id IS NULL"),
              "Hits (1)\n");
    EXPECT_EQ(journal_state(), "applied");
    const auto step = history.current();
    ASSERT_EQ(step.records.size(), 1u);
    EXPECT_TRUE(std::get<CollectionFolderTombstone>(std::get<NodeDelete>(step.records[0]).tombstone).renamed.empty());
  }
}

// The limit is inclusive. With a journal text of n bytes, a cap of n - 1 refuses the deletion and
// a cap of n lets it through.
TEST_F(NodeOperations, TheUndoCapCountsTheJournalTextToTheByte) {
  const NodeTombstone taken = snapshot("collection_folder", "f1");
  // Measures the whole record as it is journalled, not the tombstone by itself; the wrapping
  // counts towards the cap as well.
  auto text = op_record_to_json(OpRecord{NodeDelete{taken}});
  ASSERT_TRUE(text);
  // 500 * 1024 * 1024 = 524,288,000, so the cap is 500 MiB.
  EXPECT_EQ(kUndoSnapshotCapBytes, 524'288'000u);
  struct Case {
    std::size_t cap;
    bool accepted;
  };
  const std::string before = folders();
  // The refused case has to come first. It leaves f1 in place for the second round, which deletes
  // it using the same snapshot.
  for (const Case& c : {Case{text->size() - 1, false}, Case{text->size(), true}}) {
    SCOPED_TRACE(c.cap);
    auto deleted = delete_node_with_snapshot(db(), index, history, taken, c.cap);
    ASSERT_EQ(deleted.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(deleted.error().kind, MutErrorKind::TooMany);
      EXPECT_EQ(deleted.error().message,
                "the deletion snapshot exceeds the undo safety cap; delete this item in the app instead");
      EXPECT_EQ(folders(), before);
      EXPECT_EQ(journal_state(), "none") << "nothing journalled";
      EXPECT_TRUE(history.current().records.empty());
    }
  }
  // Shows that the accepted round really changed the tree, so the equality checked in the refused
  // round means something.
  EXPECT_NE(folders(), before);
}

TEST_F(NodeOperations, ADeletedTagComesBackWithItsChildrenAndAttachments) {
  // Deleting a tag also changes the live index, so the definitions are loaded before the deletion.
  ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  // Attachments live in the library's own database and name the tag by id, so undo has to restore
  // rows outside the core catalogue too.
  infra::database::testing::lib_exec(db(), infra::database::testing::lib_uuid(1),
                                     "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (2, 1)");
  const std::string before = dump() + testing::core_rows(db(), "SELECT uuid || '=' || name FROM tags ORDER BY uuid");
  auto deleted = delete_node_with_snapshot(db(), index, history, snapshot("tag", "t1"));
  ASSERT_TRUE(deleted) << deleted.error().debug();
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(testing::core_rows(db(), "SELECT COUNT(*) || '' FROM tags WHERE uuid = 't1'"), "0\n");

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  const std::string after = dump() + testing::core_rows(db(), "SELECT uuid || '=' || name FROM tags ORDER BY uuid");
  // The tag comes back under a new id: compare by uuid and count attachments.
  EXPECT_EQ(testing::core_rows(db(), "SELECT uuid || '=' || name FROM tags ORDER BY uuid"),
            "t1=A\nt2=B\nt3=A1\n");
  EXPECT_EQ(std::count(after.begin(), after.end(), 't'), std::count(before.begin(), before.end(), 't'));
}

TEST_F(NodeOperations, LibraryNamesAndSiblingNamesFoldEveryLetter) {
  // The name is given as UTF-8 bytes. A hex escape runs on for as long as hex digits follow; the
  // "r" after \x84 is none, so it ends the escape there.
  infra::database::testing::add_library(db(), 3, "lib-3", "\xC3\x84rger");  // Ärger
  struct Case {
    std::string name;
    std::string own_uuid;
    bool taken;
  };
  // "LIB1" is taken for lib-3 because it folds to the same key as the first library's name. The
  // first library itself may use "Lib1", since its own row is left out by uuid.
  const Case cases[] = {
      {"LIB1", "lib-3", true},
      {"Lib1", infra::database::testing::lib_uuid(1), false},  // its own name
      {"\xC3\xA4rger", "x", true},                            // ärger: one name with Ärger
      {"\xC3\x84rger", "x", true},
      {"Other", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(library_name_taken(db(), c.name, c.own_uuid), c.taken) << c.name;
  }

  // The uuid is bound to ?1 and drops the first library. The names come back folded and in the
  // order of the query: "lib2" from id 2, then the lower-case form of id 3.
  auto names = sibling_name_keys(db(), "SELECT display_name FROM libraries WHERE uuid != ?1 ORDER BY id",
                                       infra::database::testing::lib_uuid(1));
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"lib2", "\xC3\xA4rger"}));
  // A query that cannot be prepared gives an error with a fixed message rather than an empty list,
  // which would read as "no sibling has this name".
  auto broken = sibling_name_keys(db(), "SELECT nope FROM nowhere WHERE ?1", "x");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, MutErrorKind::Internal);
  EXPECT_EQ(broken.error().message, "failed to rename");
}

TEST_F(NodeOperations, CompensationsPutBackOnlyWhatTheChangeStillShows) {
  const std::string name = "SELECT name FROM list_folders WHERE uuid = 'f3'";
  core_exec(db(), "UPDATE list_folders SET name = 'New' WHERE uuid = 'f3'");
  // The first name is the one the change wrote and must still be in the row; the second is the one
  // to put back.
  const JournalledRename rename{"collection_folder", 3, "f3", "New", "Hits"};
  ASSERT_TRUE(compensate_node_rename(db(), &index, rename));
  EXPECT_EQ(testing::core_rows(db(), name), "Hits\n");
  core_exec(db(), "UPDATE list_folders SET name = 'Mine' WHERE uuid = 'f3'");
  // The row now says "Mine", not "New", so the compensation has nothing to undo and still reports
  // success.
  ASSERT_TRUE(compensate_node_rename(db(), &index, rename));
  EXPECT_EQ(testing::core_rows(db(), name), "Mine\n") << "the user's later name stays";

  const std::string parent = "SELECT COALESCE((SELECT uuid FROM list_folders p WHERE p.id = f.parent_folder_id), '-') "
                             "FROM list_folders f WHERE uuid = 'f3'";
  core_exec(db(), "UPDATE list_folders SET parent_folder_id = 1, sort_order = 1 WHERE uuid = 'f3'");
  // Describes a move to f1 from the top level: f1 is the parent that must still be there, and the
  // empty value after it is the parent to return to.
  const JournalledMove move{"collection_folder", 3, "f3", std::string("f1"), std::nullopt, 1};
  ASSERT_TRUE(compensate_node_move(db(), &index, move));
  EXPECT_EQ(testing::core_rows(db(), parent), "-\n");
  // The parent is now f2 instead of the f1 the move recorded, so the same compensation must leave
  // it alone.
  core_exec(db(), "UPDATE list_folders SET parent_folder_id = 2 WHERE uuid = 'f3'");
  ASSERT_TRUE(compensate_node_move(db(), &index, move));
  EXPECT_EQ(testing::core_rows(db(), parent), "f2\n") << "moved elsewhere since: left there";
}

// The tag is put back though the tag definitions cannot be read again: the
// next reload catches up, and the log says which compensation it followed.
TEST_F(NodeOperations, ATagCompensationWhoseReloadFailsStillPutsTheTagBack) {
  // Sets up the state after both changes at once: t3 was "A1" under t1 and is now "New" at the top
  // level.
  core_exec(db(), "UPDATE tags SET name = 'New', parent_id = NULL WHERE uuid = 't3'");
  // With the column under another name the definitions cannot be read, while the updates of name
  // and parent_id still work. That parts the failure of the reload from the compensation itself.
  core_exec(db(), "ALTER TABLE tags RENAME COLUMN color TO color_away");
  orvane::testing::LogCapture log;
  ASSERT_TRUE(compensate_node_rename(db(), &index, {"tag", 3, "t3", "New", "A1"}));
  // Here the recorded new parent is the top level and t1 is the parent to restore, the reverse of
  // the folder move above.
  ASSERT_TRUE(compensate_node_move(db(), &index, {"tag", 3, "t3", std::nullopt, std::string("t1"), 0}));
  core_exec(db(), "ALTER TABLE tags RENAME COLUMN color_away TO color");
  EXPECT_EQ(testing::core_rows(db(), "SELECT t.name || ' under ' || p.name FROM tags t JOIN tags p ON p.id = t.parent_id "
                                     "WHERE t.uuid = 't3'"),
            "A1 under A\n");
  // Two lines, one for the rename and one for the move: each compensation tries its own reload.
  EXPECT_EQ(log.count("orvane::domain::mutation::node: 変更系: 補償後のタグ定義の再読に失敗 (次回の再読で追従)"), 2u)
      << log.text();
}

}  // namespace
}  // namespace orvane::domain::mutation

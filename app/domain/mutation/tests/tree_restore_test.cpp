/*
 * Inverts hand-made change records and checks that each is applied only while the catalogue still
 * looks the way the record says the change left it; otherwise it is skipped, which is not an
 * error. Most tests bring the catalogue into the expected state with plain SQL and then undo or
 * redo. The outcome counts reverted and skipped entries, and its applied record is what a later
 * inversion must start from, since a redo may find other facts than the first run did. For tags
 * the live index has to follow the catalogue. The last test reaches the same rollback through the
 * journal at start-up.
 */
#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/inverse.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/startup_recovery.h"
#include "domain_mutation/tree_restore.h"
#include "domain_collections/node_delete.h"
#include "domain_tags/tag_tree.h"
#include "mutation_fixture.h"
#include "search_index/live_reads.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

class TreeRestore : public MutationTest {
 protected:
  std::string tag_names() { return testing::core_rows(db(), "SELECT name || '#' || sort_order FROM tags ORDER BY id"); }
  // The tag's name as the live index has it, "-" for a tag it doesn't know and "poisoned" for a
  // failed read. The name is copied out while the read access is still held.
  std::string index_name(std::uint32_t tag) {
    auto access = index.read();
    auto name = search_index::read_tag_tree(*access, [&](const search_index::TagIndex& tags) {
      const auto* node = tags.node(tag);
      return node ? node->name : std::string("-");
    });
    return name ? *name : "poisoned";
  }
  // Inverts one record outside a journalled change, with no_pre_apply in the place of a hook.
  Result<InverseOutcome, InverseFailure> invert(const OpRecord& r, UndoDirection d) {
    return apply_op_record_inverse(db(), index, r, d, no_pre_apply);
  }
};

TEST_F(TreeRestore, RenamesGoBackOnlyWhileTheNameIsStillTheirs) {
  ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  core_exec(db(), "UPDATE tags SET name = 'Bee' WHERE id = 2");
  // The old name comes before the new one. Undo therefore expects to find "Bee" and writes "B",
  // and redo goes the other way.
  const NodeRename rename{"tag", 2, "t2", "B", "Bee"};

  auto undone = invert(rename, UndoDirection::Undo);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->reverted, 1u);
  EXPECT_EQ(index_name(2), "B") << "the live index follows";
  // The name is now "B", not the "Bee" that undo looks for, so a repeated undo changes nothing and
  // gives no record to invert.
  auto again = invert(rename, UndoDirection::Undo);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->skipped, 1u) << "already written back";
  EXPECT_FALSE(again->applied);

  ASSERT_TRUE(invert(rename, UndoDirection::Redo));
  EXPECT_EQ(index_name(2), "Bee");
  core_exec(db(), "UPDATE tags SET name = 'Mine' WHERE id = 2");
  auto skipped = invert(rename, UndoDirection::Undo);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->skipped, 1u);
  EXPECT_NE(tag_names().find("Mine"), std::string::npos) << "the user's later name stays";

  // The id and the current name "Mine" both match here, so the differing uuid alone causes the
  // skip.
  auto other = invert(NodeRename{"tag", 2, "not-t2", "B", "Mine"}, UndoDirection::Undo);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->skipped, 1u) << "an id that now names another node is left alone";
}

TEST_F(TreeRestore, AFailedDefinitionReloadKeepsTheOldDefinitions) {
  ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  // With the table gone the reload can't read its rows. The index must keep what it had instead of
  // ending up empty.
  core_exec(db(), "ALTER TABLE tags RENAME TO tags_gone");
  EXPECT_FALSE(refresh_index_tag_definitions(db(), index));
  EXPECT_EQ(index_name(1), "A");
}

TEST_F(TreeRestore, SiblingAndChildrenOrders) {
  // Each row holds the table, the uuid, the old and the new position. Undo takes t1 from 1 back to
  // 0 and t2 from 0 back to 1. The c10 row names a table that has no place in a tag order, so it
  // must be ignored.
  const SiblingOrder order{"tag", std::nullopt,
                           {{"tags", "t1", 0, 1}, {"tags", "t2", 1, 0}, {"lists", "c10", 0, 5}}};
  core_exec(db(), "UPDATE tags SET sort_order = 1 WHERE id = 1; UPDATE tags SET sort_order = 0 WHERE id = 2");
  auto undone = invert(order, UndoDirection::Undo);
  ASSERT_TRUE(undone);
  EXPECT_EQ(tag_names(), "A#0\nB#1\nA1#0\n");
  EXPECT_EQ(testing::core_rows(db(), "SELECT '' || sort_order FROM lists WHERE id = 10"), "0\n")
      << "a table outside the tree is left alone";

  core_exec(db(), "UPDATE tags SET sort_order = 7 WHERE id = 1");  // moved again by hand
  // This call writes the new positions. t2 stands at its old 1 and goes to 0, while t1 stands at 7
  // instead of its old 0 and is passed over, so the count is 1.
  ASSERT_EQ(*restore_sibling_order(db(), "tag", std::nullopt, order.rows, false, true), 1u);
  EXPECT_EQ(tag_names(), "A#7\nB#0\nA1#0\n");

  auto empty = invert(SiblingOrder{"tag", std::nullopt, {}}, UndoDirection::Undo);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->reverted + empty->skipped, 0u);

  EXPECT_EQ(*restore_children_order(db(), std::string("gone"), {}, {{"c10", 0, 3}}, true, true), 0u)
      << "a parent folder that is gone";
  // With no parent given the order is that of the top level, which always exists; c10 goes from 0
  // to 3.
  ASSERT_EQ(*restore_children_order(db(), std::nullopt, {}, {{"c10", 0, 3}}, true, true), 1u);
  EXPECT_EQ(testing::core_rows(db(), "SELECT '' || sort_order FROM lists WHERE id = 10"), "3\n");
}

TEST_F(TreeRestore, MovesGoBackOnlyFromWhereTheChangeLeftThem) {
  // Old parent and position first, then the new ones: from place 0 under t1 to place 2 at the top.
  // The next statement puts the tag where the move would have left it.
  const NodeMove move{"tag", 3, "t3", std::string("t1"), 0, std::nullopt, 2};
  core_exec(db(), "UPDATE tags SET parent_id = NULL, sort_order = 2 WHERE id = 3");
  ASSERT_TRUE(refresh_index_tag_definitions(db(), index));

  auto undone = invert(move, UndoDirection::Undo);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->reverted, 1u);
  EXPECT_EQ(testing::core_rows(db(), "SELECT '' || parent_id FROM tags WHERE id = 3"), "1\n");
  {
    auto access = index.read();
    auto path = search_index::read_tag_tree(*access, [](const search_index::TagIndex& tags) { return tags.node(3)->path; });
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "A/A1") << "the live definitions follow";
  }

  // Redo expects the tag under t1, where the undo put it. It finds it under t2, so the later move
  // by hand wins.
  core_exec(db(), "UPDATE tags SET parent_id = 2 WHERE id = 3");  // moved on by hand
  auto redone = invert(move, UndoDirection::Redo);
  ASSERT_TRUE(redone);
  EXPECT_EQ(redone->skipped, 1u);
  EXPECT_EQ(testing::core_rows(db(), "SELECT '' || parent_id FROM tags WHERE id = 3"), "2\n");

  // The place given as current, t2, is the true one, so only the missing target parent can make
  // this return false.
  auto gone_parent = restore_node_place(db(), "tag", 3, "t3", std::string("t2"), std::string("gone"), 0);
  ASSERT_TRUE(gone_parent);
  EXPECT_FALSE(*gone_parent) << "the target parent was deleted since";
}

TEST_F(TreeRestore, ADeletedTagComesBackWithChildAndAttachmentsAndGoesAgain) {
  infra::database::testing::lib_exec(db(), infra::database::testing::lib_uuid(1),
                                     "INSERT INTO file_tags (file_id, tag_id) VALUES (2, 1)");
  // The tombstone has to be captured before the removal, as the tag's row, its child relation and
  // its file links can't be read from the catalogue afterwards.
  auto tombstone = collections::capture_tag_tombstone(db(), 1, "t1");
  ASSERT_TRUE(tombstone && *tombstone);
  ASSERT_TRUE(tags::remove_tag_keep_children(db(), 1));
  ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  // The first dereference unwraps the result, the second the optional, which the assertion above
  // has found to be filled.
  const OpRecord record = NodeDelete{**tombstone};

  auto undone = invert(record, UndoDirection::Undo);
  ASSERT_TRUE(undone) << undone.error().error.debug();
  EXPECT_EQ(undone->reverted, 1u);
  // Removing the tag moved A1 to the top, so a parent of "A" here shows that the undo also put the
  // child back.
  EXPECT_EQ(testing::core_rows(db(), "SELECT name || '<' || COALESCE((SELECT name FROM tags p WHERE p.id = t.parent_id), '') "
                                     "FROM tags t WHERE uuid = 't3'"),
            "A1<A\n");
  auto again = invert(record, UndoDirection::Undo);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->skipped, 1u) << "a node whose uuid exists is left alone";

  auto redone = invert(record, UndoDirection::Redo);
  ASSERT_TRUE(redone) << redone.error().error.debug();
  EXPECT_EQ(redone->reverted, 1u);
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM tags WHERE uuid = 't1'"), "");
  // The redo deleted the tag anew, so the next undo starts from the record the redo returned and
  // not from the first one.
  ASSERT_TRUE(invert(*redone->applied, UndoDirection::Undo));
  EXPECT_EQ(testing::core_rows(db(), "SELECT COUNT(*) || '' FROM tags WHERE uuid = 't1'"), "1\n");
  EXPECT_NE(dump().find("tag 1:2:"), std::string::npos) << "the attachment came back";
}

TEST_F(TreeRestore, CreatedNodesGoAwayOnlyWhileEmptyAndComeBackUnderTheirOldId) {
  // Each case walks one record through redo, undo, redo, a fill by the user and a last undo, which
  // must then leave the node alone.
  struct Case {
    NodeCreate record;
    std::string table;
    std::string fill;  // gives the node content; empty: none
  };
  // What counts as content depends on the kind: a child for a tag, a collection inside a folder, a
  // member for a collection. A collection with a query has no stored members, so an edited query
  // counts instead, here "{}" replaced by another text.
  const Case cases[] = {
      {{"tag", "n-tag", "New", std::string("t1"), std::nullopt, 40}, "tags",
       "INSERT INTO tags (name, parent_id, created_at, uuid) VALUES ('Kid', 40, 0, 'kid')"},
      {{"collection_folder", "n-folder", "Folder", std::nullopt, std::nullopt, 41}, "list_folders",
       "UPDATE lists SET parent_folder_id = 41 WHERE id = 10"},
      {{"collection", "n-coll", "Fresh", std::nullopt, std::nullopt, 42}, "lists",
       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (42, 1, 1, 0, 0)"},
      {{"collection", "n-smart", "Rule", std::nullopt, std::string("{}"), 43}, "lists",
       "UPDATE lists SET query = '{\"edited\":1}' WHERE id = 43"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.kind + " " + c.record.uuid);
    const std::string id_of = "SELECT '' || id FROM " + c.table + " WHERE uuid = '" + c.record.uuid + "'";
    auto redone = invert(c.record, UndoDirection::Redo);
    ASSERT_TRUE(redone) << redone.error().error.debug();
    EXPECT_EQ(redone->reverted, 1u);
    // The record carries the old id, for example 40 for the tag, and the node takes it again.
    EXPECT_EQ(testing::core_rows(db(), id_of), std::to_string(*c.record.id) + "\n") << "the old id was free";

    ASSERT_TRUE(invert(c.record, UndoDirection::Undo));
    EXPECT_EQ(testing::core_rows(db(), id_of), "") << "an untouched node goes";

    // The node is created again because the undo just before removed it, and the fill statements
    // refer to its id.
    ASSERT_TRUE(invert(c.record, UndoDirection::Redo));
    core_exec(db(), c.fill);
    auto kept = invert(c.record, UndoDirection::Undo);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->skipped, 1u);
    EXPECT_NE(testing::core_rows(db(), id_of), "") << "a node the user filled stays";
  }

}

// The taken names differ from the wanted ones in case or outer spaces, and still clash. Plain
// collections and their folders get a number, so "SFX" beside "Sfx" becomes "SFX (1)". Tags,
// organizing folders and the collection with a query are skipped, as are nodes whose parent is
// gone and a kind that can't be created here.
TEST_F(TreeRestore, RedoOfACreatedNodeWhoseNameIsTakenNumbersListNodesAndSkipsTheRest) {
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, sort_order, created_at) VALUES (30, 'f30', 'Sfx', 0, 0)");
  core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, sort_order, created_at) VALUES (30, 'o30', 'Drums', 0, 0)");
  struct Case {
    NodeCreate record;
    bool created;
    std::string name_query;  // the name it got; empty when skipped
    std::string expected_name;
  };
  const Case cases[] = {
      // Collections are named uniquely over the whole tree: "Coll" is taken at the top.
      {{"collection", "n-c", "coll", std::string("f30"), std::nullopt, std::nullopt}, true,
       "SELECT name FROM lists WHERE uuid = 'n-c'", "coll (1)"},
      {{"collection_folder", "n-f", "SFX", std::nullopt, std::nullopt, std::nullopt}, true,
       "SELECT name FROM list_folders WHERE uuid = 'n-f'", "SFX (1)"},
      {{"collection", "n-s", "Smart", std::nullopt, std::string("{}"), std::nullopt}, false, "", ""},
      {{"tag", "n-b", " b ", std::nullopt, std::nullopt, std::nullopt}, false, "", ""},
      {{"organizing_folder", "n-o", "drums ", std::nullopt, std::nullopt, std::nullopt}, false, "", ""},
      {{"tag", "n-o", "O", std::string("gone"), std::nullopt, std::nullopt}, false, "", ""},
      {{"collection", "n-g", "G", std::string("gone"), std::nullopt, std::nullopt}, false, "", ""},
      {{"library", "n-l", "Lib", std::nullopt, std::nullopt, std::nullopt}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.kind + " " + c.record.uuid);
    auto redone = redo_node_create(db(), c.record);
    ASSERT_TRUE(redone) << redone.error();
    // A skip is a successful result holding false; an error would mean that the redo itself
    // failed.
    EXPECT_EQ(*redone, c.created);
    if (c.created) {
      EXPECT_EQ(testing::core_rows(db(), c.name_query), c.expected_name + "\n");
    }
  }
  EXPECT_EQ(testing::core_rows(db(), "SELECT COUNT(*) || '' FROM tags WHERE uuid LIKE 'n-%'"), "0\n");

  // A refused insert is a skip, not a failure of the whole redo.
  core_exec(db(), "CREATE TRIGGER refuse_tags BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The name "Fresh" is free and no parent is needed, so the trigger is the only cause of the
  // skip.
  auto refused = redo_node_create(db(), NodeCreate{"tag", "n-r", "Fresh", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(*refused);
}

TEST_F(TreeRestore, ADeletedLibrarySetComesBackWithMembersOrderAndActiveMark) {
  core_exec(db(), "INSERT INTO library_sets (uuid, name, name_key, sort_order, created_at) VALUES ('s2', 'Other', 'other', 1, 0)");
  const LibrarySetSnap drums{"s1", "Drums", 0, {infra::database::testing::lib_uuid(1)}, true};
  // A snapshot before and none after means the set was deleted. The extra row says that s2 stood
  // at 2 before the deletion and moved up to 1 by it.
  const OpRecord deleted = LibrarySet{drums, std::nullopt, {{"s2", 2, 1}}};
  const std::string sets =
      "SELECT uuid || ':' || name || '#' || sort_order || ':' || (SELECT COUNT(*) FROM library_set_members m "
      "WHERE m.set_id = s.id) FROM library_sets s ORDER BY uuid";
  const std::string active = "SELECT value FROM app_config WHERE key = 'active_library_set_uuid'";

  // Undo restores s1 at 0 with its one member, moves s2 from 1 back to 2 and marks s1 active
  // again.
  auto undone = invert(deleted, UndoDirection::Undo);
  ASSERT_TRUE(undone) << undone.error().error.debug();
  EXPECT_EQ(undone->reverted, 1u);
  EXPECT_EQ(testing::core_rows(db(), sets), "s1:Drums#0:1\ns2:Other#2:0\n");
  EXPECT_EQ(testing::core_rows(db(), active), "s1\n");

  ASSERT_TRUE(invert(deleted, UndoDirection::Redo));
  EXPECT_EQ(testing::core_rows(db(), sets), "s2:Other#1:0\n");
  // The active mark must go with the set, or the setting would name a uuid that no longer exists.
  EXPECT_EQ(testing::core_rows(db(), active), "");

  // Names clash by name_key, so "drums " stands in the way of "Drums". The skip covers the whole
  // record: s2 keeps position 1 although the record would move it to 2.
  core_exec(db(), "UPDATE library_sets SET name = 'drums ', name_key = 'drums' WHERE uuid = 's2'");
  auto clash = invert(deleted, UndoDirection::Undo);
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->skipped, 1u) << "another set took the name";
  EXPECT_EQ(testing::core_rows(db(), sets), "s2:drums #1:0\n");
}

TEST_F(TreeRestore, ADeletedCollectionComesBackWholeUnderAFreeName) {
  // Takes the name in another case, which is enough to bring the deleted "Drums" back as "Drums
  // (1)".
  core_exec(db(), "UPDATE lists SET name = 'drums' WHERE id = 11");
  CollectionTombstone t;
  t.uuid = "gone-coll";
  t.kind = "collection";
  t.name = "Drums";
  // No folder has this uuid, so the collection is restored at the top level instead of being lost
  // with its folder.
  t.parent_folder_uuid = "deleted-folder";
  t.sort_order = 4;
  t.created_at = 7;
  t.updated_at = 8;
  t.locked = true;
  // Each item is library, file, position and time added. They are listed out of position order on
  // purpose: the stored positions decide, so 2:1 at 1024 comes before 1:2 at 2048.
  t.items = {{1, 2, 2048, 5}, {2, 1, 1024, 6}};
  const OpRecord record = NodeDelete{t};

  auto undone = invert(record, UndoDirection::Undo);
  ASSERT_TRUE(undone) << undone.error().error.debug();
  EXPECT_EQ(undone->reverted, 1u);
  EXPECT_EQ(testing::core_rows(db(), "SELECT name || ':' || COALESCE(parent_folder_id, 'top') || ':' || sort_order "
                                     "|| ':' || locked FROM lists WHERE uuid = 'gone-coll'"),
            "Drums (1):top:4:1\n");
  EXPECT_EQ(testing::core_rows(db(), "SELECT library_id || ':' || file_id || '@' || position || '/' || added_at "
                                     "FROM list_items WHERE list_id = (SELECT id FROM lists WHERE uuid = 'gone-coll') "
                                     "ORDER BY position"),
            "2:1@1024/6\n1:2@2048/5\n");
  auto again = invert(record, UndoDirection::Undo);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->skipped, 1u);
}

TEST_F(TreeRestore, AFolderDeletedAgainAndRestoredGivesItsChildrenTheirNamesBack) {
  // "sub" at the top will clash with "Sub" once the deletion of f1 moves that child up a level.
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                  "(1, 'f1', 'Folder', NULL, 0, 0), (2, 'sub', 'Sub', 1, 0, 0), (3, 'top-sub', 'sub', NULL, 1, 0)");
  core_exec(db(), "UPDATE lists SET parent_folder_id = 1 WHERE id = 10");
  const std::string tree = "SELECT uuid || ':' || name || '<' || COALESCE((SELECT uuid FROM list_folders p WHERE "
                           "p.id = f.parent_folder_id), '') FROM list_folders f ORDER BY uuid";
  const std::string coll_parent = "SELECT COALESCE((SELECT uuid FROM list_folders WHERE id = parent_folder_id), 'top') "
                                  "FROM lists WHERE id = 10";
  const std::string before = testing::core_rows(db(), tree) + testing::core_rows(db(), coll_parent);
  CollectionFolderTombstone tombstone;
  // The tombstone lists the children but no renamed ones, so the new names can only come from the
  // redo.
  tombstone.folder.uuid = "f1";
  tombstone.folder.name = "Folder";
  tombstone.child_folder_uuids = {"sub"};
  tombstone.child_collection_uuids = {"c10"};
  const OpRecord record = NodeDelete{tombstone};

  auto redone = invert(record, UndoDirection::Redo);
  ASSERT_TRUE(redone) << redone.error().error.debug();
  EXPECT_EQ(testing::core_rows(db(), tree), "sub:Sub (1)<\ntop-sub:sub<\n") << "numbered where the name clashed";
  EXPECT_EQ(testing::core_rows(db(), coll_parent), "top\n");
  // The redo returns a tombstone that also notes which child it had to rename, from "Sub" to "Sub
  // (1)".
  const auto& renamed = std::get<CollectionFolderTombstone>(std::get<NodeDelete>(*redone->applied).tombstone).renamed;
  EXPECT_EQ(renamed, (std::vector<RenamedChild>{{"sub", "Sub", "Sub (1)"}}));

  // The applied record is needed here: the first one knows nothing of the renaming, so undoing it
  // could not tell that "Sub (1)" was once "Sub".
  ASSERT_TRUE(invert(*redone->applied, UndoDirection::Undo));
  EXPECT_EQ(testing::core_rows(db(), tree) + testing::core_rows(db(), coll_parent), before)
      << "the folder is back with its children and their names";
}

TEST_F(TreeRestore, RecoveryRollsBackAnInterruptedRename) {
  // The catalogue already has the new name while the journal is still open, as if the process had
  // stopped between the change and its completion.
  core_exec(db(), "UPDATE lists SET name = 'New' WHERE id = 10");
  {
    auto session = begin_journal(db());
    ASSERT_TRUE(session);
    // The operation is written but the session is never finished, so the journal still holds the
    // rename when recovery starts.
    ASSERT_TRUE(journal_put_op(db(), *session, 1, NodeRename{"collection", 10, "c10", "Coll", "New"}));
  }
  // Recovery undoes the journalled rename and then clears the journal, so a further start would
  // find nothing to roll back.
  recover_journal_at_startup(db());
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM lists WHERE id = 10"), "Coll\n");
  EXPECT_EQ(journal_state(), "none");
}

}  // namespace
}  // namespace orvane::domain::mutation

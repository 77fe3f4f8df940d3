/*
 * Runs tree changes on the fixture's databases and checks what they record, what they refuse and
 * how they are undone. A test builds steps, hands them to run_tree_change with the fixture's db,
 * index and history, and compares the tables as text before and after. A successful change leaves
 * its records in the history, where undo_redo finds them through the same three objects. An undo
 * acts on the history's current step, so its place in a test matters: a later change would replace
 * that step, while a refused or empty one leaves it alone.
 */
#include <gtest/gtest.h>

#include "domain_mutation/node_steps.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

// Adds text views of the tag tables and a shortcut for tag moves to the shared fixture. Text makes
// a whole table comparable in one assertion.
class NodeSteps : public MutationTest {
 protected:
  // One line per tag in id order, as name<parent#sort_order. B at the top level with position 1
  // reads "B<#1", and the same tag under A reads "B<A#1". Sorting by id keeps the lines in place
  // when a tag is moved or renamed, so that only the changed parts differ.
  std::string tags() {
    return testing::core_rows(db(), "SELECT name || '<' || COALESCE((SELECT name FROM tags p WHERE p.id = t.parent_id), '') "
                                    "|| '#' || sort_order FROM tags t ORDER BY id");
  }
  // "file:tag uuid" of library 1.
  std::string tagged_files() {
    // The links live in the library's own database, attached as lib, while the tags are in the
    // core one. Joining them gives the tag's uuid instead of its id, so the text stays the same
    // even if a tag gets another id.
    std::string out;
    auto read = infra::database::db::with_library(
        db(), infra::database::testing::lib_uuid(1), [&](infra::database::Connection& c) -> Result<void, DbError> {
          auto stmt = c.prepare("SELECT ft.file_id || ':' || t.uuid FROM lib.file_tags ft JOIN tags t "
                                "ON t.id = ft.tag_id ORDER BY 1");
          while (*stmt->step()) out += *stmt->get_text(0) + "\n";
          return {};
        });
    // A failed read gives a word of its own, so it can't pass for a library without tagged files,
    // which gives an empty text.
    return read ? out : "unreadable";
  }
  // Moves the tag to position i under parent, or to the top level when parent is nullopt.
  // node_move_steps may give more than one step, since a name clash at the new place adds a
  // rename; they run as one change and are undone as one.
  Result<TreeChangeOutcome, TreeChangeError> move(std::string uuid, std::optional<std::string> parent, std::uint32_t i) {
    return run_tree_change(TreeChangeState{db(), index, history}, node_move_steps(db(), "tag", uuid, parent, i), true);
  }
};

TEST_F(NodeSteps, AMoveThatRenamesIsUndoneWithItsOldName) {
  // After this, tag 2 at the top level and tag 3 under A are both named B, which is allowed
  // because they have different parents. The move below brings them together.
  core_exec(db(), "UPDATE tags SET name = 'B' WHERE id = 3");  // A's child is named like the tag to move
  const std::string before = tags();
  auto moved = move("t2", std::string("t1"), 0);
  ASSERT_TRUE(moved) << moved.error().error.debug();
  // The tag that moves gives way: it becomes "B (1)" at position 0, and the child that was already
  // there keeps its name and shifts from 0 to 1.
  EXPECT_EQ(tags(), "A<#0\nB (1)<A#0\nB<A#1\n");
  // The rename is a record of its own next to the move. Without it an undo would put the tag back
  // at the top level but leave it named "B (1)".
  ASSERT_EQ(moved->records.size(), 2u);
  EXPECT_EQ(std::get<NodeRename>(moved->records[0]), (NodeRename{"tag", 2, "t2", "B", "B (1)"}));

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  // One undo takes back both records, the name as well as the place, and also the shift of A's
  // other child.
  EXPECT_EQ(tags(), before);
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Redo));
  // Redo gives "B (1)" again, the same result as the first run.
  EXPECT_EQ(tags(), "A<#0\nB (1)<A#0\nB<A#1\n");
}

TEST_F(NodeSteps, AMoveWithoutAClashRecordsOnlyTheMoveAndACycleChangesNothing) {
  // Tag 3 is A's child at position 0 and goes to the top level, also to position 0, where no tag
  // has its name.
  auto moved = move("t3", std::nullopt, 0);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->changed);
  EXPECT_EQ(std::get<NodeMove>(moved->records.at(1)),
            (NodeMove{"tag", 3, "t3", std::string("t1"), 0, std::nullopt, 0}));

  const std::string before = tags();
  // The smallest cycle: A is asked to become its own parent.
  auto cycle = move("t1", std::string("t1"), 0);
  ASSERT_FALSE(cycle);
  // RolledBack tells the caller that nothing of the change is left in the tables, and the
  // failure's message carries the reason.
  EXPECT_EQ(cycle.error().error.kind, MutErrorKind::RolledBack);
  EXPECT_EQ(cycle.error().failure->message, "cycle");
  EXPECT_EQ(tags(), before);

  auto gone = move("nope", std::nullopt, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().failure->message, "the item no longer exists");
}

TEST_F(NodeSteps, DeletionsAreUndoneExactlyAndAGoneNodeFailsKeepingThePreviousStep) {
  // Gives both nodes something to lose besides their own row: the collection holds files from two
  // libraries, and the tag below is attached to file 1 of library 1. An undo that restored only
  // the node would leave these out.
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                  "(10, 1, 1, 1024, 3), (10, 2, 2, 2048, 4)");
  infra::database::testing::lib_exec(db(), infra::database::testing::lib_uuid(1),
                                     "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1)");
  // Restored nodes may come back under new ids: compare by uuids and names.
  auto state = [&] {
    // Joins four views: the collections' items with position and time of adding, the tags with
    // parent and order, the lists with order and name, and the file tags of library 1. Together
    // they show a lost item, a child left with the wrong parent and a sibling left renumbered.
    return testing::core_rows(db(), "SELECT l.uuid || ':' || i.library_id || ':' || i.file_id || '@' || i.position || "
                                    "'/' || i.added_at FROM list_items i JOIN lists l ON l.id = i.list_id ORDER BY 1") +
           testing::core_rows(db(), "SELECT t.uuid || '=' || t.name || '<' || COALESCE((SELECT uuid FROM tags p WHERE "
                                    "p.id = t.parent_id), '') || '#' || t.sort_order FROM tags t ORDER BY 1") +
           testing::core_rows(db(), "SELECT uuid || '#' || sort_order || ':' || name FROM lists ORDER BY 1") +
           tagged_files();
  };
  // Serves both rounds of the loop, because each round ends with its deletion undone and so hands
  // the next one the starting state.
  const std::string before = state();
  struct Case {
    std::string kind;
    std::string uuid;
  };
  for (const Case& c : {Case{"collection", "c10"}, Case{"tag", "t1"}}) {
    SCOPED_TRACE(c.kind);
    auto deleted = run_tree_change(TreeChangeState{db(), index, history}, node_delete_steps(db(), c.kind, c.uuid), true);
    ASSERT_TRUE(deleted) << deleted.error().error.debug();
    EXPECT_TRUE(deleted->changed);
    // The deletion comes first and the renumbering of the siblings second, as two records of one
    // change.
    ASSERT_EQ(deleted->records.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<NodeDelete>(deleted->records[0]));
    EXPECT_TRUE(std::holds_alternative<SiblingOrder>(deleted->records[1]));
    EXPECT_NE(state(), before);

    // The same deletion again, with the node already gone. It has to fail without touching the
    // history, since the undo further down still needs the first deletion there.
    auto gone = run_tree_change(TreeChangeState{db(), index, history}, node_delete_steps(db(), c.kind, c.uuid), true);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().failure->message, "the item no longer exists");
    ASSERT_TRUE(std::holds_alternative<NodeDelete>(history.current().records.at(0))) << "the deletion stays undoable";

    UndoRedoContext ctx{db(), index, history};
    ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
    // Equal in full: items at their old positions and times, the tag attached to its file again,
    // children and siblings where they were.
    EXPECT_EQ(state(), before);
  }
}

// Siblings named against their order (Zed before Bee before Cee), so an undo
// that re-sorts by order and name cannot pass by luck; the node comes back
// under its old id, whatever its kind.
TEST_F(NodeSteps, UndoingADeletionRenumbersNoSiblingAndNoFormerChild) {
  struct Case {
    std::string kind;
    std::string table;
    std::string seed;  // 20 is the parent, 21 Zed, 22 Bee, 23 Cee, 24 and 25 Zed's children
    std::string parent_column;
  };
  // Shared by the two folder tables, whose columns have the same names. Yak before Ant goes
  // against the alphabet as well, so the former children are tested the same way as the siblings.
  const std::string folders = " (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                              "(20, 'p', 'Parent', NULL, 5, 0), (21, 'z', 'Zed', 20, 0, 0), (22, 'b', 'Bee', 20, 1, 0), "
                              "(23, 'c', 'Cee', 20, 2, 0), (24, 'y', 'Yak', 21, 0, 0), (25, 'a', 'Ant', 21, 1, 0)";
  // Collections can't hold children, so their seed stops at 23, and their parent 20 is a row of
  // list_folders instead of their own table.
  const Case cases[] = {
      {"tag", "tags",
       "INSERT INTO tags (id, uuid, name, parent_id, sort_order, created_at) VALUES (20, 'p', 'Parent', NULL, 5, 0), "
       "(21, 'z', 'Zed', 20, 0, 0), (22, 'b', 'Bee', 20, 1, 0), (23, 'c', 'Cee', 20, 2, 0), "
       "(24, 'y', 'Yak', 21, 0, 0), (25, 'a', 'Ant', 21, 1, 0)",
       "parent_id"},
      {"organizing_folder", "organizing_folders", "INSERT INTO organizing_folders" + folders, "parent_folder_id"},
      {"collection_folder", "list_folders", "INSERT INTO list_folders" + folders, "parent_folder_id"},
      {"collection", "lists",
       "INSERT INTO list_folders (id, uuid, name, sort_order, created_at) VALUES (20, 'p', 'Parent', 0, 0); "
       "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) VALUES "
       "(21, 'z', 'collection', 'Zed', 20, 0, 0, 0), (22, 'b', 'collection', 'Bee', 20, 1, 0, 0), "
       "(23, 'c', 'collection', 'Cee', 20, 2, 0, 0)",
       "parent_folder_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    core_exec(db(), c.seed);
    // Ids too: the node comes back under its own, and so do the rules that name it.
    const std::string rows = "SELECT uuid || '@' || id || '<' || COALESCE((SELECT uuid FROM " + c.table +
                             " p WHERE p.id = t." + c.parent_column + "), '') || '#' || sort_order || ':' || name FROM " +
                             c.table + " t WHERE uuid IN ('z', 'b', 'c', 'y', 'a') ORDER BY 1";
    // Taken after the seed and before the deletion. The query names the five uuids, so the
    // fixture's own rows stay out of the comparison.
    const std::string before = testing::core_rows(db(), rows);
    auto deleted = run_tree_change(TreeChangeState{db(), index, history}, node_delete_steps(db(), c.kind, "z"), true);
    ASSERT_TRUE(deleted) << deleted.error().error.debug();
    ASSERT_EQ(deleted->records.size(), 2u);
    const auto& order = std::get<SiblingOrder>(deleted->records[1]);
    // The record names the parent whose children were renumbered. Here that is the seeded folder
    // or tag p, not the top level.
    EXPECT_EQ(order.parent_uuid, std::optional<std::string>("p"));
    // With Zed gone from position 0, Bee goes from 1 to 0 and Cee from 2 to 1, so the record can't
    // be empty.
    EXPECT_FALSE(order.rows.empty()) << "Bee and Cee moved up";

    UndoRedoContext ctx{db(), index, history};
    ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
    EXPECT_EQ(testing::core_rows(db(), rows), before);
    // Deepest first: a folder still holding a child cannot go.
    core_exec(db(), "DELETE FROM " + c.table + " WHERE id >= 24");
    core_exec(db(), "DELETE FROM " + c.table + " WHERE id >= 20 AND " + c.parent_column + " IS NOT NULL");
    core_exec(db(), "DELETE FROM " + c.table + " WHERE id >= 20");
    // The collections' parent is in list_folders, which the three deletions above don't reach when
    // the table is lists.
    if (c.kind == "collection") core_exec(db(), "DELETE FROM list_folders");
  }
}

TEST_F(NodeSteps, DeletionStepsRefuseWhatTheyCannotDeleteAndChangeNothing) {
  struct Case {
    std::string kind;
    std::string uuid;
    std::string message;
  };
  // Two kinds of refusal. The library exists and so does t1, so these two are turned down for
  // their kind; the other two have a kind that can be deleted but a uuid that no row has.
  // "s11-not" begins like the uuid of a real list, so a match on the beginning would show.
  const Case cases[] = {
      {"library", infra::database::testing::lib_uuid(1), "library cannot be deleted here"},
      {"tag", "no-such-tag", "the item no longer exists"},
      {"collection", "s11-not", "the item no longer exists"},
      {"gadget", "t1", "unknown kind: gadget"},
  };
  const std::string before = dump() + tags();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.uuid);
    // node_delete_steps has no error of its own to check here: the refusal arrives through
    // run_tree_change, with the message in its failure.
    auto refused = run_tree_change(TreeChangeState{db(), index, history}, node_delete_steps(db(), c.kind, c.uuid), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure->message, c.message);
    EXPECT_EQ(dump() + tags(), before);
  }
}

// A deletion whose commit mark fails puts its node back; when a node of the
// same uuid came meanwhile, the step says so and the change is partial.
TEST_F(NodeSteps, ADeletionThatCannotPutItsNodeBackSaysSo) {
  // The trigger stops only an update of the committed column, so the journal entry can still be
  // written and the deletion carried out. The failure comes after that, when there is already
  // something to put back.
  infra::database::db::with_undo_mut(db(), [](Connection& c) {
    ASSERT_TRUE(c.execute_batch("CREATE TRIGGER no_commit BEFORE UPDATE OF committed ON journal_ops "
                                "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
  });
  // Fires within the deletion itself: as soon as c10 is gone, another list with the same uuid but
  // id 30 takes its place. The restore then finds the uuid in use.
  core_exec(db(), "CREATE TRIGGER same_uuid AFTER DELETE ON lists WHEN OLD.uuid = 'c10' BEGIN "
                  "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) "
                  "VALUES (30, 'c10', 'collection', 'Other', 0, 0); END");
  auto deleted = run_tree_change(TreeChangeState{db(), index, history}, node_delete_steps(db(), "collection", "c10"), true);
  ASSERT_FALSE(deleted);
  ASSERT_TRUE(deleted.error().failure);
  // Both failures are in the message, first the one that stopped the change and then the one that
  // stopped its reversal.
  EXPECT_EQ(deleted.error().failure->message,
            "journal commit failed: sqlite error: injected; self-compensate failed: the deleted item could not be restored");
  // Partial, not RolledBack: the old collection is gone and could not be put back, so the caller
  // must not assume an unchanged state.
  EXPECT_EQ(deleted.error().error.kind, MutErrorKind::Partial);
}

TEST_F(NodeSteps, SettingStepsRecordOldAndNewAndNothingWhenUnchanged) {
  const std::string rule = R"({"version": 1, "query": "rain"})";
  auto run_one = [&](TreeStep step) {
    std::vector<TreeStep> steps;
    steps.push_back(std::move(step));
    return run_tree_change(TreeChangeState{db(), index, history}, std::move(steps), false);
  };
  const std::string before = dump();
  auto changed = run_one(smart_query_step(db(), "s11", rule));
  ASSERT_TRUE(changed) << changed.error().error.debug();
  // "old" is the rule s11 has in the fixture. The record keeps it beside the new one, which is
  // what the undo writes back.
  EXPECT_EQ(std::get<SmartQueryUpdate>(changed->records[0]), (SmartQueryUpdate{"s11", "old", rule}));
  ASSERT_TRUE(run_one(watch_flag_step(db(), infra::database::testing::lib_uuid(2), true)));
  // Read after two real changes. The repeats below must leave this number as it is.
  const auto generation = history.current().generation;

  // Both settings already have the value asked for. This counts as success with changed false, not
  // as an error.
  for (auto& same : {smart_query_step(db(), "s11", rule), watch_flag_step(db(), infra::database::testing::lib_uuid(2), true)}) {
    auto r = run_one(same);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->changed);
  }
  EXPECT_EQ(history.current().generation, generation) << "no change, no new undo step";

  // The text is not complete JSON, so the step refuses it as a rule.
  auto bad = run_one(smart_query_step(db(), "s11", "{"));
  ASSERT_FALSE(bad);
  // The rule itself is fine, but c10 is a plain collection and has no rule to replace.
  auto plain = run_one(smart_query_step(db(), "c10", rule));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().failure->message, "the collection is not a smart collection");

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));  // the watch switch
  // The watch switch had taken the place of the rule change as the current step, so the earlier
  // record is put back by hand to undo it too. With both settings undone, the dump must match the
  // start.
  history.set({changed->records[0]});
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(dump(), before);
}

TEST_F(NodeSteps, CreatedNodesAreUndoneAndRedoneUnderTheirIds) {
  const std::string before = dump();
  // Shows ids beside uuids, so a redo that created the same nodes under fresh ids would differ.
  const std::string tree = "SELECT uuid || ':' || id FROM list_folders UNION ALL SELECT uuid || ':' || id || ':' || "
                           "COALESCE(query, '-') FROM lists ORDER BY 1";
  std::vector<TreeStep> steps;
  steps.push_back(node_create_step(db(), "collection_folder", "nf", "New folder", std::nullopt, std::nullopt));
  // Both steps are built before either runs, so "nf" does not exist yet at this point. The
  // folder's step has to come first in the list, because its uuid is looked up as the parent when
  // this step runs.
  steps.push_back(node_create_step(db(), "collection", "ns", "Rainy", std::string("nf"),
                                   std::string(R"({"version": 1, "query": "rain"})")));
  auto made = run_tree_change(TreeChangeState{db(), index, history}, std::move(steps), false);
  ASSERT_TRUE(made) << made.error().error.debug();
  const std::string after = testing::core_rows(db(), tree);

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(dump(), before);
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Redo));
  EXPECT_EQ(testing::core_rows(db(), tree), after);

  std::vector<TreeStep> clash;
  clash.push_back(node_create_step(db(), "tag", "nt", "Fresh", std::nullopt, std::nullopt));
  // The fixture has a collection named Coll, and names are compared without regard to case, so
  // this second step fails after the first has already created its tag.
  clash.push_back(node_create_step(db(), "collection", "nc", "coll", std::nullopt, std::nullopt));
  auto refused = run_tree_change(TreeChangeState{db(), index, history}, std::move(clash), true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error.kind, MutErrorKind::RolledBack);
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM tags WHERE uuid = 'nt'"), "") << "the first step was taken back";
}

TEST_F(NodeSteps, ChildrenGoIntoNaturalNameOrderAndRenamesWriteTheGivenName) {
  // The two are seeded in the wrong order. Natural order compares the digits as a number and
  // ignores case, so Take2 goes before take10; a letter by letter comparison without case would
  // put take10 first, as 1 comes before 2.
  core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
                  "(10, 'take10', NULL, 2, 0, 'k10'), (11, 'Take2', NULL, 3, 0, 'k2')");
  const std::string before = tags();
  auto one = [&](TreeStep step) {
    std::vector<TreeStep> steps;
    steps.push_back(std::move(step));
    return run_tree_change(TreeChangeState{db(), index, history}, std::move(steps), true);
  };
  auto sorted = one(children_order_step(db(), "tag", std::nullopt));
  ASSERT_TRUE(sorted) << sorted.error().error.debug();
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM tags WHERE parent_id IS NULL ORDER BY sort_order"),
            "A\nB\nTake2\ntake10\n");
  auto again = one(children_order_step(db(), "tag", std::nullopt));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->changed) << "already in order";
  UndoRedoContext ctx{db(), index, history};
  // Takes back the first sort: the second changed nothing and left no step of its own.
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(tags(), before);

  auto renamed = one(node_rename_step(db(), "collection", "c10", "Renamed"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(std::get<NodeRename>(renamed->records[0]), (NodeRename{"collection", 10, "c10", "Coll", "Renamed"}));
  // A sibling's name (ignoring case) is refused under the lock the name is written under.
  auto taken = one(node_rename_step(db(), "tag", "t2", "a"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().failure->message, "the name \"a\" was taken meanwhile");
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM tags WHERE uuid = 't2'"), "B\n");
  auto gone = one(node_rename_step(db(), "tag", "nope", "x"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().failure->message, "the item no longer exists");
}

TEST_F(NodeSteps, LibrarySetsAreCreatedRenamedAndUndone) {
  auto one = [&](TreeStep step) {
    std::vector<TreeStep> steps;
    steps.push_back(std::move(step));
    return run_tree_change(TreeChangeState{db(), index, history}, std::move(steps), false);
  };
  const std::string sets = "SELECT uuid || ':' || name || ':' || name_key || '#' || sort_order FROM library_sets ORDER BY 1";
  // The set as the caller knows it. The same value is later passed as the old state, which the
  // step compares with what is stored.
  const LibrarySetSnap drums{"s1", "Drums", 0, {infra::database::testing::lib_uuid(1)}, false};
  // nullopt as the old state means that the set is to be created.
  ASSERT_TRUE(one(library_set_step(db(), std::nullopt, drums, {})));
  LibrarySetSnap renamed = drums;
  renamed.name = " DRUMS kit ";
  ASSERT_TRUE(one(library_set_step(db(), drums, renamed, {})));
  // The name is stored as given, blanks and capitals included, while name_key is trimmed and in
  // lower case: " DRUMS kit " gives "drums kit".
  EXPECT_EQ(testing::core_rows(db(), sets), "s1: DRUMS kit :drums kit#0\n");

  // The stored set now has the new name, so drums no longer describes it and the step refuses
  // instead of overwriting.
  auto stale = one(library_set_step(db(), drums, renamed, {}));
  ASSERT_FALSE(stale) << "the set is no longer what the caller read";

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  // The refused step left the rename as the current one, so the undo returns to Drums, with the
  // key going back along with the name.
  EXPECT_EQ(testing::core_rows(db(), sets), "s1:Drums:drums#0\n");
}

}  // namespace
}  // namespace orvane::domain::mutation

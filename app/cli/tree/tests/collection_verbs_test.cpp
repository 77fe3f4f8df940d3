// update collection's name, folder and place on a real catalogue.
#include <gtest/gtest.h>

#include "cli_tree/collection_verbs.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_verbs.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;
namespace mut = domain::mutation;

// Places collections on both levels, Coll at the top and Kick inside Ep, so that a rename can
// clash across folders and a move has a neighbour to be ordered against.
class CollectionVerbs : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'Ep', NULL, 0, 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, parent_folder_id) "
                    "VALUES (12, 'c12', 'collection', 'Kick', 0, 0, 1)");
    core_exec(db(), "UPDATE lists SET sort_order = 1 WHERE id = 11");
  }
};

TEST_F(CollectionVerbs, NamesAreUniqueAmongAllCollectionsAndLockedOnesStillMove) {
  // A default resolver is enough in this test, since none of the options used here carries
  // conditions.
  auto clash = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"name", {"kick"}}}, ConditionsResolver{}, false);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().code, "nameTaken") << "a collection in another folder has the name";
  // Smart collections share the same set of names, again without regard to case.
  auto smart = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"name", {"SMART"}}}, ConditionsResolver{}, false);
  EXPECT_EQ(smart.error().code, "nameTaken");
  auto folder = update_collection_cmd(db(), {"colfolder:Ep"}, OptionMap{{"name", {"x"}}}, ConditionsResolver{}, false);
  EXPECT_EQ(folder.error().message, "update collection takes a collection (collection:\u2026), got a colfolder reference");
  auto nothing = update_collection_cmd(db(), {"collection:Coll"}, {}, ConditionsResolver{}, false);
  EXPECT_EQ(nothing.error().message, "nothing to change");

  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 10");
  // Taken after the lock is set. It covers name, folder and sort order, the three things the next
  // change touches.
  const std::string before = mut::testing::core_rows(db(), "SELECT name || '@' || COALESCE(parent_folder_id, 0) || '#' || sort_order FROM lists ORDER BY uuid");
  // Coll is renamed, moved into Ep and put ahead of Kick in one change. The lock does not stop
  // this, because no items are touched.
  auto change = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"name", {"Snare"}}, {"parent", {"colfolder:Ep"}}, {"position", {"1"}}}, ConditionsResolver{}, false);
  ASSERT_TRUE(change) << change.error().message;
  auto done = apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->reply["name"], "Snare");
  // 1 is the id of the folder Ep, which should now hold Snare and then Kick.
  auto inside = list_children(db(), "collection", 1u);
  ASSERT_EQ(inside->size(), 2u);
  EXPECT_EQ((*inside)[0].name, "Snare");
  mut::UndoRedoContext context{db(), index, history};
  // One undo has to restore name, folder and place together; a change split over several steps
  // would fail the comparison.
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT name || '@' || COALESCE(parent_folder_id, 0) || '#' || sort_order FROM lists ORDER BY uuid"), before);
}

}  // namespace
}  // namespace orvane::cli::tree

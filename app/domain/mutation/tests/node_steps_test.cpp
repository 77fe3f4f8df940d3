#include <gtest/gtest.h>

#include "domain_mutation/node_steps.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

class NodeSteps : public MutationTest {
 protected:
  std::string tags() {
    return testing::core_rows(db(), "SELECT name || '<' || COALESCE((SELECT name FROM tags p WHERE p.id = t.parent_id), '') "
                                    "|| '#' || sort_order FROM tags t ORDER BY id");
  }
  Result<TreeChangeOutcome, TreeChangeError> move(std::string uuid, std::optional<std::string> parent, std::uint32_t i) {
    return run_tree_change(TreeChangeState{db(), index, history}, node_move_steps(db(), "tag", uuid, parent, i), true);
  }
};

TEST_F(NodeSteps, AMoveThatRenamesIsUndoneWithItsOldName) {
  core_exec(db(), "UPDATE tags SET name = 'B' WHERE id = 3");  // A's child is named like the tag to move
  const std::string before = tags();
  auto moved = move("t2", std::string("t1"), 0);
  ASSERT_TRUE(moved) << moved.error().error.debug();
  EXPECT_EQ(tags(), "A<#0\nB (1)<A#0\nB<A#1\n");
  ASSERT_EQ(moved->records.size(), 2u);
  EXPECT_EQ(std::get<NodeRename>(moved->records[0]), (NodeRename{"tag", 2, "t2", "B", "B (1)"}));

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(tags(), before);
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Redo));
  EXPECT_EQ(tags(), "A<#0\nB (1)<A#0\nB<A#1\n");
}

TEST_F(NodeSteps, AMoveWithoutAClashRecordsOnlyTheMoveAndACycleChangesNothing) {
  auto moved = move("t3", std::nullopt, 0);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->changed);
  EXPECT_EQ(std::get<NodeMove>(moved->records.at(1)),
            (NodeMove{"tag", 3, "t3", std::string("t1"), 0, std::nullopt, 0}));

  const std::string before = tags();
  auto cycle = move("t1", std::string("t1"), 0);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().error.kind, MutErrorKind::RolledBack);
  EXPECT_EQ(cycle.error().failure->message, "cycle");
  EXPECT_EQ(tags(), before);

  auto gone = move("nope", std::nullopt, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().failure->message, "the item no longer exists");
}

}  // namespace
}  // namespace orvane::domain::mutation

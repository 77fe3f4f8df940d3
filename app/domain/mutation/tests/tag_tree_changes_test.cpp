/*
 * Runs the journalled tag edits (rename, move, delete) and a library's watch switch against the
 * seeded catalogue, and reads the result back as text rows. Successful changes go into the
 * fixture's shared history, and undo() takes the latest of them back through that same history.
 * Refused changes are told apart by their error kind, and the rows must then equal those read
 * before the attempt.
 */
#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/tag_tree_changes.h"
#include "domain_mutation/undo_redo.h"
#include "domain_mutation/watch_switch.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

class TagTreeChanges : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // gtest skips the test body after a fatal failure in SetUp, so no test runs on an index whose
    // tag definitions were not loaded.
    ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  }
  // One "uuid=name<parent uuid" row per tag, ordered by uuid, so two trees compare as strings: A1
  // under A reads "t3=A1<t1". COALESCE keeps root tags visible, as joining a NULL would turn their
  // whole row into NULL.
  std::string tags() {
    return testing::core_rows(db(), "SELECT uuid || '=' || name || '<' || COALESCE((SELECT uuid FROM tags p WHERE "
                                    "p.id = t.parent_id), '') FROM tags t ORDER BY uuid");
  }
  Result<UndoRedoOutcome, MutError> undo() {
    UndoRedoContext u{db(), index, history};
    return undo_redo(u, UndoDirection::Undo);
  }
  // The predicate accepts tag 1 alone. A clash with tag 1 may therefore be told as a Conflict,
  // while a clash with another tag comes back as a plain Refused.
  TagChangeContext ctx{db(), index, history, [](std::uint32_t id) { return id == 1; }};
};

TEST_F(TagTreeChanges, RenamesAreJournalledAndRefusalsRevealOnlyTheAssistantsTags) {
  core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) "
                  "VALUES (20, '\xC3\xA9t\xC3\xA9', NULL, 2, 0, 't20')");  // été, the user's
  const std::string before = tags();
  ASSERT_TRUE(rename_tag_journaled(ctx, 3, "  Sub  "));
  EXPECT_NE(tags().find("t3=Sub<t1"), std::string::npos);
  ASSERT_TRUE(undo());
  EXPECT_EQ(tags(), before);

  struct Case {
    std::uint32_t tag;
    std::string name;
    MutErrorKind kind;
  };
  const Case cases[] = {
      {2, "a", MutErrorKind::Conflict},   // sibling A may be revealed
      {1, "b", MutErrorKind::Refused},    // sibling B is the user's
      {2, "\xC3\x89T\xC3\x89", MutErrorKind::Refused},  // ÉTÉ: été differs only in non-ASCII case
      {2, "ucs", MutErrorKind::Invalid},  // reserved at the root
      {2, "x/y", MutErrorKind::Invalid},
      {99, "z", MutErrorKind::Internal},
  };
  for (const Case& c : cases) {
    auto r = rename_tag_journaled(ctx, c.tag, c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
  }
  EXPECT_EQ(tags(), before);
}

TEST_F(TagTreeChanges, MovesAndDeletionsAreUndoneAndForeignDeletionsNeedConfirmation) {
  const std::string before = tags();
  // Tag 3 is a child of tag 1, so placing 1 under 3 would close a loop.
  auto cycle = move_tag_journaled(ctx, 1, 3, 0);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().kind, MutErrorKind::Cycle);
  ASSERT_TRUE(move_tag_journaled(ctx, 2, 1, 0));
  EXPECT_NE(tags().find("t2=B<t1"), std::string::npos);
  ASSERT_TRUE(undo());
  EXPECT_EQ(tags(), before);

  auto unconfirmed = delete_tag_journaled(ctx, 1, false, false);
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().kind, MutErrorKind::Refused);
  EXPECT_EQ(tags(), before);
  // Same call as the refused one but for the last flag, which confirms the deletion.
  ASSERT_TRUE(delete_tag_journaled(ctx, 1, false, true));
  EXPECT_EQ(tags().find("t1="), std::string::npos);
  EXPECT_NE(tags().find("t3=A1<\n"), std::string::npos) << "the child moved up";
  ASSERT_TRUE(undo());
  EXPECT_EQ(tags(), before);
}

TEST_F(TagTreeChanges, WatchSwitchNeedsAReachableFolderToSwitchOn) {
  auto unreachable = set_watch_journaled(db(), history, 1, true);
  ASSERT_FALSE(unreachable) << "library 1 has no root";
  EXPECT_EQ(unreachable.error().kind, MutErrorKind::Unavailable);

  core_exec(db(), "UPDATE libraries SET root_path = '" + data_dir().string() + "' WHERE id = 1");
  ASSERT_TRUE(set_watch_journaled(db(), history, 1, true));
  EXPECT_EQ(testing::core_rows(db(), "SELECT '' || watch_enabled FROM libraries WHERE id = 1"), "1\n");
  // The generation is read after the first switch, so an equal value afterwards shows that the
  // repeated call put nothing into the history.
  const auto generation = history.current().generation;
  ASSERT_TRUE(set_watch_journaled(db(), history, 1, true));
  EXPECT_EQ(history.current().generation, generation) << "already on: nothing recorded";
  ASSERT_TRUE(undo());
  EXPECT_EQ(testing::core_rows(db(), "SELECT '' || watch_enabled FROM libraries WHERE id = 1"), "0\n");
}

}  // namespace
}  // namespace orvane::domain::mutation

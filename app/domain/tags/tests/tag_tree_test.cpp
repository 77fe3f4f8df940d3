/*
 * Checks how clashing names are numbered and how removing or moving a tag changes its neighbours.
 * Most tests build a small tree with add_tag, run one operation and compare the whole table
 * through tag_rows, so an unwanted change to another row fails too. Positions are expected to run
 * from 0 without gaps under a parent that was touched.
 */
#include "domain_tags/tag_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_tags/name_dedup.h"
#include "tags_fixture.h"

namespace orvane::domain::tags {
namespace {

using ::testing::ElementsAre;
using testing::TagsTest;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using TagTree = TagsTest;
using infra::database::RejectReason;

TEST(NameDedup, NumbersClashesFromOne) {
  struct Case {
    const char* wanted;
    std::set<std::string> taken;
    const char* want;
  };
  // `taken` holds keys, not names: lower case, trimmed, sharp s as ss, accents composed. Number
  // suffixes are stripped before counting starts at 1, so "Kick (2)" becomes "Kick (1)", and "A
  // (1) (2)" loses both and becomes "A (1)". The bare "Kick" is not offered even when free. The
  // literal with the sharp s is split because the hex escape would otherwise swallow the following
  // e.
  const Case cases[] = {
      {"Kick", {"kick"}, "Kick (1)"},
      {"Kick", {"kick", "kick (1)"}, "Kick (2)"},
      {"Kick (2)", {"kick (2)"}, "Kick (1)"},
      {"KICK", {"snare"}, "KICK"},
      {"Kick (x)", {"kick (x)"}, "Kick (x) (1)"},
      {"Kick(2)", {"kick(2)"}, "Kick(2) (1)"},
      {"A (1) (2)", {"a (1) (2)"}, "A (1)"},
      {"A  (03)", {"a  (03)"}, "A (1)"},
      {"\xC3\x84RGER", {"\xC3\xA4rger"}, "\xC3\x84RGER (1)"},
      {"anything", {}, "anything"},
      {" (1)", {"(1)"}, " (2)"},  // the key of " (1)" is trimmed
      {"Stra\xC3\x9F" "e", {"strasse"}, "Stra\xC3\x9F" "e (1)"},
      {"e\xCC\x81t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}, "e\xCC\x81t\xC3\xA9 (1)"},  // a decomposed accent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(unique_name(c.taken, c.wanted), c.want);
  }
  // A suffix needs a space before the bracket and digits inside it; "(2)" alone has no space and
  // stays whole.
  for (const char* kept : {"A (x)", "A(2)", "A ()", "(2)"}) EXPECT_EQ(strip_number_suffix(kept), kept);
}

TEST_F(TagTree, RemoveMovesChildrenUpAfterTheSiblingsAndRenamesClashes) {
  add_tag(1, "Parent");
  add_tag(2, "X", "1", 0);
  add_tag(3, "Gone", "1", 1);
  add_tag(4, "Y", "1", 2);
  add_tag(5, "A", "3", 0);
  add_tag(6, "x", "3", 1);  // clashes with X ignoring case
  add_library_with_files(1, 2);
  lib_exec(db(), testing::lib_uuid(1), "INSERT INTO file_tags VALUES (1, 3); INSERT INTO file_tags VALUES (2, 4)");

  auto renamed = remove_tag_keep_children(db(), 3);
  ASSERT_TRUE(renamed) << renamed.error().display();
  // Only renamed children are reported; "A" moved as well but kept its name.
  EXPECT_EQ(*renamed, (std::vector<TagRename>{{6, "x (1)"}}));
  // X and Y close up to 0 and 1 once tag 3 is gone, then its children follow as 2 and 3 in their
  // old order.
  EXPECT_THAT(tag_rows(), ElementsAre("Parent@0#0", "X@1#0", "Y@1#1", "A@1#2", "x (1)@1#3"));
  EXPECT_THAT(attachments(1), ElementsAre("2:4")) << "the deleted tag's attachments are cleaned";
}

// The deleted tag still sits under its parent while its children move, so
// its own name is taken there as much as a sibling's, in any letter case.
TEST_F(TagTree, AChildNamedLikeTheDeletedTagOrASiblingTakesANumber) {
  struct Case {
    const char* shape;
    std::vector<std::pair<const char*, const char*>> tags;  // name, parent's id ("" for none); ids from 1
    std::int64_t deleted;
    std::vector<TagRename> want;
    std::vector<const char*> rows;
  };
  // In the first case tag 4, "Foley", keeps its name although the new parent is also called Foley:
  // only names under the same parent clash.
  const Case cases[] = {
      {"a child of the same name", {{"Foley", ""}, {"Steps", "1"}, {"Wood", "2"}, {"Foley", "2"}, {"Steps", "2"}}, 2,
       {{5, "Steps (1)"}}, {"Foley@0#0", "Wood@1#0", "Foley@1#1", "Steps (1)@1#2"}},
      {"a child named like it in another case", {{"Drums", ""}, {"drums", "1"}}, 1, {{2, "drums (1)"}},
       {"drums (1)@0#0"}},
      {"a sibling differing in case", {{"Mine", ""}, {"wood", "1"}, {"Gone", "1"}, {"Wood", "3"}}, 3,
       {{4, "Wood (1)"}}, {"Mine@0#0", "wood@1#0", "Wood (1)@1#1"}},
      {"both", {{"Mine", ""}, {"wood", "1"}, {"Gone", "1"}, {"Wood", "3"}, {"gone", "3"}}, 3,
       {{4, "Wood (1)"}, {5, "gone (1)"}}, {"Mine@0#0", "wood@1#0", "Wood (1)@1#1", "gone (1)@1#2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    // Each case numbers its tags from 1 again, so the previous rows have to go first.
    core_exec(db(), "DELETE FROM tags");
    int id = 0;
    for (const auto& [name, parent] : c.tags) {
      ++id;
      // The id doubles as sort order, which keeps siblings in listed order; the gaps vanish when
      // positions are rewritten.
      if (*parent) add_tag(id, name, parent, id);
      else add_tag(id, name);
    }
    auto renamed = remove_tag_keep_children(db(), c.deleted);
    ASSERT_TRUE(renamed) << renamed.error().display();
    EXPECT_EQ(*renamed, c.want);
    EXPECT_EQ(tag_rows(), std::vector<std::string>(c.rows.begin(), c.rows.end()));
  }
}

TEST_F(TagTree, RemovingAMissingTagChangesNothing) {
  add_tag(1, "Only");
  auto missing = remove_tag_keep_children(db(), 42);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "tag が存在しません: 42");
  EXPECT_THAT(tag_rows(), ElementsAre("Only@0#0"));
}

TEST_F(TagTree, MovesRefuseCyclesAndKeepPositionsGapFree) {
  add_tag(1, "Root");
  add_tag(2, "Child", "1", 0);
  add_tag(3, "Grandchild", "2", 0);
  add_tag(4, "Other", "1", 1);
  add_tag(5, "child");  // top level, clashes with Child ignoring case

  // Target 1 is the tag itself, 2 its child and 3 its grandchild, so both the direct comparison
  // and the walk up the ancestors are covered.
  for (std::int64_t target : {1, 2, 3}) {
    auto cycle = move_tag_node(db(), 1, target, 0);
    ASSERT_FALSE(cycle);
    ASSERT_NE(cycle.error().rejected(), nullptr);
    EXPECT_EQ(cycle.error().rejected()->reason, RejectReason::Cycle);
  }
  EXPECT_THAT(tag_rows(), ElementsAre("Root@0#0", "Child@1#0", "Grandchild@2#0", "Other@1#1", "child@0#0"));

  // Within the same parent: reorder only, no rename.
  auto reorder = move_tag_node(db(), 4, 1, 0);
  ASSERT_TRUE(reorder);
  EXPECT_FALSE(reorder->name_changed);
  EXPECT_THAT(tag_rows(), ElementsAre("Root@0#0", "Child@1#1", "Grandchild@2#0", "Other@1#0", "child@0#0"));

  // To the top level, past the end, next to a name that differs in case only.
  auto out = move_tag_node(db(), 2, std::nullopt, 1000);
  // Position 1000 is cut to the end. Root and child both had 0 at the top level and become 0 and
  // 1, so the moved tag gets 2.
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->name_changed);
  EXPECT_EQ(out->name, "Child (1)");
  EXPECT_THAT(tag_rows(), ElementsAre("Root@0#0", "Child (1)@0#2", "Grandchild@2#0", "Other@1#0", "child@0#1"));

  auto missing = move_tag_node(db(), 77, std::nullopt, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "tag が存在しません: 77");
}

TEST_F(TagTree, DamagedTreeWithACycleDoesNotHangAMove) {
  add_tag(1, "A");
  add_tag(2, "B", "1");
  add_tag(3, "Loose");
  // Tags 1 and 2 now name each other as parent.
  core_exec(db(), "PRAGMA foreign_keys = OFF; UPDATE tags SET parent_id = 2 WHERE id = 1; PRAGMA foreign_keys = ON;");
  // Tag 3 lies outside the loop, so a walk up from 1 never meets it and never reaches a top level;
  // only a step limit can end it.
  auto moved = move_tag_node(db(), 3, 1, 0);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "tag ancestry too deep (cycle?)");
}

}  // namespace
}  // namespace orvane::domain::tags

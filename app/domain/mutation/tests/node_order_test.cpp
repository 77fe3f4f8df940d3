// The window's sort and move, unjournalled: what each leaves in the catalogue
// and the live index, and what its announcer hears, so the window's commands
// only pass the announcer on.
#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_move.h"
#include "domain_mutation/node_sort.h"
#include "mutation_fixture.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::RecordingAnnouncer;

// Each test starts from the order A1, take10, Take2 below tag A, held alike by the catalogue and
// the index.
class NodeOrder : public testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // Below A: A1, then "take10" and "Take2" out of natural order.
    core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
                    "(4, 'take10', 1, 1, 0, 't4'), (5, 'Take2', 1, 2, 0, 't5')");
    // Has to follow the insert, or the index would not know tags 4 and 5 and indexed_children
    // would report a different list.
    ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  }
  std::string children(std::int64_t parent) {
    return testing::core_rows(db(), "SELECT name FROM tags WHERE parent_id IS " + std::to_string(parent) +
                                        " ORDER BY sort_order, id");
  }
  // Keeps three outcomes apart: "unreadable" when the index cannot be read, "-" when it has no
  // such tag, and an empty string when the tag has no children.
  std::string indexed_children(std::uint32_t parent) {
    auto access = index.read();
    if (!access) return "unreadable";
    auto read = search_index::read_tag_tree(*access, [&](const search_index::TagIndex& tags) {
      std::string out;
      // Written as a std::string because both returns of the lambda must have the same type for
      // its result to be deduced.
      if (!tags.node(parent)) return std::string("-");
      for (auto id : tags.node(parent)->children) out += tags.node(id)->name + "\n";
      return out;
    });
    return read ? *read : "unreadable";
  }
  // Which trees each plan told, in order: "t" tags, "c" collections, "l" libraries.
  static std::string trees(const RecordingAnnouncer& told) {
    // One group per plan, closed by a semicolon: "t;" is a single plan for tags alone, while a
    // plan for tags and collections would give "tc;".
    std::string out;
    for (const auto& p : told.plans)
      out += std::string(p.tags ? "t" : "") + (p.collections ? "c" : "") + (p.libraries ? "l" : "") + ";";
    return out;
  }
};

TEST_F(NodeOrder, TheWindowsSortWritesTellsAndAGoneParentIsNothingToSort) {
  struct Case {
    const char* what;
    const char* tree;
    std::optional<std::int64_t> parent;
    const char* told;
  };
  // The cases share one catalogue. The first does the sorting, putting Take2 before take10 because
  // 2 is less than 10 and case is ignored. The others must leave that order alone, yet they
  // succeed and are announced too.
  const Case cases[] = {
      {"a tag's children", "tag", 1, "t;"},
      {"children already in order", "tag", 1, "t;"},
      {"a tag that is gone", "tag", 99, "t;"},
      {"a collection folder that is gone", "collection", 99, "c;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingAnnouncer told;
    ChildrenSortRequest request;
    request.tree = c.tree;
    request.parent_id = c.parent;
    request.announcer = &told;
    auto sorted = sort_children(db(), &index, request, Journalling::none());
    ASSERT_TRUE(sorted) << sorted.error().reason;
    // Without journalling no record comes back, even when rows were rewritten.
    EXPECT_FALSE(sorted->record);
    EXPECT_EQ(trees(told), c.told);
    EXPECT_EQ(children(1), "A1\nTake2\ntake10\n");
    EXPECT_EQ(indexed_children(1), "A1\nTake2\ntake10\n");
  }
}

TEST_F(NodeOrder, WhenTheIndexCannotFollowTheWindowsSortTheOldOrderIsPutBack) {
  const std::string before = children(1);
  ASSERT_EQ(before, "A1\ntake10\nTake2\n");
  {
    // Poisoned after SetUp has loaded the index, and in a scope of its own so that the lock is
    // gone before the sort.
    auto access = index.read();
    auto tags = access->parts().tag_index.lock();
    ASSERT_TRUE(tags);
    tags->poison_for_tests();
  }
  RecordingAnnouncer told;
  ChildrenSortRequest request;
  request.tree = "tag";
  request.parent_id = 1;
  request.announcer = &told;
  auto sorted = sort_children(db(), &index, request, Journalling::none());
  ASSERT_FALSE(sorted);
  EXPECT_EQ(sorted.error().stage, ChildrenSortStage::Index);
  EXPECT_EQ(children(1), before) << "the catalogue keeps the order the index still has";
  // A sort that was taken back is not announced, so listeners are not told of an order that does
  // not stand.
  EXPECT_TRUE(told.plans.empty());
}

TEST_F(NodeOrder, TheWindowsMoveTellsOnlyOnceTheNodeIsMoved) {
  RecordingAnnouncer told;
  // Moves Take2 from below A to the top level, where it comes out ahead of A and B; the tag is
  // named by id, with the uuid left empty.
  auto moved = move_node(db(), &index, {"tag", 5, "", std::nullopt, std::nullopt, 0, &told}, Journalling::none());
  ASSERT_TRUE(moved) << moved.error().reason;
  EXPECT_EQ(moved->name, "Take2");
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM tags WHERE parent_id IS NULL ORDER BY sort_order, id"),
            "Take2\nA\nB\n");
  // The remaining children keep their unsorted order, as a move does not sort them.
  EXPECT_EQ(indexed_children(1), "A1\ntake10\n");
  EXPECT_EQ(trees(told), "t;");

  RecordingAnnouncer refused_told;
  // Tag 3 is A1, a child of tag 1. Putting A below it would make each the ancestor of the other,
  // so the move is refused with the cycle flag set.
  auto cycle = move_node(db(), &index, {"tag", 1, "", 3, std::nullopt, 0, &refused_told}, Journalling::none());
  ASSERT_FALSE(cycle);
  EXPECT_TRUE(cycle.error().cycle);
  EXPECT_TRUE(refused_told.plans.empty()) << "a refused move tells nobody";
}

}  // namespace
}  // namespace orvane::domain::mutation

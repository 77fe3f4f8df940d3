/*
 * Pins the ordering that scratch_sort_order() returns as a list of ids. Items with a number come
 * first, then items with only text, then items with neither. The descending flag reverses the
 * order inside the first two groups but not the order of the groups, and ties keep their input
 * order.
 */
#include "domain_organize/scratch_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvane::domain::organize {
namespace {

std::vector<std::uint64_t> ids_of(const std::vector<ScratchItem>& items) {
  std::vector<std::uint64_t> out;
  for (const ScratchItem& item : items) out.push_back(item.id);
  return out;
}

TEST(ScratchOrder, NumbersTextsAndGapsMixed) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::vector<ScratchItem> items;
    std::vector<std::uint64_t> up;
    std::vector<std::uint64_t> down;
  };
  // In the second case items 3 and 1 sort by 1.0 and 10.0 and their texts are ignored, then come
  // "b", "Take 2" and "Take 10", giving 3, 1, 2, 5, 4. NaN counts as no number, and full-width
  // letters and digits compare like plain ones.
  const Case cases[] = {
      {"texts in natural order",
       {{1, "Take 10", {}}, {2, "Take 2", {}}, {3, "take 1", {}}, {4, "Ｔａｋｅ　３", {}}},
       {3, 2, 4, 1},
       {1, 4, 2, 3}},
      // A number beside a text used to be compared by text, two numbers by
      // value: 10 < "b" < "c" < 1 < 10 went round in a circle.
      {"numbers before texts, in both directions",
       {{1, "a", 10.0}, {2, "b", {}}, {3, "c", 1.0}, {4, "Take 10", {}}, {5, "Take 2", {}}},
       {3, 1, 2, 5, 4},
       {1, 3, 4, 5, 2}},
      {"no value last, in both directions",
       {{1, "", {}}, {2, "x", 3.0}, {3, "", nan}, {4, "b", {}}, {5, "", 1.0}},
       {5, 2, 4, 1, 3},
       {2, 5, 4, 1, 3}},
      {"equal values keep their order, in both directions",
       {{1, "Same", {}}, {2, "same", {}}, {3, "a", 2.0}, {4, "b", 2.0}, {5, "A", {}}},
       {3, 4, 5, 1, 2},
       {3, 4, 1, 2, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scratch_sort_order(c.items, false), c.up);
    EXPECT_EQ(scratch_sort_order(c.items, true), c.down);
  }
}

TEST(ScratchOrder, TheResultDoesNotDependOnTheOrderItemsCameIn) {
  // Distinct values only, so every arrangement must give the one order.
  std::vector<ScratchItem> items = {{1, "a", 10.0},     {2, "b", {}},      {3, "c", 1.0},
                                    {4, "Take 10", {}}, {5, "Take 2", {}}, {6, "", {}},
                                    {7, "z", -4.5}};
  // next_permutation() stops after the last arrangement, so the walk must start at the lowest one
  // by the same id comparison or some arrangements would be skipped.
  std::sort(items.begin(), items.end(),
            [](const ScratchItem& a, const ScratchItem& b) { return a.id < b.id; });
  const std::vector<std::uint64_t> up = {7, 3, 1, 2, 5, 4, 6};
  const std::vector<std::uint64_t> down = {1, 3, 7, 4, 5, 2, 6};
  int arrangements = 0;
  do {
    ++arrangements;
    ASSERT_EQ(scratch_sort_order(items, false), up)
        << "arrangement " << ::testing::PrintToString(ids_of(items));
    ASSERT_EQ(scratch_sort_order(items, true), down)
        << "arrangement " << ::testing::PrintToString(ids_of(items));
  } while (std::next_permutation(
      items.begin(), items.end(),
      [](const ScratchItem& a, const ScratchItem& b) { return a.id < b.id; }));
  // Seven distinct ids give 7! = 5040 arrangements, which proves the loop visited them all.
  EXPECT_EQ(arrangements, 5040);
}

}  // namespace
}  // namespace orvane::domain::organize

/*
 * Checks how nodes get small numbers that stay stable while a list is edited. The canonical call
 * numbers nodes afresh by position, while the other keeps known numbers and gives newcomers the
 * next one after the last used. Each node can own a scope for its children, which counts
 * separately.
 */
#include "domain_collections/op_index_numbering.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::domain::collections {
namespace {

std::vector<OpIndexNode> nodes(std::initializer_list<OpIndexNode> list) { return list; }

TEST(OpIndexNumbering, PatchesKeepNumbersAndNeverReuseThem) {
  OpIndexNumbering n;
  assign_canonical_op_index(n, nodes({{"A", {}}, {"B", {}}, {"C", {}}}));
  EXPECT_EQ(n.numbers, (std::unordered_map<std::string, std::uint32_t>{{"A", 1}, {"B", 2}, {"C", 3}}));

  // B left, but its number 2 is not given out again: D gets last + 1, which is 4.
  assign_op_index_numbers(n, nodes({{"C", {}}, {"A", {}}, {"D", {}}}));
  EXPECT_EQ(n.numbers, (std::unordered_map<std::string, std::uint32_t>{{"A", 1}, {"C", 3}, {"D", 4}}));
  EXPECT_EQ(n.last, 4u);

  // A canonical pass starts over from 1 in list order, so C drops from 3 to 1.
  assign_canonical_op_index(n, nodes({{"C", {}}, {"A", {}}, {"D", {}}}));
  EXPECT_EQ(n.numbers, (std::unordered_map<std::string, std::uint32_t>{{"C", 1}, {"A", 2}, {"D", 3}}));
}

TEST(OpIndexNumbering, ChildScopesComeAndGoWithTheirChildren) {
  OpIndexNumbering n;
  assign_canonical_op_index(n, nodes({{"P", {}}}));
  EXPECT_TRUE(n.child_scopes.empty());

  assign_op_index_numbers(n, nodes({{"P", {"x", "y"}}}));
  EXPECT_EQ(n.child_scopes.at("P").numbers.at("x"), 1u);
  EXPECT_EQ(n.child_scopes.at("P").numbers.at("y"), 2u);

  assign_op_index_numbers(n, nodes({{"P", {}}}));
  EXPECT_EQ(n.child_scopes.at("P").numbers.size(), 2u) << "an empty child list leaves the scope";

  // x is gone, y keeps 2 and z gets 3, since the scope remembers its last number too.
  assign_op_index_numbers(n, nodes({{"P", {"y", "z"}}}));
  EXPECT_EQ(n.child_scopes.at("P").numbers,
            (std::unordered_map<std::string, std::uint32_t>{{"y", 2}, {"z", 3}}));

  assign_op_index_numbers(n, nodes({{"Q", {}}}));
  EXPECT_FALSE(n.child_scopes.count("P")) << "a node that left takes its scope along";
}

TEST(OpIndexNumbering, AtTheLimitNewNodesStayUnnumberedOnThatLevelOnly) {
  OpIndexNumbering n;
  assign_canonical_op_index(n, nodes({{"A", {}}}));
  // No number is left after this one; going on would wrap round to 0.
  n.last = std::numeric_limits<std::uint32_t>::max();
  assign_op_index_numbers(n, nodes({{"A", {"c"}}, {"B", {}}, {"C", {}}}));
  EXPECT_EQ(n.numbers.size(), 1u);
  EXPECT_EQ(n.numbers.at("A"), 1u);
  EXPECT_EQ(n.child_scopes.at("A").numbers.at("c"), 1u) << "other scopes go on";
}

}  // namespace
}  // namespace orvane::domain::collections

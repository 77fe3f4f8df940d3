// Nested tree listings for the command line.
#include <gtest/gtest.h>

#include "search_index/tree_listing.h"

namespace orvane::search_index {
namespace {

// Listings: folders and leaves compared by name.
TreeEntry entry(std::uint32_t id, std::optional<std::uint32_t> parent, std::string name) {
  // The object takes its copy of the name first; moving the name out before this line would leave
  // the object with an unspecified one.
  TreeJson object = {{"id", id}, {"name", name}};
  return TreeEntry{id, parent, std::move(name), std::move(object)};
}

bool by_name(const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; }

// An object without a name shows up as "?", so a list of names still has one item for each value.
std::vector<std::string> names_of(const std::vector<TreeJson>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.value("name", "?"));
  return out;
}

TEST(NestTree, FoldersHoldSubfoldersThenLeaves) {
  // Folder 4 names parent 77 and leaf 13 names parent 55, and neither folder exists. Neither entry
  // may be lost for that.
  const std::vector<TreeEntry> folders = {entry(1, std::nullopt, "b"), entry(2, 1, "sub"),
                                          entry(3, std::nullopt, "a"), entry(4, 77, "lost")};
  const std::vector<TreeEntry> leaves = {entry(10, 2, "deep"), entry(11, 1, "z-leaf"),
                                         entry(12, 1, "a-leaf"), entry(13, 55, "orphan")};
  auto top = nest_tree(folders, leaves, false, by_name);
  EXPECT_EQ(names_of(top), (std::vector<std::string>{"a", "b", "lost", "orphan"}))
      << "missing parents put folders and leaves at the top";
  EXPECT_EQ(top[0]["children"], TreeJson::array()) << "an empty folder still has children";
  EXPECT_FALSE(top[3].contains("children")) << "a leaf gets no children";
  // Sorting put "b" second at the top. Its subfolder "sub" precedes "a-leaf" although the name
  // sorts after it: names are compared within folders and within leaves, not across the two.
  const auto& b = top[1]["children"];
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0]["name"], "sub") << "subfolders before leaves";
  EXPECT_EQ(b[1]["name"], "a-leaf");
  EXPECT_EQ(b[2]["name"], "z-leaf");
  EXPECT_EQ(b[0]["children"][0]["name"], "deep");
  EXPECT_FALSE(b[0]["children"][0].contains("path")) << "no paths asked for";
}

// The leaf arrives with a path of its own, which must give way to the one joined from its
// ancestors' names with slashes.
TEST(NestTree, PathsJoinNamesAndReplaceStoredOnes) {
  TreeEntry leaf = entry(10, 2, "leaf");
  leaf.object["path"] = "stale";
  auto top = nest_tree({entry(1, std::nullopt, "top"), entry(2, 1, "mid")}, {leaf}, true, by_name);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]["path"], "top");
  EXPECT_EQ(top[0]["children"][0]["path"], "top/mid");
  EXPECT_EQ(top[0]["children"][0]["children"][0]["path"], "top/mid/leaf");
}

TEST(NestTree, CyclesAreListedOnceAtTheTop) {
  // y and x name each other as parent.
  auto cyc = nest_tree({entry(1, 2, "y"), entry(2, 1, "x")}, {entry(9, 1, "leaf")}, false, by_name);
  // Neither folder has a missing or absent parent, so no ordinary top entry leads to them. The
  // walk starts at "x", puts "y" below it and must not enter "x" again from there.
  ASSERT_EQ(cyc.size(), 1u);
  EXPECT_EQ(cyc[0]["name"], "x") << "the first in sorted order starts the listing";
  ASSERT_EQ(cyc[0]["children"].size(), 1u);
  EXPECT_EQ(cyc[0]["children"][0]["name"], "y");
  EXPECT_EQ(cyc[0]["children"][0]["children"][0]["name"], "leaf");
  std::vector<TreeJson> flat;
  flatten_tree(cyc, flat);
  EXPECT_EQ(names_of(flat), (std::vector<std::string>{"x", "y", "leaf"})) << "each folder once";

  // w hangs below x and sorts first: it is listed alone, and x then skips it.
  auto below = nest_tree({entry(1, 2, "y"), entry(2, 1, "x"), entry(3, 2, "w")}, {}, true, by_name);
  // The sorted order is w, x, y, and none of them is a natural top. Taking w first lists it
  // without its parent, so its path is just "w"; x then holds y alone, because w has already been
  // listed.
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0]["path"], "w");
  EXPECT_EQ(below[0]["children"], TreeJson::array());
  EXPECT_EQ(below[1]["name"], "x");
  ASSERT_EQ(below[1]["children"].size(), 1u);
  EXPECT_EQ(below[1]["children"][0]["path"], "x/y");
}

// The comparison calls all entries equal, so ids 7 and 8 must keep the order they were given in.
// Entry 5 carries a plain string, which has no place for children or a path, so its child 6
// disappears from the result.
TEST(NestTree, StableForEqualEntriesAndKeepsNonObjects) {
  TreeEntry plain{5, std::nullopt, "n", TreeJson("just text")};
  auto top = nest_tree({plain, entry(6, 5, "child")}, {entry(7, std::nullopt, "same"),
                                                       entry(8, std::nullopt, "same")},
                       true, [](const TreeEntry&, const TreeEntry&) { return false; });
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0], TreeJson("just text")) << "children dropped, no path attached";
  EXPECT_EQ(top[1]["id"], 7);
  EXPECT_EQ(top[2]["id"], 8);
}

TEST(FlattenTree, PreOrderWithoutChildren) {
  auto top = nest_tree({entry(1, std::nullopt, "a"), entry(2, 1, "b"), entry(3, std::nullopt, "c")},
                       {entry(10, 2, "leaf"), entry(11, 1, "leaf2")}, false, by_name);
  // The list starts with an item to show that flattening appends. That item has no name and so
  // reads as "?" below.
  std::vector<TreeJson> flat = {TreeJson{{"keep", 1}}};
  flatten_tree(top, flat);
  // Each folder comes right before its own contents: "leaf" belongs to "b" and therefore precedes
  // "leaf2", which sits directly in "a".
  EXPECT_EQ(names_of(flat), (std::vector<std::string>{"?", "a", "b", "leaf", "leaf2", "c"}));
  for (const auto& v : flat) EXPECT_FALSE(v.contains("children"));
  // Malformed input still yields one object per value: a number becomes an empty object, and
  // children that are not an array are dropped while the other members stay.
  std::vector<TreeJson> odd;
  flatten_tree({TreeJson(3), TreeJson{{"children", "not an array"}, {"name", "x"}}}, odd);
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0], TreeJson::object());
  EXPECT_EQ(odd[1], (TreeJson{{"name", "x"}}));
}

}  // namespace
}  // namespace orvane::search_index

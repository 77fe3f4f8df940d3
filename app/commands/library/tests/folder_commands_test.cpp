// Organizing folders through the dispatcher.
#include "library_harness.h"

#include <map>

#include "domain_library/organizing_folders.h"

namespace orvane::commands::library::testing {
namespace {

// Sends create, rename, colour, move, sort and delete requests for organizing folders through the
// dispatcher, then reads the outcome back from the folder tree and the library list. The small
// helpers build the requests, and tree() indexes the listing by name, so a test that looks a
// folder up there needs names that differ. Positions count from 0 within each parent, and
// libraries filed in a folder are numbered apart from its subfolders. A move or delete can rename
// a folder, and its reply then carries the new name.
class OrganizingFolders : public LibraryCommandsTest {
 protected:
  // A null parent puts the folder at the top level. A refused creation is recorded as a failure
  // and gives 0, and the test runs on.
  std::uint32_t folder(const std::string& name, json::Json parent = nullptr) {
    Outcome r = call("create_organizing_folder", {{"name", name}, {"parentFolderId", parent}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value.get<std::uint32_t>() : 0;
  }
  // name -> (parent, position) of every folder.
  std::map<std::string, std::pair<json::Json, int>> tree() {
    // A later folder of the same name overwrites the earlier one here, so duplicates show as a
    // single entry.
    std::map<std::string, std::pair<json::Json, int>> out;
    for (const auto& f : call("get_organizing_tree", json::Json::object()).value)
      out[f["name"]] = {f["parentFolderId"], f["sortOrder"].get<int>()};
    return out;
  }
  Outcome move(const char* kind, std::uint32_t id, json::Json parent, std::uint32_t index) {
    return call("move_tree_node", {{"kind", kind}, {"id", id}, {"newParentFolderId", parent}, {"newIndex", index}});
  }
};

// A folder moved in beside folders of its name (case ignored) is renamed:
// the suffix counts up from the name without its own " (n)".
TEST_F(OrganizingFolders, AClashOnAMoveCountsTheSuffixUpFromTheBaseName) {
  struct Case {
    const char* name;
    std::vector<const char*> taken;
    json::Json want;  // null: kept as it is
  };
  const Case cases[] = {
      {"Foley", {"Ambience"}, nullptr},
      {"Foley", {"foley"}, "Foley (1)"},
      {"Foley", {"foley", "Foley (1)"}, "Foley (2)"},
      {"Foley (1)", {"foley (1)"}, "Foley (2)"},
      {"Ünï", {"ünï"}, "Ünï (1)"},  // one Unicode case fold for every tree
  };
  // The cases share one catalogue, so several top-level folders named "into" pile up; the returned
  // ids keep them apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t into = folder("into");
    for (const char* name : c.taken) folder(name, into);
    std::uint32_t moving = folder(c.name);
    Outcome moved = move("folder", moving, into, 0);
    ASSERT_TRUE(moved.ok) << moved.value.dump();
    // With "foley" and "Foley (1)" taken, the count passes 1 and gives "Foley (2)". "Foley (1)"
    // beside "foley (1)" also becomes "Foley (2)", not "Foley (1) (1)", because its own suffix is
    // dropped before counting.
    EXPECT_EQ(moved.value, c.want);
  }
}

TEST_F(OrganizingFolders, CreateRenameColour) {
  std::uint32_t top = folder("Top");
  folder("a", top);
  folder("b", top);
  std::uint32_t third = folder("a", top);  // duplicates allowed
  // Four folders exist, but the two named "a" share one map entry, leaving Top, a and b.
  EXPECT_EQ(tree().size(), 3u);
  auto listed = call("get_organizing_tree", json::Json::object()).value;
  std::vector<std::string> keys;
  // The keys are gathered in the order they are sent and compared as a list, so the order of the
  // fields is checked as well as their names.
  for (const auto& item : listed[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "parentFolderId", "color", "sortOrder"}));
  EXPECT_FALSE(call("create_organizing_folder", {{"name", "x"}, {"parentFolderId", 999}}).ok);  // no such parent
  ASSERT_TRUE(call("rename_organizing_folder", {{"id", third}, {"name", "c"}}).ok);
  // The renamed folder was created third under Top, after positions 0 and 1, and a rename leaves
  // it there.
  EXPECT_EQ(tree()["c"].second, 2);
  // The keyword is matched by letter case, so the capital T is enough for a refusal. The hex
  // digits below may mix cases and come back as they were given.
  EXPECT_EQ(call("set_organizing_folder_color", {{"id", top}, {"color", "Transparent"}}).value,
            "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): Transparent");
  ASSERT_TRUE(call("set_organizing_folder_color", {{"id", top}, {"color", "#a1B2c3"}}).ok);
  EXPECT_EQ(call("get_organizing_tree", json::Json::object()).value[0]["color"], "#a1B2c3");
}

TEST_F(OrganizingFolders, MovesRefuseCyclesAndRenameOnClash) {
  std::uint32_t a = folder("A");
  std::uint32_t b = folder("B", a);
  std::uint32_t other = folder("Other");
  folder("foley", other);
  std::uint32_t foley = folder("Foley", a);
  // The kind is matched by letter case too, and an unknown one is refused even though the id
  // exists.
  EXPECT_EQ(move("Folder", a, nullptr, 0).value, "unknown node kind: Folder");
  EXPECT_EQ(move("folder", a, a, 0).value, "circular move: cannot move a folder into itself");
  EXPECT_EQ(move("folder", a, b, 0).value, "circular move: cannot move a folder into its own descendant");
  EXPECT_FALSE(move("folder", 4242, nullptr, 0).ok);

  // "Other" already holds "foley", so the incoming "Foley" is renamed. Put in at index 0, it
  // pushes "foley" from 0 to 1.
  Outcome moved = move("folder", foley, other, 0);
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_EQ(moved.value, "Foley (1)");
  auto t = tree();
  EXPECT_EQ(t["Foley (1)"], std::make_pair(json::Json(other), 0));
  EXPECT_EQ(t["foley"].second, 1);
  EXPECT_EQ(t["B"].second, 0);  // the old parent renumbered

  // An index past the end means the last place: of the two top-level folders, A goes from 0 to 1
  // and Other closes up to 0. The null reply says that the name was kept.
  Outcome last = move("folder", a, nullptr, 99);
  EXPECT_EQ(last.value, nullptr);
  EXPECT_EQ(tree()["A"].second, 1);
  EXPECT_EQ(tree()["Other"].second, 0);

  std::uint32_t lib = register_folder(make_tree("lib", 0));
  // For this kind the id is a library's, while the new parent is still an organizing folder.
  ASSERT_TRUE(move("library", lib, a, 0).ok);
  auto libs = call("list_libraries", json::Json::object()).value;
  EXPECT_EQ(libs[0]["parentFolderId"], a);
}

TEST_F(OrganizingFolders, SortNumbersEachKindByNaturalName) {
  std::uint32_t parent = folder("P");
  std::map<std::string, std::uint32_t> ids;
  for (const char* n : {"b", "A", "a10", "a9", "Kick", "kick"}) ids[n] = folder(n, parent);
  std::uint32_t lib = register_folder(make_tree("zz", 0), "Zed");
  ASSERT_TRUE(move("library", lib, parent, 0).ok);
  ASSERT_TRUE(call("sort_organizing_folder_children", {{"folderId", parent}}).ok);
  auto t = tree();
  // One slot for each subfolder, indexed by its position. Six are enough because the library in
  // the same parent takes none of these numbers.
  std::vector<std::string> order(6);
  for (const char* n : {"b", "A", "a10", "a9", "Kick", "kick"}) order[t[n].second] = n;
  // Digits compare as numbers, so a9 comes before a10, and letter case does not split the list:
  // plain byte order would put Kick ahead of a9.
  EXPECT_EQ(order, (std::vector<std::string>{"A", "a9", "a10", "b", "Kick", "kick"}));
  EXPECT_EQ(call("list_libraries", json::Json::object()).value[0]["sortOrder"], 0);  // its own numbering
}

TEST_F(OrganizingFolders, DeleteLiftsTheSubtree) {
  std::uint32_t parent = folder("Parent");
  folder("x", parent);
  std::uint32_t doomed = folder("Doomed", parent);
  std::uint32_t big_x = folder("X", doomed);
  folder("Y", doomed);
  folder("Doomed", doomed);  // the deleted folder's own name is free again
  std::uint32_t lib = register_folder(make_tree("lib", 0));
  ASSERT_TRUE(move("library", lib, doomed, 0).ok);

  // The reply lists just the children that had to be renamed. X clashes with the "x" already in
  // Parent, while Y and the inner Doomed keep their names and are left out.
  Outcome deleted = call("delete_organizing_folder", {{"id", doomed}});
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(deleted.value, json::Json::parse(R"([{"id":)" + std::to_string(big_x) + R"j(,"name":"X (1)"}])j"));
  auto t = tree();
  EXPECT_EQ(t.count("Doomed"), 1u);
  // The Doomed found here is the inner one, lifted from the deleted folder of the same name into
  // Parent.
  EXPECT_EQ(t["Doomed"].first, parent);
  EXPECT_EQ(t["x"].second, 0);
  EXPECT_EQ(t["X (1)"].second, 1);
  EXPECT_EQ(t["Y"].second, 2);
  // Libraries filed in the deleted folder are lifted to its parent along with the subfolders.
  EXPECT_EQ(call("list_libraries", json::Json::object()).value[0]["parentFolderId"], parent);
  // Counted after the successful delete, so the repeated one must fail without telling the windows
  // anything.
  const auto changed = host->count("data-changed");
  EXPECT_FALSE(call("delete_organizing_folder", {{"id", doomed}}).ok);
  EXPECT_EQ(host->count("data-changed"), changed);
}

}  // namespace
}  // namespace orvane::commands::library::testing

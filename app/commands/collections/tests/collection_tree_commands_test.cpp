// The collection tree commands through the dispatcher: each command's main
// path and its refusals, and the "collections" announcement of every change.
#include "collection_harness.h"
#include "test_support/name_spellings.h"

namespace orvane::commands::collections::testing {
namespace {

// Runs the tree commands by name through the dispatcher and checks replies, stored rows and
// announcements. The fixture's helpers create nodes and return their ids, and places() reads the
// tree back so that a test can compare parents and sort orders. Lists that the tests do not create
// by command, such as pins and system lists, are inserted with SQL through core(). Refusals are
// compared by their full text, so rewording a message in the commands means changing it here too.
class CollectionTree : public CollectionCommandsTest {
 protected:
  // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value;
  // after a failure the test goes on with id 0. A null parent means the top level.
  std::uint32_t make(const char* command, const std::string& name, Json parent = nullptr) {
    auto r = call(command, {{"name", name}, {"parentFolderId", parent}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value.get<std::uint32_t>() : 0;
  }
  std::uint32_t folder(const std::string& name, Json parent = nullptr) { return make("create_collection_folder", name, parent); }
  std::uint32_t collection(const std::string& name, Json parent = nullptr) { return make("create_collection", name, parent); }
  Json tree() { return call("get_collection_tree", Json::object()).value; }
  // name -> (parent, sort order) of every folder and collection.
  std::map<std::string, std::pair<Json, std::uint32_t>> places() {
    // Keyed by name alone, so of two nodes with one name the later wins, and a collection replaces
    // a folder. Tests should look up only names that are unique in their tree.
    std::map<std::string, std::pair<Json, std::uint32_t>> out;
    auto t = tree();
    for (const auto& f : t["folders"]) out[f["name"]] = {f["parentFolderId"], f["sortOrder"]};
    for (const auto& c : t["collections"]) out[c["name"]] = {c["parentFolderId"], c["sortOrder"]};
    return out;
  }
  // Counts the announcements since the test began, set-up included, which is why most checks
  // compare a before and an after.
  std::size_t announcements() { return host->payloads("data-changed").size(); }
};

TEST_F(CollectionTree, CreatingAppendsAndRefusesACollectionNameAnywhereInTheTree) {
  const auto a = folder("A");
  collection("Drums", a);
  collection("Keys", a);
  core("INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES ('pin1', 'pin', 'P', 0, 0)");
  // Sort orders start at 0 under each parent, so the second collection in A has 1.
  EXPECT_EQ(places()["Keys"], (std::pair<Json, std::uint32_t>{a, 1}));
  folder("A");  // folders are not compared at creation
  // Other case, other folder, non-ASCII letters folded as well.
  for (const char* taken : {"drums", "DRUMS"}) {
    auto r = call("create_collection", {{"name", taken}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string("同名のコレクションが既にあります: ") + taken);
  }
  collection("Ärger");
  EXPECT_FALSE(call("create_collection", {{"name", "ärger"}}).ok);
  EXPECT_FALSE(call("create_collection", {{"name", "x"}, {"parentFolderId", 999}}).ok);
  // Three creations at the start, the second folder A and "Ärger" make five. The refused calls and
  // the pin inserted by SQL add none.
  EXPECT_EQ(announcements(), 5u);
  auto t = tree();
  for (const auto& c : t["collections"]) EXPECT_NE(c["name"], "P");  // pins are never in the tree
}

// One name rule for every face: a name that differs from a taken one only in
// the case of any letter, or in how an accent is written, is that name.
TEST_F(CollectionTree, NamesOneUnderTheRuleAreTakenForCollectionsSmartCollectionsAndFolders) {
  const auto parent = folder("P");
  const auto loops = folder("Loops", parent);
  const auto x = collection("X");
  // A valid rule is needed, because create_smart_collection checks the rule before it tries the
  // name; a bad one would be refused for the wrong reason.
  const std::string rule = R"({"version":2,"query":"rain"})";
  for (const auto& p : orvane::testing::kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    // These nodes stay for later rounds, so no two entries of the spelling table may have `taken`
    // names that are equal under the rule, or this creation would fail.
    collection(p.taken);
    folder(p.taken, parent);
    struct Case {
      const char* command;
      Json args;
      std::string error;
    };
    // X and Loops can be reused in each round because their renames are expected to be refused.
    // The folder case needs the sibling made under the same parent; the collection cases do not
    // depend on place.
    const Case cases[] = {
        {"create_collection", {{"name", p.other}}, "同名のコレクションが既にあります: "},
        {"create_smart_collection", {{"name", p.other}, {"queryJson", rule}}, "同名のコレクションが既にあります: "},
        {"rename_collection_node", {{"kind", "collection"}, {"id", x}, {"name", p.other}}, "同名のコレクションが既にあります: "},
        {"rename_collection_node", {{"kind", "folder"}, {"id", loops}, {"name", p.other}}, "同名のフォルダが既にあります: "},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      auto r = call(c.command, c.args);
      ASSERT_FALSE(r.ok);
      // The message repeats the spelling that was sent, not the one already stored.
      EXPECT_EQ(r.value, c.error + p.other);
    }
  }
}

TEST_F(CollectionTree, CreatingWithItemsKeepsOrderSkipsRepeatsAndHoldsTheLimit) {
  add_library(1);
  add_file(1, 1, "a.wav");
  add_file(1, 2, "b.wav");
  add_file(1, 3, "c.wav");
  // Keys may be [library, file] pairs or objects, mixed in one call. The third key repeats the
  // first and is dropped, leaving files 1, 2 and 3 in that order.
  auto r = call("create_collection_with_items", {{"name", "Set"}, {"keys", {{1, 1}, {1, 2}, {1, 1}, {{"libraryId", 1}, {"fileId", 3}}}}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  auto listed = call("collection_list", {{"listId", r.value}});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_EQ(listed.value["files"].size(), 3u);
  EXPECT_EQ(listed.value["files"][2]["fileName"], "c.wav");
  EXPECT_EQ(core_int("SELECT position FROM list_items WHERE file_id = 3"), 4096);

  Json limit = Json::array();
  // Only files 1 to 3 were added, so the accepted call below also shows that creation does not
  // demand that each key names a known file.
  for (int i = 1; i <= 20001; ++i) limit.push_back({1, i});
  auto over = call("create_collection_with_items", {{"name", "Big"}, {"keys", limit}});
  ASSERT_FALSE(over.ok);
  EXPECT_EQ(over.value, "コレクションに入れられるのは 20,000 件までです (指定 20,001 件)");
  // Removing the last key leaves exactly 20,000, the largest accepted number. The name "Big" is
  // still free because the refused call created nothing.
  limit.erase(limit.size() - 1);
  EXPECT_TRUE(call("create_collection_with_items", {{"name", "Big"}, {"keys", limit}}).ok);
  // One key with library 0 refuses the whole call, although the other key is fine; the count below
  // confirms that no list was left behind.
  auto scratch = call("create_collection_with_items", {{"name", "S"}, {"keys", {{1, 1}, {0, 2}}}});
  ASSERT_FALSE(scratch.ok);
  EXPECT_EQ(scratch.value, "スクラッチはこの操作の対象外です");
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM lists WHERE name = 'S'"), 0);
}

TEST_F(CollectionTree, MovingRenumbersBothSequencesAndRenamesAClashingFolder) {
  const auto dest = folder("Dest");
  folder("loops", dest);
  const auto loops = folder("Loops");
  const auto a = collection("A");
  collection("B");
  collection("C");
  auto moved = call("move_collection_node", {{"kind", "folder"}, {"id", loops}, {"newParentFolderId", dest}, {"newIndex", 0}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  // The name clashes with "loops" in Dest despite the different case, so the folder is renamed and
  // the reply is its new name. A move that needs no rename replies null, as the next one does.
  EXPECT_EQ(moved.value, "Loops (1)");
  auto into = call("move_collection_node", {{"kind", "collection"}, {"id", a}, {"newParentFolderId", dest}, {"newIndex", 99}});
  ASSERT_TRUE(into.ok);
  EXPECT_TRUE(into.value.is_null());
  auto p = places();
  EXPECT_EQ(p["B"].second, 0u);  // the gap A left is closed
  // Index 99 is lowered to the end of the sequence. That is 0 although Dest already holds two
  // folders, because folders and collections are numbered separately.
  EXPECT_EQ(p["A"], (std::pair<Json, std::uint32_t>{dest, 0}));
  struct Case { const char* name; Json args; std::string error; };
  // The "below itself" case relies on the move above, which put Loops inside Dest.
  const Case refusals[] = {
      {"smart is no kind", {{"kind", "smart"}, {"id", a}, {"newIndex", 0}}, "unknown collection node kind: smart"},
      {"into itself", {{"kind", "folder"}, {"id", dest}, {"newParentFolderId", dest}, {"newIndex", 0}},
       "circular move: cannot move a folder into itself"},
      {"below itself", {{"kind", "folder"}, {"id", dest}, {"newParentFolderId", loops}, {"newIndex", 0}},
       "circular move: cannot move a folder into its own descendant"},
      {"missing", {{"kind", "collection"}, {"id", 999}, {"newIndex", 0}},
       "no collection has the id 999: it no longer exists, or never did"},
  };
  const auto before = announcements();
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = call("move_collection_node", c.args);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  EXPECT_EQ(announcements(), before);
}

TEST_F(CollectionTree, SortingUsesNaturalNameOrder) {
  // Created out of order on purpose. Comparing plain characters would put "Take 10" before "take
  // 2"; natural order compares 2 and 10 as numbers and ignores case.
  for (const char* n : {"Take 10", "take 2", "Take 1"}) collection(n);
  ASSERT_TRUE(call("sort_collection_children", Json::object()).ok);
  auto p = places();
  EXPECT_EQ(p["Take 1"].second, 0u);
  EXPECT_EQ(p["take 2"].second, 1u);
  EXPECT_EQ(p["Take 10"].second, 2u);
}

TEST_F(CollectionTree, DeletingAFolderLiftsItsChildrenRenamedWhereTheyClash) {
  const auto parent = folder("P");
  folder("sub", parent);
  for (const char* n : {"p1", "p2", "p3"}) collection(n, parent);
  const auto f = folder("F", parent);
  folder("Sub", f);
  collection("f1", f);
  collection("f2", f);
  auto r = call("delete_collection_folder", {{"id", f}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The reply lists the new names of lifted folders that had to be renamed: "Sub" clashes with
  // "sub" in P.
  EXPECT_EQ(r.value, (Json{"Sub (1)"}));
  auto p = places();
  // P held sub at 0 and F at 1, so the lifted folder takes F's place.
  EXPECT_EQ(p["Sub (1)"], (std::pair<Json, std::uint32_t>{parent, 1}));
  // Lifted collections follow the parent's own: p1 to p3 keep 0 to 2, f1 gets 3 and f2 gets 4.
  EXPECT_EQ(p["f2"], (std::pair<Json, std::uint32_t>{parent, 4}));
  EXPECT_FALSE(call("delete_collection_folder", {{"id", f}}).ok);
}

TEST_F(CollectionTree, DeletingATreeSparesLockedCollectionsUnlessAllowed) {
  const auto a = folder("A");
  const auto b = folder("B", a);
  const auto c = folder("C", b);
  const auto locked = collection("Locked", c);
  collection("Open", c);
  ASSERT_TRUE(call("set_collection_locked", {{"listId", locked}, {"locked", true}}).ok);
  auto r = call("delete_collection_folder_recursive", {{"id", a}, {"allowLocked", false}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // A, B and C are the three folders and Open the one deleted collection. Locked is preserved and,
  // with its folders gone, ends up at the top level.
  EXPECT_EQ(r.value, (Json{{"folders", 3}, {"collections", 1}, {"preserved", 1}}));
  EXPECT_TRUE(places()["Locked"].first.is_null());
  // Folder A went with the first call, so a second one is refused whatever allowLocked says.
  auto missing = call("delete_collection_folder_recursive", {{"id", a}, {"allowLocked", true}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "no collection folder has the id " + std::to_string(a) + ": it no longer exists, or never did");
  // delete_collection ignores the lock.
  ASSERT_TRUE(call("delete_collection", {{"id", locked}}).ok);
  EXPECT_EQ(tree()["collections"].size(), 0u);
}

TEST_F(CollectionTree, ClearingKeepsPinsAndSystemLists) {
  const auto a = folder("A");
  folder("B", a);
  collection("X", a);
  core("INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES ('pin1', 'pin', 'P', 0, 0)");
  // Counted before clearing instead of assumed, so the check holds however many system lists a new
  // database has.
  const auto system_lists = core_int("SELECT COUNT(*) FROM lists WHERE kind = 'system'");
  ASSERT_TRUE(call("clear_collections", Json::object()).ok);
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM list_folders"), 0);
  // The 1 is the pin; X is gone along with the folders.
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM lists"), 1 + system_lists);
}

TEST_F(CollectionTree, RenamingColouringAndLockingFollowOneRule) {
  const auto parent = folder("P");
  const auto loops = folder("Loops", parent);
  folder("Drums", parent);
  folder("Drums");  // another parent
  folder("\xC3\xA9t\xC3\xA9", parent);  // été
  const auto x = collection("X");
  collection("Smartish", parent);
  core("INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES ('check', 'system', 'check', 0, 0)");
  struct Case { const char* name; const char* command; Json args; std::string error; };
  // An empty `error` means the call must succeed. The cases share one database and run in order,
  // so a rename that succeeds is still in force for those after it.
  const Case cases[] = {
      {"own name, other case", "rename_collection_node", {{"kind", "collection"}, {"id", x}, {"name", "x"}}, ""},
      {"a collection elsewhere", "rename_collection_node", {{"kind", "collection"}, {"id", x}, {"name", "SMARTISH"}},
       "同名のコレクションが既にあります: SMARTISH"},
      {"a sibling folder", "rename_collection_node", {{"kind", "folder"}, {"id", loops}, {"name", "drums"}},
       "同名のフォルダが既にあります: drums"},
      {"a sibling folder in another Unicode case", "rename_collection_node",
       {{"kind", "folder"}, {"id", loops}, {"name", "\xC3\x89T\xC3\x89"}},
       "同名のフォルダが既にあります: \xC3\x89T\xC3\x89"},
      {"a folder's name under another parent", "rename_collection_node",
       {{"kind", "folder"}, {"id", loops}, {"name", "Smartish"}}, ""},
      {"a missing folder", "rename_collection_node", {{"kind", "folder"}, {"id", 999}, {"name", "x"}},
       "no collection folder has the id 999: it no longer exists, or never did"},
      {"bad kind", "rename_collection_node", {{"kind", "pin"}, {"id", x}, {"name", "y"}}, "unknown collection node kind: pin"},
      {"colour kept as sent", "set_collection_node_color", {{"kind", "folder"}, {"id", loops}, {"color", "#12abEF"}}, ""},
      {"bad colour before bad kind", "set_collection_node_color", {{"kind", "x"}, {"id", loops}, {"color", "red"}},
       "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): red"},
      {"inherit", "set_collection_node_color", {{"kind", "collection"}, {"id", x}, {"color", nullptr}}, ""},
      {"lock a system list", "set_collection_locked", {{"listId", core_int("SELECT id FROM lists WHERE uuid = 'check'")}, {"locked", true}},
       "ロック対象のコレクションが見つかりません (id=" + std::to_string(core_int("SELECT id FROM lists WHERE uuid = 'check'")) + "、または system)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, since earlier successes have already added to the total.
    const auto before = announcements();
    auto r = call(c.command, c.args);
    ASSERT_EQ(r.ok, c.error.empty()) << r.value.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(r.value, c.error);
      EXPECT_EQ(announcements(), before);
    } else {
      // Exactly one announcement per successful change, so neither a silent change nor a doubled
      // event passes.
      EXPECT_EQ(announcements(), before + 1);
    }
  }
  const auto after = tree();  // a range-for over a member of a temporary reads freed memory
  for (const auto& f : after["folders"]) {
    if (f["name"] == "Loops") {
      EXPECT_EQ(f["color"], "#12abEF");
    }
  }
  // The lookup is exact, so it shows that the first case really stored the new case of X's own
  // name.
  EXPECT_EQ(places().count("x"), 1u);
}

}  // namespace
}  // namespace orvane::commands::collections::testing

// Renaming, moving, creating and sorting the assistant's collection nodes on
// a real catalogue: names made unique as the app does, refusals that leave
// everything as it was, and calls that change nothing keeping the previous
// undo step.
#include "collection_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

using CollectionNodeToolsTest = CollectionToolsTest;

// Every case starts from an emptied folder table. The requested name is trimmed and compared with
// its siblings without regard to letter case. On a clash it gets a number, and a name that already
// ends in one has it counted up: "SFX (1)" beside "SFX (1)" becomes "SFX (2)", not "SFX (1) (1)".
TEST_F(CollectionNodeToolsTest, AFolderNameThatClashesAmongItsSiblingsIsNumbered) {
  struct Case {
    std::vector<std::string> existing;  // root folders of the user's
    std::string requested;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "  SFX ", "SFX"},
      {{"sfx"}, "SFX", "SFX (1)"},
      {{"SFX", "SFX (1)"}, "SFX", "SFX (2)"},
      {{"SFX (1)"}, "SFX (1)", "SFX (2)"},
      {{"SFX", "SFX (1)"}, "SFX (1)", "SFX (2)"},
  };
  for (const auto& c : cases) {
    // Folders left over from the case before would count as siblings and shift the expected
    // number.
    core("DELETE FROM list_folders");
    for (const auto& name : c.existing) user_folder(name);
    Answer a = call("orvane_collection_create_folder", Json{{"name", c.requested}});
    ASSERT_TRUE(a.ok) << c.requested << ": " << a.message;
    EXPECT_EQ(a.reply["name"], c.expected) << c.requested;
    // Looking in the dumped text shows that the key is present with a null value for a root
    // folder, not just left out.
    EXPECT_EQ(a.reply.dump().find("\"parent_folder_id\":null") != std::string::npos, true);
    // The row is read by the id in the reply, so the stored name and the returned id are checked
    // together.
    EXPECT_EQ(text("SELECT name FROM list_folders WHERE id = " + std::to_string(a.reply["folder_id"].get<int>())),
              c.expected);
  }
}

// The refused call stands between the creation and the undo on purpose of the last check: a single
// undo must still reach Inner, which it could not if the refusal had recorded a step.
TEST_F(CollectionNodeToolsTest, AFolderIsCreatedInsideOurOwnFolderOnlyAndOneUndoTakesItBack) {
  std::uint32_t outer = own_folder("Outer");
  // A collection named like the new folder does not make it numbered, nor
  // does a folder of that name under another parent.
  user_collection("Inner");
  user_folder("Inner");
  Answer inner = call("orvane_collection_create_folder", Json{{"name", "Inner"}, {"parent_folder_id", outer}});
  ASSERT_TRUE(inner.ok) << inner.message;
  EXPECT_EQ(inner.reply["name"], "Inner");
  EXPECT_EQ(inner.reply["parent_folder_id"], outer);
  EXPECT_EQ(order_of("list_folders", "= " + std::to_string(outer)), "Inner");

  // The user's folder cannot be the parent; nothing is created.
  std::int64_t users = count("SELECT id FROM list_folders WHERE uuid = 'uf-Inner'");
  // The user's folder was looked up by uuid because two folders are named Inner by now.
  Answer refused = call("orvane_collection_create_folder",
                        Json{{"name", "X"}, {"parent_folder_id", static_cast<std::uint32_t>(users)}});
  EXPECT_EQ(refused.code, mcp::kInvalidParams);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message free. The other message checks here work the same way.
  EXPECT_EQ(refused.message.rfind("parent folder was not created by MCP in this app session", 0), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE name = 'X'"), 0);

  // Inner was the only folder with a parent, so a count of zero means that the undo removed it.
  // Outer lies at the root and is not counted.
  ASSERT_TRUE(undo().ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE parent_folder_id IS NOT NULL"), 0);
}

// The steps build on each other: Drums becomes Kit, Perc is refused the name, Kit is renamed to
// itself, and one undo must then lead back to Drums.
TEST_F(CollectionNodeToolsTest, RenameTrimsRefusesTakenNamesAndTreatsTheSameNameAsNothingToDo) {
  std::uint32_t drums = own_collection("Drums");
  std::uint32_t other = own_collection("Perc", 2);
  Answer a = call("orvane_collection_rename", Json{{"id", drums}, {"new_name", "  Kit  "}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply.dump(), "{\"ok\":true}");
  EXPECT_EQ(text("SELECT name FROM lists WHERE id = " + std::to_string(drums)), "Kit");

  // Collection names are unique over the whole tree, letter case aside.
  Answer clash = call("orvane_collection_rename", Json{{"id", other}, {"new_name", "kit"}});
  EXPECT_EQ(clash.code, mcp::kInvalidParams);
  EXPECT_EQ(clash.message, "rename failed (an item with this name may already exist)");
  // The refused name comes back in the error's data as it was sent, in its own letter case.
  EXPECT_EQ(clash.data, (Json{{"input", "kit"}}));

  // The same name: success, and the rename before it is still the undo step.
  Answer same = call("orvane_collection_rename", Json{{"id", drums}, {"new_name", "Kit"}});
  ASSERT_TRUE(same.ok) << same.message;
  // Had the rename to the same name recorded a step, this undo would take back that one and the
  // name would still be Kit.
  ASSERT_TRUE(undo().ok);
  EXPECT_EQ(text("SELECT name FROM lists WHERE id = " + std::to_string(drums)), "Drums");

  struct Refusal {
    Json args;
    std::string message_start;
  };
  const std::uint32_t users = static_cast<std::uint32_t>(user_collection("Mine"));
  // The blank name is refused because nothing remains after trimming, and 257 characters is one
  // over the limit. The last case shows that a wrong kind is refused even when the id and the name
  // are good.
  const Refusal refusals[] = {
      {Json{{"id", drums}, {"new_name", "   "}}, "new_name must not be empty"},
      {Json{{"id", drums}, {"new_name", std::string(257, 'a')}}, "name is too long (max 256 characters)"},
      {Json{{"id", users}, {"new_name", "Theirs"}}, "this id was not created by MCP in this app session"},
      {Json{{"id", drums}, {"new_name", "X"}, {"kind", "tag"}}, "invalid kind (use \"collection\" or \"folder\")"},
  };
  for (const auto& r : refusals) {
    Answer refused = call("orvane_collection_rename", r.args);
    EXPECT_EQ(refused.code, mcp::kInvalidParams) << r.args.dump();
    EXPECT_EQ(refused.message.rfind(r.message_start, 0), 0u) << r.args.dump() << " → " << refused.message;
  }
  // The user's collection was the target of one refused rename, so its stored name must be
  // untouched.
  EXPECT_EQ(text("SELECT name FROM lists WHERE id = " + std::to_string(users)), "Mine");
  // 256 characters outside ASCII are within the limit.
  std::string long_name;
  // Each of these letters takes two bytes in UTF-8, so the name has 256 characters but 512 bytes.
  // A limit measured in bytes would refuse it.
  for (int i = 0; i < 256; ++i) long_name += "é";
  EXPECT_TRUE(call("orvane_collection_rename", Json{{"id", drums}, {"new_name", long_name}}).ok);
}

// The folder is deleted by plain SQL, past the tools, so they learn of it only when a call looks
// for the row. That first call gives one message and later calls another.
TEST_F(CollectionNodeToolsTest, ANodeDeletedInTheAppIsForgottenOnceMet) {
  std::uint32_t folder = own_folder("Gone");
  core("DELETE FROM list_folders WHERE id = " + std::to_string(folder));
  Answer first = call("orvane_collection_rename", Json{{"id", folder}, {"new_name", "Back"}});
  EXPECT_EQ(first.message,
            "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)");
  // Forgotten, and its id given to no folder made since.
  EXPECT_NE(user_folder("Later"), folder);
  // The arguments are the same as before, yet the answer differs, because the first call dropped
  // the id from the folders known as the assistant's own.
  Answer second = call("orvane_collection_rename", Json{{"id", folder}, {"new_name", "Back"}});
  EXPECT_EQ(second.message.rfind("no collection or folder has the id " + std::to_string(folder) + " now", 0), 0u)
      << second.message;
}

// A folder the assistant made and the user deleted: the next folder the
// assistant makes has another id, and a tool given the old one as the parent
// or the destination refuses it, whether the assistant has met the deletion
// yet or not, in place of reaching the newer folder.
TEST_F(CollectionNodeToolsTest, ADeletedFoldersIdIsNoParentOrDestinationOnceANewFolderIsMade) {
  const std::uint32_t gone = own_folder("FReuseA");
  // No tool takes part in this deletion, so the old id still counts as the assistant's until the
  // first refusal below meets the missing row.
  core("DELETE FROM list_folders WHERE id = " + std::to_string(gone));
  const std::uint32_t next = own_folder("FReuseB");
  // The checks below mean something only if the two ids differ; with a reused id the calls would
  // rightly reach the new folder.
  ASSERT_NE(next, gone);
  const std::uint32_t kicks = own_collection("Kicks", 1);
  const std::string met = "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)";
  const std::string forgotten = "no collection folder has the id " + std::to_string(gone) + " now: it was deleted";
  struct Refusal {
    const char* tool;
    Json args;
    const std::string& message_start;
  };
  // The order of the cases matters. The first two calls are identical: the first meets the
  // deletion and the second finds the id already forgotten. The move comes last, so it gets the
  // forgotten answer too.
  const Refusal refusals[] = {
      {"orvane_collection_create_folder", Json{{"name", "Inside"}, {"parent_folder_id", gone}}, met},
      {"orvane_collection_create_folder", Json{{"name", "Inside"}, {"parent_folder_id", gone}}, forgotten},
      {"orvane_collection_move", Json{{"id", kicks}, {"kind", "collection"}, {"new_parent_folder_id", gone}}, forgotten},
  };
  for (const auto& r : refusals) {
    Answer refused = call(r.tool, r.args);
    EXPECT_EQ(refused.code, mcp::kInvalidParams) << r.args.dump();
    EXPECT_EQ(refused.message.rfind(r.message_start, 0), 0u) << r.args.dump() << " -> " << refused.message;
  }
  // Nothing may have landed in the newer folder in place of the deleted one, and Kicks must still
  // lie at the root.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE parent_folder_id = " + std::to_string(next)), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE parent_folder_id IS NOT NULL"), 0);
}

// Box holds the folder Inner and the collections A and B, while C starts outside it. Later checks
// rely on the order left by the earlier moves, so the steps cannot be rearranged.
TEST_F(CollectionNodeToolsTest, MovePlacesByTypeRefusesCyclesAndUndoPutsTheNodeBack) {
  std::uint32_t box = own_folder("Box");
  std::uint32_t inner = own_folder("Inner", box);
  std::uint32_t a = own_collection("A", 1, "Box");
  std::uint32_t b = own_collection("B", 1, "Box");
  std::uint32_t c = own_collection("C", 1);
  ASSERT_EQ(order_of("lists", "= " + std::to_string(box)), "A,B");

  // Into a folder of folders and collections, position 1 counts only collections.
  // Ids of collections and folders are counted apart: one number can name both.
  ASSERT_EQ(a, box);
  // Without a kind the number could mean collection A or folder Box, and the tool refuses instead
  // of picking one.
  Answer ambiguous = call("orvane_collection_move", Json{{"id", a}, {"new_parent_folder_id", box}});
  EXPECT_EQ(ambiguous.message.rfind("ambiguous id", 0), 0u) << ambiguous.message;
  Answer moved = call("orvane_collection_move",
                      Json{{"id", c}, {"kind", "collection"}, {"new_parent_folder_id", box}, {"position", 1}});
  ASSERT_TRUE(moved.ok) << moved.message;
  EXPECT_EQ(order_of("lists", "= " + std::to_string(box)), "C,A,B");
  EXPECT_EQ(order_of("list_folders", "= " + std::to_string(box)), "Inner");
  // Past the end: last.
  ASSERT_TRUE(call("orvane_collection_move",
                       Json{{"id", a}, {"kind", " Collection "}, {"new_parent_folder_id", box}, {"position", 99}})
                  .ok);
  EXPECT_EQ(order_of("lists", "= " + std::to_string(box)), "C,B,A");
  // Only the last move is taken back: A returns to its place between C and B, while C stays in Box
  // from the move before.
  ASSERT_TRUE(undo().ok);
  EXPECT_EQ(order_of("lists", "= " + std::to_string(box)), "C,A,B");
  (void)b;

  struct Refusal {
    Json args;
    std::string message_start;
  };
  // Box is refused both as its own parent and as a child of Inner, which lies inside it; either
  // would make a loop cut off from the root. Position 0 is an error, although a position past the
  // end was accepted as last.
  const Refusal refusals[] = {
      {Json{{"id", box}, {"new_parent_folder_id", box}, {"kind", "folder"}},
       "cannot move a folder into itself or its own descendant"},
      {Json{{"id", box}, {"new_parent_folder_id", inner}, {"kind", "folder"}},
       "cannot move a folder into itself or its own descendant"},
      {Json{{"id", c}, {"kind", "collection"}, {"position", 0}}, "position is 1-based (the first position is 1)"},
      {Json{{"id", c}, {"kind", "collection"}, {"new_parent_folder_id", static_cast<std::uint32_t>(user_folder("Theirs"))}},
       "destination folder was not created by MCP in this app session"},
  };
  for (const auto& r : refusals) {
    Answer refused = call("orvane_collection_move", r.args);
    EXPECT_EQ(refused.code, mcp::kInvalidParams) << r.args.dump();
    EXPECT_EQ(refused.message.rfind(r.message_start, 0), 0u) << r.args.dump() << " → " << refused.message;
  }
  // The query returns the result of the null test itself, so 1 means that Box is still at the
  // root.
  EXPECT_EQ(count("SELECT parent_folder_id IS NULL FROM list_folders WHERE id = " + std::to_string(box)), 1);
  // The refusals made no undo step: the undone move can still be redone.
  ASSERT_TRUE(call("orvane_redo", "{}").ok);
  EXPECT_EQ(order_of("lists", "= " + std::to_string(box)), "C,B,A");
}

// Drums has no rival at the root and meets one only on arrival, where "drums" differs just in
// letter case. The folder already there keeps its name and the moved one is numbered.
TEST_F(CollectionNodeToolsTest, AFolderMovedBesideAFolderOfItsNameIsNumbered) {
  std::uint32_t box = own_folder("Box");
  own_folder("drums", box);
  std::uint32_t drums = own_folder("Drums");
  ASSERT_TRUE(call("orvane_collection_move", Json{{"id", drums}, {"new_parent_folder_id", box}}).ok);
  EXPECT_EQ(order_of("list_folders", "= " + std::to_string(box)), "drums,Drums (1)");
}

TEST_F(CollectionNodeToolsTest, SortingALevelOrdersFoldersAndCollectionsApartAndOnlyOnce) {
  user_folder("B");
  user_folder("A");
  // The orders set by hand give B, C, A, which is neither the order of names nor that of creation
  // (B, A, C), so a sort has real work to do.
  core("UPDATE list_folders SET sort_order = 1 WHERE name = 'A'");
  user_collection("Take 10", 0);
  user_collection("take 2", 1);
  user_collection("Take 1", 2);
  std::uint32_t before = own_folder("C");  // the undo step the no-op sort must keep
  core("UPDATE list_folders SET sort_order = 0 WHERE name = 'C'");
  ASSERT_EQ(order_of("list_folders"), "B,C,A");
  Answer sorted = call("orvane_collection_sort_children", "{}");
  ASSERT_TRUE(sorted.ok) << sorted.message;
  EXPECT_EQ(order_of("list_folders"), "A,B,C");
  // Digits compare as numbers, so 2 comes before 10, and letter case plays no part. Compared
  // character by character, "Take 10" would come before "take 2".
  EXPECT_EQ(order_of("lists"), "Take 1,take 2,Take 10");

  // An explicit null means the root level, the same as leaving the argument out. The level is
  // already sorted, so this call must succeed without recording a step.
  Answer again = call("orvane_collection_sort_children", Json{{"folder_id", nullptr}});
  ASSERT_TRUE(again.ok) << again.message;
  ASSERT_TRUE(undo().ok);  // the first sort, not nothing
  EXPECT_EQ(order_of("lists"), "Take 10,take 2,Take 1");

  // The root level may be sorted although it holds the user's folders, but the inside of a folder
  // of the user's may not.
  Answer users = call("orvane_collection_sort_children",
                      Json{{"folder_id", static_cast<std::uint32_t>(count("SELECT id FROM list_folders WHERE name = 'A'"))}});
  EXPECT_EQ(users.message.rfind("folder was not created by MCP in this app session", 0), 0u);
  // This is folder C, which holds nothing: sorting an empty level is a success.
  Answer empty = call("orvane_collection_sort_children", Json{{"folder_id", before}});
  EXPECT_TRUE(empty.ok) << empty.message;
}

TEST_F(CollectionNodeToolsTest, TheCatalogCarriesTheRealSchemas) {
  mcp::Catalog catalog = *catalog_with_tool_bodies(app);
  for (const char* name : {"orvane_collection_rename", "orvane_collection_move", "orvane_collection_create_folder",
                           "orvane_collection_sort_children", "orvane_collection_add_items",
                           "orvane_collection_remove_items", "orvane_collection_reorder"}) {
    const auto& tool = catalog.at(name);
    // Only the length is checked, so the wording can change freely as long as it stays above 150
    // bytes.
    EXPECT_GT(tool.description.size(), 150u) << name;
    EXPECT_FALSE(tool.input_schema->at("properties").empty()) << name;
  }
  // Both lists are compared whole, so making another argument required fails here. Reorder cannot
  // require a collection id, since the Scratch tab is addressed by system_collection instead.
  const auto& reorder = *catalog.at("orvane_collection_reorder").input_schema;
  EXPECT_EQ(reorder.at("required"), Json::array({"from_positions"}));
  EXPECT_EQ(catalog.at("orvane_collection_move").input_schema->at("required"), Json::array({"id"}));
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

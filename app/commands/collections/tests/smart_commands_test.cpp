// Smart collections, previews and tree counts on a live index.
#include "collection_harness.h"
#include "domain_search/union_cache.h"

namespace orvane::commands::collections::testing {
namespace {

// Runs smart collection rules against a live index of four sounds and compares the preview, the
// list, the membership answer and the tree counts with one another. "rain" matches 1:1, 1:2 and
// 2:3, and "wind" matches 2:4, so marking library 2 as being deleted takes them to 2 and 0. A rule
// that cannot be read is broken; one that names a missing tag or library has refsBroken; both
// count no sounds. Folder unions are cached for one data epoch, which a change moves on.
class SmartCommands : public CollectionCommandsTest {
 protected:
  SmartCommands() {
    add_library(1);
    add_library(2);
    add_file(1, 1, "rain heavy.wav");
    add_file(1, 2, "rain light.wav");
    add_file(2, 3, "rain far.wav");
    add_file(2, 4, "wind.wav");
    index_catalogue();
    manage_collection_states(*registry);
    registry->manage(std::make_shared<domain::search::UnionCache>());
  }
  // The query is pasted in as it is, so it must need no JSON escaping. The tests also compare this
  // exact text with what is stored.
  static std::string rule(const std::string& query) { return R"({"version":2,"query":")" + query + R"("})"; }
  // The live index rebuilt from the catalogue as it is now, in place.
  void reindex() {
    // Rows changed through SQL do not reach the index by themselves; until this runs, queries
    // still answer from the old tags.
    auto fresh = domain::search::testing::DbIndexFeeder(*db).build();
    ASSERT_TRUE(search_index::replace_with(*index, std::move(*fresh)));
  }
};

TEST_F(SmartCommands, PreviewCountsMatchesLeavingOutLibrariesBeingDeleted) {
  struct Case { const char* name; std::string text; Json want; };
  // An unusable rule is still a successful call: the flags tell a count of 0 that means no match
  // from one that means the rule does not work.
  const Case cases[] = {
      {"not JSON", "{", {{"count", 0}, {"broken", true}, {"refsBroken", false}}},
      {"no version", R"({"query":"rain"})", {{"count", 0}, {"broken", true}, {"refsBroken", false}}},
      {"matches", rule("rain"), {{"count", 3}, {"broken", false}, {"refsBroken", false}}},
      {"matches nothing", rule("thunder"), {{"count", 0}, {"broken", false}, {"refsBroken", false}}},
      // A tag or library that no longer exists would otherwise count every sound.
      {"a tag that is gone", R"({"version":2,"query":"","tagIds":[77]})",
       {{"count", 0}, {"broken", false}, {"refsBroken", true}}},
      {"a library that is gone", R"({"version":2,"query":"","libraryIds":[9]})",
       {{"count", 0}, {"broken", false}, {"refsBroken", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("smart_query_preview", {{"queryJson", c.text}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, c.want);
  }
  pending->insert(2);
  // The index still holds library 2. Its 2:3 is left out when the query is answered, so 3 becomes
  // 2 without a rebuild.
  EXPECT_EQ(call("smart_query_preview", {{"queryJson", rule("rain")}}).value["count"], 2);
}

TEST_F(SmartCommands, RulesAreCheckedStoredAsSentAndCounted) {
  auto bad = call("create_smart_collection", {{"name", "S"}, {"queryJson", "{"}});
  ASSERT_FALSE(bad.ok);
  // Just the start is compared, because the rest of the message depends on the JSON parser.
  EXPECT_EQ(bad.value.get<std::string>().rfind("smart query JSON が不正です: ", 0), 0u) << bad.value;
  const std::string text = rule("rain");
  auto made = call("create_smart_collection", {{"name", "Rain"}, {"queryJson", text}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  // Names clash regardless of case, and the message repeats the name as it was sent.
  auto clash = call("create_smart_collection", {{"name", "RAIN"}, {"queryJson", text}});
  ASSERT_FALSE(clash.ok);
  EXPECT_EQ(clash.value, "同名のコレクションが既にあります: RAIN");
  auto tree = call("get_collection_tree", Json::object()).value;
  EXPECT_EQ(tree["collections"][0]["query"], text);
  // The tree's itemCount is about stored members, and a smart collection has none; its three
  // matches come from the count and list commands.
  EXPECT_EQ(tree["collections"][0]["itemCount"], 0);

  const auto plain = call("create_collection", {{"name", "Plain"}}).value;
  auto update_plain = call("update_smart_query", {{"listId", plain}, {"queryJson", text}});
  ASSERT_FALSE(update_plain.ok);
  EXPECT_EQ(update_plain.value, "スマートコレクションが見つかりません (id=" + plain.dump() + ")");
  auto listed = call("smart_collection_list", {{"listId", made.value}, {"limit", 2}});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value["files"].size(), 2u);
  // The limit shortens files but not the total: two rows of three.
  EXPECT_EQ(listed.value["totalCount"], 3);
  EXPECT_EQ(listed.value["broken"], false);
  auto not_smart = call("smart_collection_list", {{"listId", plain}});
  ASSERT_FALSE(not_smart.ok);
  EXPECT_EQ(not_smart.value, "スマートコレクションが見つかりません (id=" + plain.dump() + ")");
  ASSERT_TRUE(call("update_smart_query", {{"listId", made.value}, {"queryJson", rule("wind")}}).ok);

  // The plain collection and the unknown id are left out of the reply instead of failing the whole
  // request. The count is 1 because the rule was just changed to "wind".
  auto counts = call("smart_collection_count", {{"ids", {made.value, plain, 999}}});
  ASSERT_TRUE(counts.ok) << counts.value.dump();
  EXPECT_EQ(counts.value, (Json{{{"id", made.value}, {"count", 1}, {"broken", false}, {"refsBroken", false}}}));
  // Written by SQL so that no command checks it first. A stored rule of version 9 is reported as
  // broken.
  core("UPDATE lists SET query = '{\"version\":9,\"query\":\"x\"}' WHERE kind = 'smart'");
  EXPECT_EQ(call("smart_collection_count", {{"ids", {made.value}}}).value[0]["broken"], true);
  EXPECT_EQ(call("smart_collection_list", {{"listId", made.value}}).value["broken"], true);  // shown, not refused
}

// A smart collection whose tag was deleted holds no sound on every native
// command, and each says why, as the tree's counts do.
TEST_F(SmartCommands, ASmartCollectionWhoseTagIsGoneHoldsNothing) {
  add_tag(5, "T");
  link(1, 1, 5);
  // The fixture's index was built before the tag existed, so the rule would match nothing without
  // this.
  reindex();
  const std::string by_tag = R"({"version":2,"query":"","tagIds":[5]})";
  const auto smart = call("create_smart_collection", {{"name", "ByT"}, {"queryJson", by_tag}}).value;
  auto contains = [&](std::uint32_t library, std::uint32_t file) {
    return call("collection_contains_file",
                {{"list", {{"kind", "smart"}, {"id", smart}}}, {"libraryId", library}, {"fileId", file}})
        .value;
  };
  // Fixes the starting point: the rule does match one sound, so the zeros further down come from
  // the tag's removal.
  ASSERT_EQ(call("smart_collection_count", {{"ids", {smart}}}).value[0]["count"], 1);
  ASSERT_EQ(contains(1, 1), true);
  ASSERT_EQ(contains(1, 2), false);

  // The link is in the library's database and the tag in the core one, so both are removed before
  // the index is rebuilt.
  lib(1, "DELETE FROM file_tags WHERE tag_id = 5");
  core("DELETE FROM tags WHERE id = 5");
  reindex();
  EXPECT_EQ(call("smart_collection_count", {{"ids", {smart}}}).value,
            (Json{{{"id", smart}, {"count", 0}, {"broken", false}, {"refsBroken", true}}}));
  // 1:2 and 2:4 never had the tag. If the missing tag were just ignored, the empty query would
  // match them too, so they are asked along with 1:1.
  for (const auto& [library, file] : {std::pair{1u, 1u}, {1u, 2u}, {2u, 4u}}) {
    SCOPED_TRACE(std::to_string(library) + ":" + std::to_string(file));
    EXPECT_EQ(contains(library, file), false);
  }
  auto listed = call("smart_collection_list", {{"listId", smart}});
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value["files"], Json::array());
  EXPECT_EQ(listed.value["totalCount"], 0);
  EXPECT_EQ(listed.value["refsBroken"], true);
  EXPECT_EQ(call("smart_query_preview", {{"queryJson", by_tag}}).value,
            (Json{{"count", 0}, {"broken", false}, {"refsBroken", true}}));
  auto counts = call("collection_tree_counts", Json::object()).value;
  EXPECT_EQ(counts["smart"], (Json{{{"id", smart}, {"count", 0}, {"broken", false}, {"refsBroken", true}}}));
}

// The window's rules have the bounds of every face's: more rows than a
// person writes, or a text over 1 MiB, is refused and nothing stored.
TEST_F(SmartCommands, ARuleBeyondTheBoundsIsRefusedAndNothingStored) {
  // A rule with n rows that differ in their number alone, so the row count is what decides.
  auto with_rows = [](int n) {
    Json rows = Json::array();
    for (int i = 0; i < n; ++i)
      rows.push_back({{"field", "size"}, {"operator", "gt"}, {"value", {{"type", "number"}, {"value", i}}}});
    return Json{{"version", 2}, {"query", "rain"}, {"matchMode", "all"}, {"conditions", rows}}.dump();
  };
  const std::string rows_refusal =
      "too many condition rows (201, max 200); combine values into fewer rows or split the smart collection";
  const std::string size_refusal =
      "the smart collection's rule is too large (max 1 MiB stored); use fewer or shorter conditions";
  // The query alone is 1 MiB, 1048576 bytes, and the 24 bytes of JSON around it take the text over
  // the bound.
  const std::string huge = rule(std::string(std::size_t{1} << 20, 'r'));
  auto made = call("create_smart_collection", {{"name", "Rain"}, {"queryJson", rule("rain")}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;
  };
  const Case cases[] = {{"201 rows", with_rows(201), rows_refusal}, {"over 1 MiB", huge, size_refusal}};
  // Each text is tried on both ways of storing a rule, creating and updating, which must refuse it
  // with the same message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto created = call("create_smart_collection", {{"name", "Big"}, {"queryJson", c.text}});
    ASSERT_FALSE(created.ok);
    EXPECT_EQ(created.value, c.refusal);
    auto updated = call("update_smart_query", {{"listId", made.value}, {"queryJson", c.text}});
    ASSERT_FALSE(updated.ok);
    EXPECT_EQ(updated.value, c.refusal);
  }
  auto tree = call("get_collection_tree", Json::object()).value;
  // "Big" was not created and "Rain" still has its first rule, so the refusals left nothing
  // behind.
  ASSERT_EQ(tree["collections"].size(), 1u) << tree.dump();
  EXPECT_EQ(tree["collections"][0]["query"], rule("rain"));
  // The bound itself is allowed: 200 rows pass where 201 did not.
  EXPECT_TRUE(call("update_smart_query", {{"listId", made.value}, {"queryJson", with_rows(200)}}).ok);
}

TEST_F(SmartCommands, TreeCountsCoverFoldersCollectionsAndTheEpoch) {
  const auto folder = call("create_collection_folder", {{"name", "F"}}).value;
  const auto list = call("create_collection_with_items", {{"name", "C"}, {"parentFolderId", folder}, {"keys", {{1, 1}, {2, 3}}}}).value;
  call("create_smart_collection", {{"name", "S"}, {"parentFolderId", folder}, {"queryJson", rule("wind")}});
  // Set before the counts are read: of the members 1:1 and 2:3 just the first still counts, and
  // the smart collection's 2:4 does not.
  pending->insert(2);
  auto r = call("collection_tree_counts", Json::object());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["epoch"], registry->get<domain::change_events::DataEpoch>()->value());
  EXPECT_EQ(r.value["collections"], (Json{{{"id", list}, {"count", 1}}}));
  ASSERT_EQ(r.value["folders"].size(), 1u);
  EXPECT_EQ(r.value["folders"][0]["id"], folder);
  EXPECT_EQ(r.value["folders"][0]["count"], 1);  // the wind file and file 3 are in library 2
  // The reply keeps the order in which its keys were written; sorted by name, "collections" would
  // come first.
  EXPECT_EQ(r.value.begin().key(), "generation");
  // The folder's union is cached now; a change moves the epoch on and the
  // cached count is no longer answered.
  auto cached = call("collection_folder_count", {{"ids", {folder, 999}}});
  // Both collections are included although the smart one adds no sound. The unknown folder 999 is
  // left out.
  EXPECT_EQ(cached.value, (Json{{{"id", folder}, {"count", 1}, {"includedCount", 2}, {"errorSmartCount", 0}}}));
  // An empty collection outside the folder changes none of its sounds, but it is a change and so
  // moves the epoch.
  ASSERT_TRUE(call("create_collection", {{"name", "D"}}).ok);
  // The folder is missing from the reply rather than counted anew: this command answers from the
  // cache and leaves out what is not there.
  EXPECT_EQ(call("collection_folder_count", {{"ids", {folder}}}).value, Json::array());
}

// The counts of some collections, smart collections and folders, as the pane
// asks for them after a change, are those of every count read whole, and fill
// the folder union cache as that read does.
TEST_F(SmartCommands, TheCountsOfSomeNodesAreThoseOfTheWholeRead) {
  const auto top = call("create_collection_folder", {{"name", "Top"}}).value;
  const auto sub = call("create_collection_folder", {{"name", "Sub"}, {"parentFolderId", top}}).value;
  const auto deep = call("create_collection_with_items", {{"name", "Deep"}, {"parentFolderId", sub}, {"keys", {{1, 1}, {2, 3}}}}).value;
  const auto own = call("create_collection_with_items", {{"name", "Own"}, {"parentFolderId", top}, {"keys", {{1, 1}, {1, 2}}}}).value;
  const auto in_sub = call("create_smart_collection", {{"name", "S"}, {"parentFolderId", sub}, {"queryJson", rule("wind")}}).value;
  const auto at_top = call("create_smart_collection", {{"name", "T"}, {"queryJson", rule("wind")}}).value;
  const auto loose = call("create_collection_with_items", {{"name", "Loose"}, {"keys", {{2, 4}}}}).value;
  const auto empty = call("create_collection_folder", {{"name", "Empty"}, {"parentFolderId", sub}}).value;
  // Makes the counts differ from the number of stored members: Deep has 1, Own 2 and Loose 0,
  // while Sub has 1 and Top has 2, as 1:1 is in both Deep and Own.
  pending->insert(2);
  // Read once and used for each case. The loop adds just empty collections at the top level, which
  // change no count compared here.
  const auto whole = call("collection_tree_counts", Json::object()).value;
  auto of = [&](const char* key, const Json& id) {
    for (const auto& n : whole[key]) {
      if (n["id"] == id) return n;
    }
    // A null stands in for an id that is not found, so a node missing from the whole read fails
    // the comparison instead of being passed over.
    return Json();
  };
  const Json none = Json::array();
  struct Case {
    const char* what;
    Json collections, smart, folders;
  };
  const Case cases[] = {
      {"a collection in a subfolder and the folders above it", {deep}, none, {sub, top}},
      {"a collection in the top folder", {own}, none, {top}},
      {"a collection at the top level", {loose}, none, none},
      {"a folder alone", none, none, {sub}},
      {"a new folder with nothing in it", none, none, {empty, sub, top}},
      {"a smart collection in a subfolder and the folders above it", none, {in_sub}, {sub, top}},
      {"a smart collection at the top level", none, {at_top}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the cached unions out of date, so the cache check below can be met just by what this
    // case's own read stores. The case's name is part of the collection's name because two
    // collections may not share one.
    ASSERT_TRUE(call("create_collection", {{"name", std::string("Moves the epoch: ") + c.what}}).ok);
    // An empty array asks for no nodes of that kind, unlike the call without arguments above,
    // which returns them all.
    auto r = call("collection_tree_counts", {{"collections", c.collections}, {"smart", c.smart}, {"folders", c.folders}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    Json want_collections = Json::array(), want_smart = Json::array(), want_folders = Json::array();
    // Expected rows follow the ids as sent, so the reply must keep that order too, for example Sub
    // before Top.
    for (const auto& id : c.collections) want_collections.push_back(of("collections", id));
    for (const auto& id : c.smart) want_smart.push_back(of("smart", id));
    for (const auto& id : c.folders) want_folders.push_back(of("folders", id));
    EXPECT_EQ(r.value["smart"], want_smart);
    EXPECT_EQ(r.value["collections"], want_collections);
    EXPECT_EQ(r.value["folders"], want_folders);
    auto cached = call("collection_folder_count", {{"ids", c.folders}});
    EXPECT_EQ(cached.value, want_folders) << "the folders' unions are kept for this epoch";
  }
}

}  // namespace
}  // namespace orvane::commands::collections::testing

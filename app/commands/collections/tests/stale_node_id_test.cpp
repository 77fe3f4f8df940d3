// A collection or folder deleted elsewhere (the command line, the assistant)
// while the window still shows it: every window command that takes its id,
// those that only read it too, refuses with the sentence the other faces
// give, and stores nothing.
#include "collection_harness.h"
#include "commands_library/register.h"
#include "commands_playback/register.h"
#include "commands_search/register.h"
#include "commands_tags/register.h"
#include "commands_transfer/register.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_queue.h"
#include "domain_search/union_cache.h"
#include "scan/scan_coordinator.h"

namespace orvane::commands::collections::testing {
namespace {

// The live index's saves after a change, which these tests do not look at.
class QuietIndexPort final : public domain::library::ScanIndexPort {
 public:
  // Every override reports success at once and saves nothing, so a command that updates the index
  // after its change cannot fail here for a reason that has nothing to do with ids.
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override { return true; }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override { return {}; }
  Result<void, std::string> rebuild_and_swap() override { return {}; }
};

// Adds the states and commands of transfer, library, search, playback and tags to the collection
// fixture, so that one table can mix commands of several families over the same catalogue. Each
// test starts with library 1, which holds file 1, and library 2, which has no files and is there
// to be deleted.
class StaleNodeIds : public CollectionCommandsTest {
 protected:
  StaleNodeIds() {
    manage_collection_states(*registry);
    registry->manage(std::make_shared<domain::search::UnionCache>());
    registry->manage(infra::scan::ScanCoordinator::create());
    transfer::manage_transfer_states(app);
    transfer::register_transfer_commands(dispatcher);
    library::register_library_commands(dispatcher);
    search::manage_search_states(*registry);
    search::register_search_commands(dispatcher);
    playback::register_playback_commands(dispatcher);
    tags::register_tag_commands(dispatcher);
    registry->manage(std::make_shared<domain::library::ScanQueue>());
    // The explicit template argument registers the stub under the interface. Deduced from the
    // pointer, the type would be QuietIndexPort, and a lookup by ScanIndexPort would not find it.
    registry->manage<domain::library::ScanIndexPort>(std::make_shared<QuietIndexPort>());
    add_library(1);
    // Library 1, file 1: the pair the tables below name as {1, 1}. It stays valid while the stale
    // cases run, so a refusal there cannot be blamed on the sound.
    add_file(1, 1, "a.wav");
    add_library(2);  // removed from the command line below
    // Comes after both libraries and the file are added. The tests do not repeat it after deleting
    // rows with core(), so nothing on the test's side prepares the index for the stale calls.
    index_catalogue();
  }
  // For create commands that answer with the bare id. A failure is recorded by the EXPECT and
  // gives 0, because reading the error text as a number would throw and hide the command's own
  // message. The test goes on after that, so look at the first failure when later rows complain
  // about id 0.
  std::uint32_t made(const char* command, Json args) {
    auto r = call(command, args);
    EXPECT_TRUE(r.ok) << command << r.value.dump();
    return r.ok ? r.value.get<std::uint32_t>() : 0;
  }
  // The whole answer serves as a snapshot: two calls compare equal only if no name, colour, order
  // or other value in it changed between them.
  Json tree() { return call("get_collection_tree", Json::object()).value; }
  // The count runs from the start of the test and includes the set-up's own changes, so callers
  // compare it before and after a call and never with a fixed number.
  std::size_t announcements() { return host->payloads("data-changed").size(); }
};

TEST_F(StaleNodeIds, EveryCommandTakingADeletedIdRefusesAsTheOtherFacesDo) {
  // The live collection sits inside the live folder. That lets the folder alone be exported below,
  // and lets the recursive delete at the end take both away.
  const auto live_folder = made("create_collection_folder", {{"name", "Live folder"}});
  const auto live = made("create_collection", {{"name", "Live"}, {"parentFolderId", live_folder}});
  // The three nodes to be deleted are made by the real commands first, so their ids were valid
  // once and are not merely numbers nobody ever used.
  const auto collection = made("create_collection", {{"name", "Gone"}});
  const auto smart = made("create_smart_collection", {{"name", "Gone smart"}, {"queryJson", R"({"version":2,"query":"rain"})"}});
  const auto folder = made("create_collection_folder", {{"name", "Gone folder"}});
  ASSERT_TRUE(call("add_collection_items", {{"listId", collection}, {"keys", {{1, 1}}}}).ok);
  // Shown once while it was there: the folder's union is held for a re-sort.
  ASSERT_TRUE(call("collection_folder_list", {{"folderId", folder}}).ok);
  // Deleted as the command line deletes them: straight from the catalogue.
  core("DELETE FROM lists WHERE id IN (" + std::to_string(collection) + ", " + std::to_string(smart) + ")");
  core("DELETE FROM list_folders WHERE id = " + std::to_string(folder));
  core("DELETE FROM libraries WHERE id = 2");

  // Builds the expected refusal: gone("library", 2) gives "no library has the id 2: it no longer
  // exists, or never did". The sentence is spelled out here and not taken from the program, so a
  // change of its wording makes these tests fail.
  const auto gone = [](const char* noun, std::uint32_t id) {
    return std::string("no ") + noun + " has the id " + std::to_string(id) + ": it no longer exists, or never did";
  };
  const std::string no_list = gone("collection", collection);
  // A smart collection is called a plain "collection" in the refusal too; this sentence differs
  // from no_list only in the id.
  const std::string no_smart = gone("collection", smart);
  const std::string no_folder = gone("collection folder", folder);
  const std::string no_library = gone("library", 2);
  // One key for the existing file, in the nested form [[1, 1]]. With the sound valid, the id of
  // the list or folder is the only thing left to refuse in the rows that use it.
  const Json items = Json::array({Json::array({1, 1})});
  const std::string exported = (tmp.path() / "live.ovcol").string();
  // Neither of the two "gone" paths may exist after the refusals. The first is used again by a
  // successful export further down, so the check on it has to come before that.
  const std::string unwritten = (tmp.path() / "gone.ovcol").string();
  const std::string unwritten_library = (tmp.path() / "gone.ovlib").string();
  // Written while everything it needs is alive, so the import rows have a real file to read and
  // the stale one can be refused only for its target folder.
  ASSERT_TRUE(call("export_collections", {{"folderIds", {live_folder}}, {"collectionIds", Json::array()}, {"destPath", exported}}).ok);
  // The error field is the exact expected answer. In the later tables of this test an empty error
  // stands for success.
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Each row has one deleted id and otherwise usable arguments. Where a command takes two ids,
  // both places are tried: move_collection_node is called with a deleted node, and again with a
  // live node and a deleted target folder. The last export_collections row mixes live ids with a
  // deleted one, and must be refused as a whole instead of exporting the live part. To cover a new
  // command, add a row for each id it takes.
  const Case cases[] = {
      {"rename_collection_node", {{"kind", "collection"}, {"id", collection}, {"name", "New"}}, no_list},
      {"rename_collection_node", {{"kind", "folder"}, {"id", folder}, {"name", "New"}}, no_folder},
      {"set_collection_node_color", {{"kind", "collection"}, {"id", collection}, {"color", "#112233"}}, no_list},
      {"set_collection_node_color", {{"kind", "folder"}, {"id", folder}, {"color", "#112233"}}, no_folder},
      {"set_collection_locked", {{"listId", collection}, {"locked", true}}, no_list},
      {"delete_collection", {{"id", collection}}, no_list},
      {"delete_collection", {{"id", smart}}, no_smart},
      {"delete_collection_folder", {{"id", folder}}, no_folder},
      {"delete_collection_folder_recursive", {{"id", folder}, {"allowLocked", false}}, no_folder},
      {"move_collection_node", {{"kind", "collection"}, {"id", collection}, {"newParentFolderId", nullptr}, {"newIndex", 0}}, no_list},
      {"move_collection_node", {{"kind", "folder"}, {"id", folder}, {"newParentFolderId", nullptr}, {"newIndex", 0}}, no_folder},
      {"move_collection_node", {{"kind", "collection"}, {"id", live}, {"newParentFolderId", folder}, {"newIndex", 0}}, no_folder},
      {"move_collection_node", {{"kind", "folder"}, {"id", live_folder}, {"newParentFolderId", folder}, {"newIndex", 0}}, no_folder},
      {"sort_collection_children", {{"folderId", folder}}, no_folder},
      {"create_collection", {{"name", "Inside"}, {"parentFolderId", folder}}, no_folder},
      {"create_collection_folder", {{"name", "Inside"}, {"parentFolderId", folder}}, no_folder},
      {"create_collection_with_items", {{"name", "Inside"}, {"parentFolderId", folder}, {"keys", items}}, no_folder},
      {"create_smart_collection", {{"name", "Inside"}, {"parentFolderId", folder}, {"queryJson", R"({"version":2,"query":"x"})"}}, no_folder},
      {"update_smart_query", {{"listId", smart}, {"queryJson", R"({"version":2,"query":"x"})"}}, no_smart},
      {"add_collection_items", {{"listId", collection}, {"keys", items}}, no_list},
      {"remove_collection_items", {{"listId", collection}, {"keys", items}}, no_list},
      {"reorder_collection_items", {{"listId", collection}, {"moved", items}, {"before", nullptr}}, no_list},
      {"set_collection_item_order", {{"listId", collection}, {"keys", items}}, no_list},
      {"import_collections", {{"ovcolPath", exported}, {"precision", "size"}, {"inheritColors", true},
                              {"targetFolderId", folder}, {"overwrite", false}, {"selectedUuids", nullptr}}, no_folder},
      // The reads: an empty list or "not found" would pass for a node emptied.
      {"collection_list", {{"listId", collection}}, no_list},
      {"smart_collection_list", {{"listId", smart}, {"limit", nullptr}}, no_smart},
      {"collection_folder_list", {{"folderId", folder}}, no_folder},
      {"collection_folder_list", {{"folderId", folder}, {"reuse", true}}, no_folder},
      {"collection_contains_file", {{"list", {{"kind", "list"}, {"id", collection}}}, {"libraryId", 1}, {"fileId", 1}}, no_list},
      {"collection_contains_file", {{"list", {{"kind", "smart"}, {"id", smart}}}, {"libraryId", 1}, {"fileId", 1}}, no_smart},
      {"collection_contains_file", {{"list", {{"kind", "unified"}, {"folderId", folder}}}, {"libraryId", 1}, {"fileId", 1}}, no_folder},
      {"export_collections", {{"folderIds", {folder}}, {"collectionIds", Json::array()}, {"destPath", unwritten}}, no_folder},
      {"export_collections", {{"folderIds", {live_folder}}, {"collectionIds", {live, collection}}, {"destPath", unwritten}}, no_list},
      {"get_folder_tree", {{"libraryId", 2}}, no_library},
      {"resolve_export_dest", {{"libraryId", 2}, {"destDir", tmp.path().string()}, {"stamp", "2027-01-03-053000"}}, no_library},
      {"export_library", {{"libraryId", 2}, {"destPath", unwritten_library}, {"onProgress", 1}}, no_library},
  };
  // Taken once, after the deletions, because no row may change anything. If one row does store
  // something, every later row fails this comparison as well, so the first failing row is the one
  // to look at.
  const Json before = tree();
  const auto members = core_int("SELECT COUNT(*) FROM list_items");
  for (const auto& c : cases) {
    // The inner parentheses make a std::string first. Without them the expression would add a
    // string literal to a const char*, which does not compile. The trace names the row, since all
    // rows fail on the same source lines.
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    // Read anew for each row, so that a stray announcement is counted against the row that made it
    // and not against those after it.
    const auto told = announcements();
    auto r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << r.value.dump();  // every case is tried: one refusal missing hides no other
    // On a refusal the value holds the error itself, so this compares the full sentence, id
    // included. A refusal for some other reason fails here even though the call did not succeed.
    EXPECT_EQ(r.value, c.error);
    EXPECT_EQ(tree(), before) << "nothing is stored";
    // Memberships are counted in the table itself, without relying on what the tree answer shows
    // of them.
    EXPECT_EQ(core_int("SELECT COUNT(*) FROM list_items"), members);
    // A refusal must also stay silent: an announcement would tell listeners of a change that did
    // not take place.
    EXPECT_EQ(announcements(), told);
  }
  // Has to stay ahead of the next table, whose healthy export writes to this same path.
  EXPECT_FALSE(std::filesystem::exists(unwritten)) << "no file of a partial export";
  EXPECT_FALSE(std::filesystem::exists(unwritten_library));

  // The reads of the live nodes answer as before.
  const auto live_smart = made("create_smart_collection", {{"name", "Live smart"}, {"queryJson", R"({"version":2,"query":"a"})"}});
  // The other half of the proof: a guard that refused everything would pass the table above. An
  // empty error means the call must succeed. The import row expects a later failure instead, and
  // reaching that message shows that its live target folder was accepted.
  const Case readable[] = {
      {"collection_list", {{"listId", live}}, ""},
      {"collection_list", {{"listId", live_smart}}, ""},  // a smart collection's stored members: none
      {"smart_collection_list", {{"listId", live_smart}, {"limit", nullptr}}, ""},
      {"collection_folder_list", {{"folderId", live_folder}}, ""},
      {"collection_folder_list", {{"folderId", live_folder}, {"reuse", true}}, ""},
      {"collection_contains_file", {{"list", {{"kind", "list"}, {"id", live}}}, {"libraryId", 1}, {"fileId", 1}}, ""},
      {"collection_contains_file", {{"list", {{"kind", "smart"}, {"id", live_smart}}}, {"libraryId", 1}, {"fileId", 1}}, ""},
      {"collection_contains_file", {{"list", {{"kind", "unified"}, {"folderId", live_folder}}}, {"libraryId", 1}, {"fileId", 1}}, ""},
      {"export_collections", {{"folderIds", {live_folder}}, {"collectionIds", {live}}, {"destPath", unwritten}}, ""},
      {"get_folder_tree", {{"libraryId", 1}}, ""},
      {"resolve_export_dest", {{"libraryId", 1}, {"destDir", tmp.path().string()}, {"stamp", "2027-01-03-053000"}}, ""},
      // Let through to the matching, which finds none of the file's sounds
      // on this fixture's disk.
      {"import_collections", {{"ovcolPath", exported}, {"precision", "size"}, {"inheritColors", true},
                              {"targetFolderId", live_folder}, {"overwrite", false}, {"selectedUuids", nullptr}},
       "取り込めるコレクションがありません。ライブラリに一致するファイルが見つかりませんでした。"},
  };
  for (const auto& c : readable) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    auto r = call(c.command, c.args);
    // For a row with a text only the answer is compared, which is enough: a success would not
    // carry that sentence.
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok) << r.value.dump();
    } else {
      EXPECT_EQ(r.value, c.error);
    }
  }
  // A live id of the wrong kind is a different case from a deleted one. The plain collection
  // exists, so the command must give its own message and not the "no longer exists" sentence.
  EXPECT_EQ(call("smart_collection_list", {{"listId", live}, {"limit", nullptr}}).value,
            "スマートコレクションが見つかりません (id=" + std::to_string(live) + ")")
      << "a plain collection has no rule, as before";

  // The same commands on the live nodes go through: the guard refuses only
  // what is gone.
  const Case healthy[] = {
      {"rename_collection_node", {{"kind", "collection"}, {"id", live}, {"name", "Renamed"}}, ""},
      {"set_collection_node_color", {{"kind", "folder"}, {"id", live_folder}, {"color", "#112233"}}, ""},
      {"move_collection_node", {{"kind", "collection"}, {"id", live}, {"newParentFolderId", nullptr}, {"newIndex", 0}}, ""},
      {"move_collection_node", {{"kind", "collection"}, {"id", live}, {"newParentFolderId", live_folder}, {"newIndex", 0}}, ""},
      {"sort_collection_children", {{"folderId", live_folder}}, ""},
      {"sort_collection_children", {{"folderId", nullptr}}, ""},
      {"create_collection", {{"name", "Inside"}, {"parentFolderId", live_folder}}, ""},
      {"add_collection_items", {{"listId", live}, {"keys", items}}, ""},
      {"set_collection_locked", {{"listId", live}, {"locked", true}}, ""},
      {"delete_collection_folder_recursive", {{"id", live_folder}, {"allowLocked", true}}, ""},
  };
  // The rows depend on their order. The collection is moved out to the top level and back into the
  // folder, gets its item before it is locked, and is locked when the recursive delete arrives,
  // which is why that row passes allowLocked as true.
  for (const auto& c : healthy) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    auto r = call(c.command, c.args);
    EXPECT_TRUE(r.ok) << r.value.dump();
  }
  // The live folder was the last one left: "Gone folder" was deleted at the start, and the refused
  // create_collection_folder row added none.
  EXPECT_EQ(tree()["folders"].size(), 0u);
}

// Runs one table of commands twice, first with the deleted library 2 and then with the live
// library 1. The two passes differ only in the id, so a different outcome can come only from the
// library's existence or from what the earlier rows did.
TEST_F(StaleNodeIds, EveryLibraryCommandTakingADeletedLibraryRefusesAsTheOtherFacesDo) {
  core("DELETE FROM libraries WHERE id = 2");  // as the command line removes it
  struct Case {
    const char* command;
    Json args;
    std::string live;  // the live library's answer: "" for success
  };
  // Builds the rows for one id. Several rows name library 1 beside it: for 2 the list is [1, 2]
  // and must be refused whole, not applied to the live half; for 1 it becomes [1, 1], and the
  // repeated id must be accepted. The row delete_library stays last, because in the live pass it
  // removes the library that the rows before it need.
  const auto cases_for = [](std::uint32_t id) {
    return std::vector<Case>{
        {"rename_library", {{"libraryId", id}, {"newName", "Renamed"}}, ""},
        {"set_library_color", {{"libraryId", id}, {"color", "#112233"}}, ""},
        {"set_library_watch", {{"libraryId", id}, {"enabled", false}}, ""},
        {"set_subfolder_color", {{"libraryId", id}, {"path", "sub"}, {"color", "#112233"}}, ""},
        // Let through to the root's own check.
        {"rebind_library_root", {{"libraryId", id}, {"newRoot", "/nonexistent/orvane-root"}},
         "フォルダを開けません: No such file or directory"},
        {"scan_library_async",
         {{"libraryId", id}, {"deleteOnCancel", false}, {"ucsAutotag", false}, {"fullScan", false}, {"onProgress", 1}}, ""},
        {"cancel_scan", {{"libraryId", id}}, ""},
        // Let through to the edition's check: this build is not the portable one.
        {"run_portable_matching_single", {{"libraryId", id}}, "ポータブル版ではないためマッチングできません"},
        {"history_record", {{"libraryId", id}, {"fileId", 1}}, ""},
        {"set_mcp_home_scope", {{"folderId", nullptr}, {"libraryId", id}, {"dirPath", nullptr}}, ""},
        {"create_library_set", {{"name", "Set"}, {"libraryIds", {1, id}}}, ""},
        {"apply_library_sets",
         {{"input", {{"deleted", Json::array()}, {"knownLibraryIds", {1, id}},
                     {"sets", {{{"name", "Edited set"}, {"libraryIds", {1, id}}}}}}}}, ""},
        {"apply_ucs_autotag", {{"libraryIds", {1, id}}, {"onProgress", 1}}, ""},
        {"get_waveform_peaks", {{"keys", {{{"libraryId", 1}, {"fileId", 1}}, {{"libraryId", id}, {"fileId", 1}}}}}, ""},
        {"delete_library", {{"libraryId", id}}, ""},
    };
  };
  const std::string no_library = "no library has the id 2: it no longer exists, or never did";
  // Counted after the deletion above, so it is the number of libraries the refused calls must
  // leave behind.
  const auto libraries = core_int("SELECT COUNT(*) FROM libraries");
  for (const auto& c : cases_for(2)) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    const auto told = announcements();
    auto r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << r.value.dump();
    // One sentence fits all rows, even those that also name library 1: the refusal has to name the
    // missing library, not the live one.
    EXPECT_EQ(r.value, no_library);
    EXPECT_EQ(announcements(), told);
  }
  // Checked once after the loop and covers all its rows. Both create_library_set and
  // apply_library_sets were given [1, 2], and neither may have stored a set holding just library
  // 1.
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM library_sets"), 0) << "no set of a library half there";
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM history_entries"), 0);
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM libraries"), libraries);
  // The name the library had before any call. The live pass below renames it, so this check cannot
  // be moved after that loop.
  EXPECT_EQ(core_text("SELECT display_name FROM libraries WHERE id = 1"), "lib1") << "the live library is left alone";

  // The live library goes through each: the guard refuses only what is gone.
  for (const auto& c : cases_for(1)) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    auto r = call(c.command, c.args);
    // Two rows, rebind_library_root and run_portable_matching_single, still fail on the live
    // library, each with the message of a later check. That message is the proof that the id
    // itself was let through.
    if (c.live.empty()) {
      EXPECT_TRUE(r.ok) << r.value.dump();
    } else {
      EXPECT_EQ(r.value, c.live);
    }
  }
}

// The tags and library folders the window shows, deleted from another face
// (gone from the catalogue and the live index alike, as the window's own
// deletion leaves them): each command taking the id answers every face's
// sentence and stores nothing; the same command on a live node goes through.
TEST_F(StaleNodeIds, EveryTagAndLibraryFolderCommandTakingADeletedIdRefusesAsTheOtherFacesDo) {
  // Needed beside made() because create_tag answers with an object that holds the id, while made()
  // reads the whole answer as a number. It also gives 0 after a recorded failure.
  const auto tag_made = [&](const char* name) {
    auto r = call("create_tag", {{"name", name}, {"parentId", nullptr}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.ok ? r.value["id"].get<std::uint32_t>() : 0;
  };
  const auto live_tag = tag_made("Live tag");
  // A second live tag, so that one can be moved under the other and can be deleted while the first
  // remains.
  const auto sibling_tag = tag_made("Sibling tag");
  const auto gone_tag = tag_made("Gone tag");
  const auto live_folder = made("create_organizing_folder", {{"name", "Live folder"}, {"parentFolderId", nullptr}});
  const auto gone_folder = made("create_organizing_folder", {{"name", "Gone folder"}, {"parentFolderId", nullptr}});
  ASSERT_TRUE(call("delete_tag", {{"id", gone_tag}}).ok);
  ASSERT_TRUE(call("delete_organizing_folder", {{"id", gone_folder}}).ok);
  // Unlike the tag and the folder, which went through their own delete commands, this library is
  // removed by SQL in the catalogue alone.
  core("DELETE FROM libraries WHERE id = 2");  // as the command line removes it

  // Pairs a refused call with a successful one of the same command. Both run in the same pass of
  // the loop, so each refusal is followed at once by its counterproof.
  struct Case {
    const char* command;
    Json stale;    // names the deleted node
    Json healthy;  // the same command on a live one
    std::string error;
  };
  const auto no = [](const char* noun, std::uint32_t id) {
    return std::string("no ") + noun + " has the id " + std::to_string(id) + ": it no longer exists, or never did";
  };
  const std::string no_tag = no("tag", gone_tag);
  const std::string no_folder = no("library folder", gone_folder);
  // Three numbers for the sound here, where a collection key has two.
  const Json sound = Json::array({Json::array({1, 1, 0})});
  // The healthy calls really change the catalogue, so the order of rows matters. The tag link is
  // made before the tags are deleted, and library 1 is moved into the live folder and then out
  // again before that folder goes. In delete_tags the stale list holds a live tag beside the
  // deleted one: it must survive the refusal, or the healthy call that follows would have nothing
  // to delete.
  const Case cases[] = {
      {"rename_tag", {{"id", gone_tag}, {"name", "New"}}, {{"id", live_tag}, {"name", "Renamed tag"}}, no_tag},
      {"set_tag_color", {{"id", gone_tag}, {"color", "#112233"}}, {{"id", live_tag}, {"color", "#112233"}}, no_tag},
      {"create_tag", {{"name", "Inside"}, {"parentId", gone_tag}}, {{"name", "Inside"}, {"parentId", live_tag}}, no_tag},
      {"sort_tag_children", {{"parentId", gone_tag}}, {{"parentId", live_tag}}, no_tag},
      {"move_tag", {{"id", gone_tag}, {"newParentId", nullptr}, {"newIndex", 0}},
       {{"id", sibling_tag}, {"newParentId", nullptr}, {"newIndex", 0}}, no_tag},
      {"move_tag", {{"id", sibling_tag}, {"newParentId", gone_tag}, {"newIndex", 0}},
       {{"id", sibling_tag}, {"newParentId", live_tag}, {"newIndex", 0}}, no_tag},
      {"set_file_tag", {{"items", sound}, {"tagId", gone_tag}, {"attach", true}, {"indexGeneration", 0}},
       {{"items", sound}, {"tagId", live_tag}, {"attach", true}, {"indexGeneration", 0}}, no_tag},
      {"create_organizing_folder", {{"name", "Inside"}, {"parentFolderId", gone_folder}},
       {{"name", "Inside"}, {"parentFolderId", live_folder}}, no_folder},
      {"rename_organizing_folder", {{"id", gone_folder}, {"name", "New"}}, {{"id", live_folder}, {"name", "Renamed"}}, no_folder},
      {"set_organizing_folder_color", {{"id", gone_folder}, {"color", "#112233"}},
       {{"id", live_folder}, {"color", "#112233"}}, no_folder},
      {"sort_organizing_folder_children", {{"folderId", gone_folder}}, {{"folderId", live_folder}}, no_folder},
      {"move_tree_node", {{"kind", "folder"}, {"id", gone_folder}, {"newParentFolderId", nullptr}, {"newIndex", 0}},
       {{"kind", "folder"}, {"id", live_folder}, {"newParentFolderId", nullptr}, {"newIndex", 0}}, no_folder},
      {"move_tree_node", {{"kind", "library"}, {"id", 1}, {"newParentFolderId", gone_folder}, {"newIndex", 0}},
       {{"kind", "library"}, {"id", 1}, {"newParentFolderId", live_folder}, {"newIndex", 0}}, no_folder},
      {"move_tree_node", {{"kind", "library"}, {"id", 2}, {"newParentFolderId", nullptr}, {"newIndex", 0}},
       {{"kind", "library"}, {"id", 1}, {"newParentFolderId", nullptr}, {"newIndex", 0}}, no("library", 2)},
      {"set_mcp_home_scope", {{"folderId", gone_folder}, {"libraryId", nullptr}, {"dirPath", nullptr}},
       {{"folderId", live_folder}, {"libraryId", nullptr}, {"dirPath", nullptr}}, no_folder},
      // The deletions last: their healthy side takes the live nodes away.
      {"delete_tags", {{"ids", {sibling_tag, gone_tag}}}, {{"ids", {sibling_tag}}}, no_tag},
      {"delete_tag", {{"id", gone_tag}}, {{"id", live_tag}}, no_tag},
      {"delete_organizing_folder", {{"id", gone_folder}}, {{"id", live_folder}}, no_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.stale.dump()));
    // The snapshots are taken again for each row, since the healthy call of the row before has
    // changed the trees. One set taken ahead of the loop would no longer match after the first
    // row.
    const Json tags_before = call("get_tag_tree", Json::object()).value;
    const Json folders_before = call("get_organizing_tree", Json::object()).value;
    const Json libraries_before = call("list_libraries", Json::object()).value;
    const auto links = tags_of(1, 1).size();
    const auto told = announcements();
    auto r = call(c.command, c.stale);
    EXPECT_FALSE(r.ok) << r.value.dump();  // every case is tried: one refusal missing hides no other
    EXPECT_EQ(r.value, c.error);
    EXPECT_EQ(call("get_tag_tree", Json::object()).value, tags_before) << "nothing is stored";
    EXPECT_EQ(call("get_organizing_tree", Json::object()).value, folders_before);
    EXPECT_EQ(call("list_libraries", Json::object()).value, libraries_before);
    // Guards the set_file_tag row: a link to the deleted tag could be stored without showing in
    // either tree.
    EXPECT_EQ(tags_of(1, 1).size(), links);
    EXPECT_EQ(announcements(), told);

    // Runs only after the comparisons above, because this call is meant to change what they
    // compare.
    auto live = call(c.command, c.healthy);
    EXPECT_TRUE(live.ok) << "the guard refuses only what is gone: " << live.value.dump();
  }
  // The healthy set_file_tag row made one link, to the live tag, and deleting that tag brings the
  // count back to 0.
  EXPECT_EQ(tags_of(1, 1).size(), 0u) << "the live tag's link went with it";
  // Four tags were made in all: live, sibling, gone and the healthy "Inside". The first three have
  // been deleted by now, which leaves 1.
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), 1) << "the tag made inside the live one was lifted, not deleted";
  // The same holds for folders: of live, gone and "Inside", only "Inside" is left, having outlived
  // the folder it was made in.
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM organizing_folders"), 1);
}

}  // namespace
}  // namespace orvane::commands::collections::testing

// Deleting through the node tools over a real catalogue: numbered nodes of
// the user's trees (orvane_node_delete) and what the assistant made, by id
// (orvane_collection_delete). Collection-tree nodes and tags that reach
// further than themselves need the preview's token, spent once.
#include "database/db.h"
#include "domain_mutation/index_updates.h"
#include "mcp_tools/own_registry.h"
#include "tree_support_state.h"
#include "tree_tools_fixture.h"

namespace orvane::mcp_tools::testing {
namespace {

namespace ce = domain::change_events;
using domain::mutation::testing::core_rows;
using domain::mutation::testing::lib_uuid;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;

// These three are the opening words of longer refusals, so tests compare them as prefixes, with
// `rfind(x, 0)` equal to 0, and never as the whole text.
constexpr std::string_view kTokenMissing = "confirm_token is required for every deletion.";
constexpr std::string_view kTokenMismatch = "confirm_token does not match this deletion";
constexpr std::string_view kTagTokenMissing = "confirm_token is required to delete a tag that is attached";

// Outcome of one tool call, flattened. A refusal fills `code`, `text` and, if the error carries
// some, `data`; an answer flagged `is_error` leaves `code` at 0 and fills only `text`; `reply`
// holds parsed JSON only when `ok` is true.
struct Reply {
  bool ok = false;
  int code = 0;
  std::string text;
  json::Json data;
  json::Json reply;
};

// Catalogue seed: tags A (t1, child A1) and B (t2); collection c10, smart s11.
// Added: folder F (f1) holding collection "in F" (c20), locked collection c21.
class NodeDelete : public TreeToolsTest {
 protected:
  // Base set-up runs first because the rows below go into its catalogue. Numbering comes last: the
  // helpers below look nodes up by number, and f1, c20 and c21 must exist before numbers are given
  // out.
  void SetUp() override {
    TreeToolsTest::SetUp();
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) "
                    "VALUES (1, 'f1', 'F', NULL, 0, 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, locked, created_at, updated_at) "
                    "VALUES (20, 'c20', 'collection', 'in F', 1, 0, 0, 0), "
                    "(21, 'c21', 'collection', 'Locked', NULL, 1, 0, 0)");
    ASSERT_TRUE(domain::mutation::refresh_index_tag_definitions(db(), index));
    number_trees();
  }
  // Gives the number a node has in one tree as the decimal string the tools take. An identity that
  // has no number yields "?", so a forgotten `number_trees()` shows up as a refused index. `inner`
  // has to live as long as the reference `numbers`, which points into what it guards.
  std::string number(ce::OpIndexTree tree, const std::string& identity) {
    auto inner = op_index->inner.lock();
    const auto& numbers = (*inner)->numbering[static_cast<std::size_t>(tree)].numbers;
    auto it = numbers.find(identity);
    return it == numbers.end() ? std::string("?") : std::to_string(it->second);
  }
  // Tags have one kind of identity, so the prefix is added here. The collection tree mixes two
  // kinds, so `list_no` wants the whole identity: "list#c10" for a collection, "lfolder#f1" for a
  // folder.
  std::string tag_no(const std::string& uuid) { return number(ce::OpIndexTree::Tag, "tag#" + uuid); }
  std::string list_no(const std::string& identity) { return number(ce::OpIndexTree::Collection, identity); }

  // Calls the tool through its catalogue route with the fixture's handler and sorts the result
  // three ways: error, answer flagged as an error, success. Only a success is parsed, so its text
  // has to be JSON.
  Reply run(const std::string& tool, const json::Json& args) {
    auto outcome = deps->catalog->at(tool).route(*handler, &args);
    Reply r;
    if (!outcome) {
      r.code = outcome.error().code;
      r.text = outcome.error().message;
      if (outcome.error().data) r.data = *outcome.error().data;
      return r;
    }
    r.ok = !outcome->is_error;
    r.text = outcome->content.at(0).at("text").get<std::string>();
    if (r.ok) r.reply = json::Json::parse(r.text);
    return r;
  }
  // Fetches a confirm token for the nodes in `args`. EXPECT is used since ASSERT cannot stand in a
  // function that returns a value; after a failed preview the caller gets an empty token and its
  // own deletion check fails too.
  std::string preview(const json::Json& args) {
    auto got = run("orvane_collection_delete_preview", args);
    EXPECT_TRUE(got.ok && got.reply["ok"] == true) << got.text;
    return got.ok && got.reply.contains("confirm_token") ? got.reply["confirm_token"].get<std::string>() : "";
  }
  // One line for each tag, such as "A1<1" under the tag with row id 1, or "B<-" at the top level.
  // COALESCE is needed because joining NULL to a string gives NULL and would lose the name as
  // well.
  std::string tags() { return core_rows(db(), "SELECT name || '<' || COALESCE(parent_id, '-') FROM tags ORDER BY name"); }
  std::string lists() { return core_rows(db(), "SELECT uuid || '<' || COALESCE(parent_folder_id, '-') FROM lists ORDER BY uuid"); }
};

// One token for c10 is issued first and kept through seven refusals, among them a call that offers
// it for another collection. It must still delete c10 at the end, which proves that a refusal of
// this sort does not spend it.
TEST_F(NodeDelete, RefusalsLeaveTheCatalogueAndTheTokenAlone) {
  const std::string token = preview({{"indexes", {list_no("list#c10")}}});
  const std::string before = tags() + lists();
  // `starts` is matched as a prefix and `data` in full. A null `data` states that the refusal
  // carries none, since `Reply::data` stays null unless the error brings its own.
  struct Case {
    json::Json args;
    std::string starts;
    json::Json data;
  } cases[] = {
      {{{"tree", "folder"}, {"index", "1"}}, "op-index-invalid-tree", {{"input", "folder"}}},
      {{{"tree", "collection"}, {"index", "999"}}, "op-index-not-found", {{"input", "999"}}},
      {{{"tree", "library"}, {"index", number(ce::OpIndexTree::Library, "lib#" + lib_uuid(1))}},
       "libraries cannot be deleted via MCP", nullptr},
      {{{"tree", "collection"}, {"index", list_no("list#c10")}}, std::string(kTokenMissing), nullptr},
      {{{"tree", " Collection "}, {"index", list_no("list#c10")}, {"confirm_token", "   "}},
       std::string(kTokenMissing), nullptr},
      {{{"tree", "collection"}, {"index", list_no("list#c20")}, {"confirm_token", token}},
       std::string(kTokenMismatch), nullptr},  // issued for another set: stays usable
      {{{"tree", "tag"}, {"index", tag_no("t1")}}, std::string(kTagTokenMissing), nullptr},
  };
  // EXPECT lets the remaining cases run after a failure, and the dumped arguments tell which case
  // it was.
  for (const auto& c : cases) {
    auto got = run("orvane_node_delete", c.args);
    EXPECT_EQ(got.code, mcp::kInvalidParams) << c.args.dump();
    EXPECT_EQ(got.text.rfind(c.starts, 0), 0u) << c.args.dump() << ": " << got.text;
    EXPECT_EQ(got.data, c.data) << c.args.dump();
  }
  EXPECT_EQ(tags() + lists(), before);
  // The number is read before the deletion because the activity line checked below quotes the
  // number the call was given, not the name or the id.
  const std::string c10 = list_no("list#c10");
  auto deleted = run("orvane_node_delete", {{"tree", "collection"}, {"index", c10}, {"confirm_token", token}});
  ASSERT_TRUE(deleted.ok) << deleted.text;
  EXPECT_EQ(deleted.text, R"({"deleted":true,"undo_available":true})");
  EXPECT_EQ(activity().back().detail, "deleted collection:" + c10 + " (deleted=true)");
}

// A tag on sounds or with child tags takes a token from a tag preview; an
// unused leaf tag does not, and a token passed for it stays unspent.
TEST_F(NodeDelete, TagsThatReachFurtherNeedAToken) {
  // A valid token for c10, passed below with a tag it was not issued for. The leaf deletion
  // neither compares it nor uses it up, so the store must still hold it afterwards.
  const std::string unused = preview({{"indexes", {list_no("list#c10")}}});
  auto leaf = run("orvane_node_delete", {{"tree", "tag"}, {"index", tag_no("t2")}, {"confirm_token", unused}});
  ASSERT_TRUE(leaf.ok) << leaf.text;
  EXPECT_TRUE(shared_confirm_tokens(app)->holds(unused));

  // Puts tag 3 on two files of library 1 by plain SQL, past the tools, so the index has to be
  // refreshed before the preview counts what a deletion would touch.
  lib_exec(db(), lib_uuid(1), "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 3), (2, 3)");
  ASSERT_TRUE(domain::mutation::refresh_index_tag_definitions(db(), index));
  // Tags and collection-tree nodes may not share one preview. The refusal is compared in full, as
  // the caller has to learn from it how to split the request.
  auto refused = run("orvane_collection_delete_preview", {{"tag_indexes", {tag_no("t1")}}, {"indexes", {"1"}}});
  EXPECT_EQ(refused.text, "pass tag_indexes on their own: tags are previewed apart from collections and folders.");
  auto shown = run("orvane_collection_delete_preview", {{"tag_indexes", {tag_no("t1")}}});
  ASSERT_TRUE(shown.ok) << shown.text;
  // The tag asked for and its children are counted apart: A gives `tags` 1, and A1 below it gives
  // `child_tags` 1, not a total of 2.
  EXPECT_EQ(shown.reply["tags"], 1);
  EXPECT_EQ(shown.reply["child_tags"], 1);
  const std::string token = shown.reply["confirm_token"];
  auto deleted = run("orvane_node_delete", {{"tree", "tag"}, {"index", tag_no("t1")}, {"confirm_token", token}});
  ASSERT_TRUE(deleted.ok) << deleted.text;
  // B went with the first deletion and A with this one, so A1 is the only row left, now without a
  // parent.
  EXPECT_EQ(tags(), "A1<-\n");  // the child moved up
  EXPECT_FALSE(shared_confirm_tokens(app)->holds(token));
  ASSERT_TRUE(call("orvane_undo").ok);
  // Rows are sorted by name and "A" sorts before "A1", so a restored top-level A has to be at
  // position 0.
  EXPECT_EQ(tags().find("A<-\n"), 0u) << tags();
}

// The top-level UCS is the UCS tree itself: a tag named so never gets there
// by a deletion of its parent, nor by an undo that finds its parent gone; it
// takes a number as a clash would.
TEST_F(NodeDelete, ATagNamedUcsReachesTheTopLevelOnlyWithANumber) {
  // Shows the parent's uuid where `tags()` shows its row id, so "UCS<t1" reads the same whatever
  // id the parent has. The LEFT JOIN keeps top-level tags, which have no parent row to match.
  auto places = [&] {
    return core_rows(db(), "SELECT c.name || '<' || COALESCE(p.uuid, '-') FROM tags c LEFT JOIN tags p ON p.id = c.parent_id "
                           "ORDER BY c.name");
  };
  // The child is given the reserved name by SQL while it sits under A, where that name is allowed.
  // Index and numbers are then brought up to date before the tools look at it.
  core_exec(db(), "UPDATE tags SET name = 'UCS' WHERE uuid = 't3'");
  ASSERT_TRUE(domain::mutation::refresh_index_tag_definitions(db(), index));
  number_trees();
  const std::string token = preview({{"tag_indexes", {tag_no("t1")}}});
  auto deleted = run("orvane_node_delete", {{"tree", "tag"}, {"index", tag_no("t1")}, {"confirm_token", token}});
  ASSERT_TRUE(deleted.ok) << deleted.text;
  // A is gone and its child would have become a second top-level "UCS"; it takes the first free
  // number and is called "UCS (1)".
  EXPECT_EQ(places(), "B<-\nUCS (1)<-\n");
  ASSERT_TRUE(call("orvane_undo").ok);
  EXPECT_EQ(places(), "A<-\nB<-\nUCS<t1\n") << "undo gives the child its name back under its parent";

  // The child deleted on its own, then its parent removed meanwhile: the
  // undo puts it back at the top level, numbered.
  number_trees();
  // No token is passed: in this test t3 has no children and is on no file, so it counts as an
  // unused leaf.
  auto leaf = run("orvane_node_delete", {{"tree", "tag"}, {"index", tag_no("t3")}});
  ASSERT_TRUE(leaf.ok) << leaf.text;
  // Removed by SQL and not through a tool, so no undo step is recorded and the undo below still
  // reaches the deletion of t3.
  core_exec(db(), "DELETE FROM tags WHERE uuid = 't1'");
  ASSERT_TRUE(call("orvane_undo").ok);
  EXPECT_EQ(places(), "B<-\nUCS (1)<-\n");
}

// First f1 is deleted and c20, which lay in it, must end at the top level. Then c21 is previewed
// while unlocked and locked again before the deletion, so that a valid token meets the lock.
TEST_F(NodeDelete, AFolderMovesItsChildrenUpAndALockedCollectionSpendsTheToken) {
  const std::string folder = preview({{"indexes", {list_no("lfolder#f1")}}});
  ASSERT_TRUE(run("orvane_node_delete", {{"tree", "collection"}, {"index", list_no("lfolder#f1")}, {"confirm_token", folder}}).ok);
  EXPECT_NE(lists().find("c20<-"), std::string::npos) << lists();
  // The window is told what went, whether or not the assistant mentions it.
  EXPECT_EQ(host->payloads("assistant-deleted").back(),
            json::Json::parse(R"({"kind":"collection_folder","name":"F","undoAvailable":true})"));

  core_exec(db(), "UPDATE lists SET locked = 0 WHERE id = 21");
  // The folder's deletion has already sent a message to the window, so the number so far is noted
  // and compared at the end, not with zero.
  const std::size_t told = host->payloads("assistant-deleted").size();
  const std::string locked = preview({{"indexes", {list_no("list#c21")}}});
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 21");  // locked again after the preview
  const json::Json args{{"tree", "collection"}, {"index", list_no("list#c21")}, {"confirm_token", locked}};
  // The same arguments are sent twice. The first call gets past the token check and stops at the
  // lock; the second stops at the token, which shows that the first one spent it although nothing
  // was deleted. After unlocking, a new preview is needed.
  EXPECT_EQ(run("orvane_node_delete", args).text,
            "this collection is locked in the app; unlock it first to delete (lock is the user's opt-in protection)");
  EXPECT_EQ(run("orvane_node_delete", args).text.rfind(kTokenMismatch, 0), 0u);
  EXPECT_EQ(host->payloads("assistant-deleted").size(), told);  // refusals delete nothing
}

// A library folder a smart rule names: its deletion says the smart
// collection selects nothing from then on; one no rule names says nothing.
TEST_F(NodeDelete, ALibraryFolderNamedByASmartRuleIsNamedInTheReply) {
  // The rule in the smart collection below refers to folders by row id, so the ids are fixed here:
  // 7 is named in `scopeFolderIds`, 8 is not.
  core_exec(db(), "INSERT INTO organizing_folders (id, uuid, name, sort_order, created_at) VALUES (7, 'of7', 'Outdoor', 0, 0), "
                  "(8, 'of8', 'Spare', 1, 0)");
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, locked, created_at, updated_at) VALUES "
                  "(30, 's30', 'smart', 'ByOutdoor', '{\"version\":2,\"query\":\"\",\"scopeFolderIds\":[7]}', 0, 0, 0)");
  number_trees();
  // Organizing folders in the library tree are deleted without a token, while a library in the
  // same tree is refused outright.
  auto named = run("orvane_node_delete", {{"tree", "library"}, {"index", number(ce::OpIndexTree::Library, "of#of7")}});
  ASSERT_TRUE(named.ok) << named.text;
  EXPECT_EQ(named.reply["warnings"],
            json::Json::array({"collection:ByOutdoor names this folder: once it is deleted the smart collection selects "
                               "nothing until the deletion is undone"}));
  auto unnamed = run("orvane_node_delete", {{"tree", "library"}, {"index", number(ce::OpIndexTree::Library, "of#of8")}});
  ASSERT_TRUE(unnamed.ok) << unnamed.text;
  // Comparing the whole text also proves that the `warnings` key is left out when there is nothing
  // to warn of, not sent as an empty list.
  EXPECT_EQ(unnamed.text, R"({"deleted":true,"undo_available":true})");
}

// Adds the registry of what the assistant created to the same seed. Rows put in by SQL are not in
// it, so a test has to register those it wants treated as the assistant's own.
class CollectionDelete : public NodeDelete {
 protected:
  std::shared_ptr<McpOwnRegistry> own() { return shared_own_registry(app); }
};

TEST_F(CollectionDelete, OnlyWhatTheAssistantMadeAndOnlyWithAToken) {
  own()->register_own_collection(10, "c10", "Mine");
  own()->register_own_folder(1, "f1", "Folder");
  // Collections and folders are numbered in separate tables, so id 1 can mean either. No row has
  // the uuid "gone", which makes this record both a rival to the folder and a stale one.
  own()->register_own_collection(1, "gone", "Same id as the folder");
  // The order matters for id 1: the ambiguous case has to run before the last one, because looking
  // up the stale collection drops its record and leaves the folder as the only meaning of 1. Id 20
  // exists in the catalogue but was never registered.
  struct Case {
    json::Json args;
    std::string starts;
    json::Json data;
  } cases[] = {
      {{{"id", 10}, {"kind", "list"}}, "invalid kind (use \"collection\" or \"folder\")", {{"input", "list"}}},
      {{{"id", 20}}, "this id was not created by MCP in this app session", nullptr},
      {{{"id", 1}}, "ambiguous id", nullptr},
      {{{"id", 10}}, std::string(kTokenMissing), nullptr},
      {{{"id", 1}, {"kind", "collection"}}, "this MCP-created collection/folder no longer exists", nullptr},
  };
  for (const auto& c : cases) {
    auto got = run("orvane_collection_delete", c.args);
    EXPECT_EQ(got.code, mcp::kInvalidParams) << c.args.dump();
    EXPECT_EQ(got.text.rfind(c.starts, 0), 0u) << c.args.dump() << ": " << got.text;
    EXPECT_EQ(got.data, c.data) << c.args.dump();
  }
  EXPECT_FALSE(own()->is_own_collection(1));  // the stale record is forgotten

  const std::string folder = preview({{"folder_ids", {1}}});
  // `kind` is trimmed and its case ignored. The one child moved is c20, which the seed puts in
  // this folder.
  auto gone = run("orvane_collection_delete", {{"id", 1}, {"kind", " Folder "}, {"confirm_token", folder}});
  ASSERT_TRUE(gone.ok) << gone.text;
  EXPECT_EQ(gone.text, R"({"deleted":true,"children_moved":1,"undo_available":true})");
  EXPECT_EQ(activity().back().detail, "id=1 deleted (children_moved=1)");
  const std::string list = preview({{"collection_ids", {10}}});
  ASSERT_TRUE(run("orvane_collection_delete", {{"id", 10}, {"confirm_token", list}}).ok);
  EXPECT_EQ(lists().find("c10"), std::string::npos);
  // A repeated deletion is told that the thing was deleted, unlike id 20 above, which was refused
  // as never created by the assistant.
  EXPECT_EQ(run("orvane_collection_delete", {{"id", 10}, {"confirm_token", list}}).text,
            "no collection or folder has the id 10 now: it was deleted (orvane_collection_list_own lists the "
            "collections and folders you created with their ids now)");
}

// What the descriptions of the deleting tools promise of an undo: the tag and
// the collection and the folder come back under the ids they had.
TEST_F(CollectionDelete, AnUndoneDeletionGivesTheOldIdBack) {
  auto made = run("orvane_tag_create", {{"path", "Mine"}});
  ASSERT_TRUE(made.ok) << made.text;
  const auto tag = made.reply["leaf_tag_id"].get<std::int64_t>();
  own()->register_own_collection(10, "c10", "Mine");
  own()->register_own_folder(1, "f1", "F");
  // Looked up by name or uuid and never by id: a row brought back under a new id would then be
  // found and show the wrong number, not just be missing.
  const std::string id_of_tag = "SELECT '' || id FROM tags WHERE name = 'Mine'";
  const std::string id_of_list = "SELECT '' || id FROM lists WHERE uuid = 'c10'";
  const std::string id_of_folder = "SELECT '' || id FROM list_folders WHERE uuid = 'f1'";

  ASSERT_TRUE(run("orvane_tag_delete", {{"tag_id", tag}}).ok);
  ASSERT_TRUE(run("orvane_undo", json::Json::object()).ok);
  EXPECT_EQ(core_rows(db(), id_of_tag), std::to_string(tag) + "\n");
  // The token is fetched inside the call, after the previous undo, so each deletion has its own.
  // Each undo follows its deletion directly and so reverses that one.
  ASSERT_TRUE(run("orvane_collection_delete", {{"id", 10}, {"confirm_token", preview({{"collection_ids", {10}}})}}).ok);
  ASSERT_TRUE(run("orvane_undo", json::Json::object()).ok);
  EXPECT_EQ(core_rows(db(), id_of_list), "10\n");
  ASSERT_TRUE(run("orvane_collection_delete", {{"id", 1}, {"kind", "folder"}, {"confirm_token", preview({{"folder_ids", {1}}})}}).ok);
  ASSERT_TRUE(run("orvane_undo", json::Json::object()).ok);
  EXPECT_EQ(core_rows(db(), id_of_folder), "1\n");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

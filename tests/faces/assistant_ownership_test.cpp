// What the assistant made stays its own through a delete and its undo, from
// either face that undoes: the assistant's orvane_undo and the command line's
// `undo`. The undo puts the node back from its tombstone with its old uuid, a
// tag and a collection under their old ids, a folder under a new row id; the
// assistant's tools must list it and accept it there.
#include <string>

#include "cli/undo_command.h"
#include "domain_mutation/index_updates.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// Selects the branch AssistantOwnership::undo takes. The tests are otherwise the same for both
// values, so the two faces are held to the same results.
enum class UndoFace { Assistant, CommandLine };

// The name does double duty: it labels the trace on a failure and is built into the names of the
// tags, collections and folders of a round, so the two rounds never ask for the same name.
struct FaceCase {
  const char* name;
  UndoFace face;
};
// Both rows run inside one test body, on one fixture and one database, so whatever the first round
// leaves behind is still there in the second.
constexpr FaceCase kFaces[] = {{"orvane_undo", UndoFace::Assistant}, {"orvane undo", UndoFace::CommandLine}};

// Adds to the search fixture the undo through either face, lookups between a row's id and its
// uuid, and a check for a refused call.
class AssistantOwnership : public SearchToolsTest {
 protected:
  // Brings the index's tag definitions in line with the database before a test makes its first
  // tool call. A test that inserts tag rows by SQL has to refresh again, because this has run by
  // then.
  AssistantOwnership() { EXPECT_TRUE(domain::mutation::refresh_index_tag_definitions(*db, *index)); }

  // Undoes one change through the chosen face and expects the count of reverted changes to be
  // exactly 1. No target is passed, so the delete under test has to be the latest change when this
  // is called. A failed ASSERT here leaves this helper but not the test, which is why the callers
  // check the restored id next.
  void undo(UndoFace face) {
    if (face == UndoFace::Assistant) {
      Answer undone = call("orvane_undo", Json::object());
      ASSERT_TRUE(undone.ok) << undone.message;
      EXPECT_EQ(undone.reply["reverted"], 1);
      return;
    }
    // The command line's road is called in process, on states taken from the same app the tools
    // use, so both faces work on one history.
    auto outcome = cli::cli_undo_redo(cli::program_undo_states(app), false, domain::mutation::UndoDirection::Undo);
    ASSERT_EQ(outcome.kind, cli::ChangeOutcome::Kind::Done) << outcome.summary;
    // A result without the field reads as 0 and fails the comparison.
    EXPECT_EQ(outcome.result.value("reverted", 0u), 1u);
  }
  // Finds the present id of a row by its uuid, which is how the tests recognise the same node
  // after an undo. It borrows the fixture's count() to read a single number. The uuid goes into
  // the SQL text as it is, so pass one that uuid_of returned.
  std::uint32_t id_of(const std::string& table, const std::string& uuid) {
    return static_cast<std::uint32_t>(count("SELECT id FROM " + table + " WHERE uuid = '" + uuid + "'"));
  }
  // Reads the uuid of a row that exists now. Call it before the delete, since afterwards the row
  // may no longer be there to ask. With no such row the result is an empty string.
  std::string uuid_of(const std::string& table, std::uint32_t id) {
    std::string uuid;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      // The table name is joined into the text because an SQL parameter can stand for a value but
      // not for a table; the id is bound.
      auto stmt = c.prepare("SELECT uuid FROM " + table + " WHERE id = ?1");
      EXPECT_TRUE(stmt);
      (void)stmt->bind(1, static_cast<std::int64_t>(id));
      // An error from step counts as no row, and a null uuid reads as empty.
      if (stmt->step().value_or(false)) uuid = stmt->get_text(0).value_or("");
    });
    return uuid;
  }
  // Runs a search and keeps just its result handle, the form in which the tools below are told
  // which sounds to work on.
  std::string handle(const char* args) { return search(args)["result_handle"]; }

  // One call that must fail, with the whole message expected from it. Rows that differ only in the
  // id can thus tell a missing node from one that is not the assistant's.
  struct Refusal {
    const char* tool;
    Json args;
    std::string message;
  };
  // Compares the message as a whole, not by a part of it, so a change to a tool's wording has to
  // be made here too. The checks are EXPECTs, which lets the remaining rows run after a failure.
  void expect_refused(const Refusal& c) {
    // The parentheses make the inner sum a std::string first; without them two character pointers
    // would be added, which does not compile.
    SCOPED_TRACE(c.tool + (" " + c.args.dump()));
    Answer refused = call(c.tool, c.args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, mcp::kInvalidParams);
    EXPECT_EQ(refused.message, c.message);
  }
};

// Makes a tag, deletes it, undoes the delete, then lists, applies and renames it by id. The calls
// after the undo are the ones that need the tag to count as the assistant's again.
TEST_F(AssistantOwnership, ATagPutBackByUndoIsStillTheAssistantsUnderItsOldId) {
  for (const auto& face : kFaces) {
    SCOPED_TRACE(face.name);
    const std::string name = std::string("Mine ") + face.name;
    Answer made = call("orvane_tag_create", Json{{"path", name}});
    ASSERT_TRUE(made.ok) << made.message;
    const auto before = made.reply["leaf_tag_id"].get<std::uint32_t>();
    // The uuid has to be taken while the tag still exists; it is the key for finding the tag after
    // the undo.
    const std::string uuid = uuid_of("tags", before);
    Answer deleted = call("orvane_tag_delete", Json{{"tag_id", before}});
    ASSERT_TRUE(deleted.ok) << deleted.message;
    undo(face.face);
    // Looking up by uuid shows that the same tag came back, and not some other tag that happens to
    // have the id.
    const std::uint32_t now = id_of("tags", uuid);
    ASSERT_EQ(now, before) << "the undo gives the tag its old id";

    // Listed before the tag is applied, so attached_files is still 0. The comparison covers the
    // whole array: a tag left over from the first round would make the second round fail here.
    Answer own = call("orvane_tag_list_own", Json::object());
    ASSERT_TRUE(own.ok) << own.message;
    EXPECT_EQ(own.reply["tags"], Json::parse(R"([{"id":)" + std::to_string(now) + R"(,"name":")" + name +
                                              R"(","parent_tag_id":null,"attached_files":0}])"));
    // The inner braces around a single id make a JSON array of one. The search for kick finds ten
    // sounds and none of them carries the tag yet, so all ten count as added.
    Answer applied = call("orvane_tag_apply", Json{{"tag_ids", {now}}, {"result_handle", handle(R"({"queries":["kick"]})")}});
    ASSERT_TRUE(applied.ok) << applied.message;
    EXPECT_EQ(applied.reply["added"], 10);
    // Renaming goes through the ownership rule for changing a tag, a different check from the one
    // for applying it. The steps that follow go by id, so the new name does not matter to them.
    Answer renamed = call("orvane_tag_rename", Json{{"tag_id", now}, {"new_name", name + " renamed"}});
    EXPECT_TRUE(renamed.ok) << renamed.message;

    // Out of the way of the next row: the tag and its sounds go again.
    ASSERT_TRUE(call("orvane_tag_remove", Json{{"tag_ids", {now}}, {"result_handle", handle(R"({"queries":["kick"]})")}}).ok);
    // Deleted for good this time, with no undo, so that the next round's listing holds one tag
    // again.
    ASSERT_TRUE(call("orvane_tag_delete", Json{{"tag_id", now}}).ok);
  }
}

// The id of a deleted tag names no tag: every tool that takes a tag id says
// so and points at the listing. The undo gives the tag that id back, and the
// tools take it there again. A tag the user made stays refused as not the
// assistant's.
TEST_F(AssistantOwnership, ADeletedTagsIdIsToldMissingUntilTheUndoAndAUsersTagNotOwned) {
  // Written straight into the table and not through a tool, so tag 40 exists without being one the
  // assistant made.
  core("INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES (40, 'Users', NULL, 0, 0, 'u40')");
  // The fixture's constructor refreshed the index before this row existed, so it has to be told of
  // tag 40.
  ASSERT_TRUE(domain::mutation::refresh_index_tag_definitions(*db, *index));
  // The refusal of the tools that use a tag on sounds: apply and search. It allows UCS tags as
  // well, which the refusal for changing a tag does not.
  const std::string not_usable =
      "one or more tag_ids cannot be used via MCP; only tags created with orvane_tag_create in this app session and "
      "UCS tags (under the UCS root) are accepted. Note: tags created in a previous app session are no longer usable "
      "after a restart";
  // The refusal of the tools that change the tag itself, here rename and delete. A move to a
  // parent that is not the assistant's has a third wording, written out in its row.
  const std::string not_own =
      "this tag was not created by MCP in this app session; only tags created via orvane_tag_create can be "
      "renamed/deleted/moved (user tags and UCS tags are read-only)";
  for (const auto& face : kFaces) {
    SCOPED_TRACE(face.name);
    Answer made = call("orvane_tag_create", Json{{"path", std::string("Gone ") + face.name}});
    ASSERT_TRUE(made.ok) << made.message;
    const auto old_id = made.reply["leaf_tag_id"].get<std::uint32_t>();
    const std::string uuid = uuid_of("tags", old_id);
    // A second tag that stays alive gives the move rows a valid tag to move, so that their refusal
    // can come from the destination alone. It is made before the delete, which keeps the delete
    // the latest change for the undo.
    Answer mover = call("orvane_tag_create", Json{{"path", std::string("Mover ") + face.name}});
    ASSERT_TRUE(mover.ok) << mover.message;
    // In this test now is the id of the mover, not of the tag put back by the undo as in the test
    // above.
    const auto now = mover.reply["leaf_tag_id"].get<std::uint32_t>();
    ASSERT_TRUE(call("orvane_tag_delete", Json{{"tag_id", old_id}}).ok);
    // For a deleted tag with the id 7 this begins "no tag has the id 7 now: it was deleted".
    const std::string missing = "no tag has the id " + std::to_string(old_id) +
                                " now: it was deleted (orvane_tag_list_own lists the tags you created with their ids "
                                "now)";
    // One handle serves all the rows and also the apply after the undo, so it has to outlive the
    // delete and the undo of the tag.
    const std::string kicks = handle(R"({"queries":["kick"]})");

    // The deleted id is tried in each place a tool takes a tag id: in a list to apply, remove or
    // filter by, as the tag to change, and as the new parent. The rows with 40 repeat most of
    // these with a tag that exists but belongs to the user.
    const Refusal cases[] = {
        {"orvane_tag_apply", Json{{"tag_ids", {old_id}}, {"result_handle", kicks}}, missing},
        {"orvane_tag_remove", Json{{"tag_ids", {old_id}}, {"result_handle", kicks}}, missing},
        {"orvane_search", Json{{"queries", {"kick"}}, {"tag_ids", {old_id}}}, missing},
        {"orvane_tag_rename", Json{{"tag_id", old_id}, {"new_name", "Other"}}, missing},
        {"orvane_tag_delete", Json{{"tag_id", old_id}}, missing},
        {"orvane_tag_move", Json{{"tag_id", now}, {"new_parent_tag_id", old_id}}, missing},
        // The missing id is told first, whatever else the call names.
        {"orvane_tag_apply", Json{{"tag_ids", {40u, old_id}}, {"result_handle", kicks}}, missing},
        {"orvane_tag_apply", Json{{"tag_ids", {40u}}, {"result_handle", kicks}}, not_usable},
        {"orvane_search", Json{{"queries", {"kick"}}, {"tag_ids", {40u}}}, not_usable},
        {"orvane_tag_rename", Json{{"tag_id", 40u}, {"new_name", "Other"}}, not_own},
        {"orvane_tag_delete", Json{{"tag_id", 40u}}, not_own},
        {"orvane_tag_move", Json{{"tag_id", now}, {"new_parent_tag_id", 40u}},
         "destination must be a tag created via orvane_tag_create in this app session; omit new_parent_tag_id to move "
         "to the root"},
    };
    // These calls run between the delete and its undo. If a refused call were recorded as a
    // change, the undo would revert that one and the check of the id after it would fail.
    for (const Refusal& c : cases) expect_refused(c);
    undo(face.face);
    ASSERT_EQ(id_of("tags", uuid), old_id) << "the undo gives the tag its old id";
    // Repeats the first row's call word for word; the undo is what turns its refusal into a
    // success. Ten added also shows that the refused calls had tagged nothing.
    Answer applied = call("orvane_tag_apply", Json{{"tag_ids", {old_id}}, {"result_handle", kicks}});
    ASSERT_TRUE(applied.ok) << applied.message;
    EXPECT_EQ(applied.reply["added"], 10);
    ASSERT_TRUE(call("orvane_tag_remove", Json{{"tag_ids", {old_id}}, {"result_handle", kicks}}).ok);
    ASSERT_TRUE(call("orvane_tag_delete", Json{{"tag_id", old_id}}).ok);
    // The mover goes as well, so a round leaves the user's tag 40 and none of its own.
    ASSERT_TRUE(call("orvane_tag_delete", Json{{"tag_id", now}}).ok);
  }
  // With several missing ids the message turns plural and names them in the order given. Tag 40
  // sits between them and is left out, since it exists; its own refusal is not told while other
  // ids are missing.
  Answer several = call("orvane_tag_apply", Json{{"tag_ids", {900u, 40u, 901u}}, {"result_handle", handle(R"({"queries":["kick"]})")}});
  EXPECT_EQ(several.message, "no tag has the ids 900, 901 now: each was deleted (orvane_tag_list_own lists the tags you "
                             "created with their ids now)");
}

// The same path as for a tag, with two differences: a collection's delete needs a token from a
// preview, and its items have to come back with it.
TEST_F(AssistantOwnership, ACollectionPutBackByUndoIsStillTheAssistantsUnderItsOldId) {
  for (const auto& face : kFaces) {
    SCOPED_TRACE(face.name);
    const std::string name = std::string("Kicks ") + face.name;
    const std::string kicks = handle(R"({"queries":["kick"]})");
    Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", name}, {"from_handle", kicks}}})}});
    ASSERT_TRUE(made.ok) << made.message;
    // One collection was asked for, so the first entry of created is the one.
    const auto before = made.reply["created"][0]["collection_id"].get<std::uint32_t>();
    const std::string uuid = uuid_of("lists", before);
    // A collection the user made afterwards does not keep the put-back one from its old id.
    core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (" + std::to_string(before + 50) +
         ", 'user-" + std::to_string(before) + "', 'collection', 'User " + face.name + "', 0, 0)");
    // The preview hands out the confirm_token that the delete has to send back, so it must come
    // first. It takes a list of ids, while the delete takes a single id.
    Answer preview = call("orvane_collection_delete_preview", Json{{"collection_ids", {before}}});
    ASSERT_TRUE(preview.ok) << preview.message;
    Answer deleted = call("orvane_collection_delete",
                          Json{{"id", before}, {"confirm_token", preview.reply["confirm_token"]}});
    ASSERT_TRUE(deleted.ok) << deleted.message;
    undo(face.face);
    const std::uint32_t now = id_of("lists", uuid);
    ASSERT_EQ(now, before) << "the undo gives the collection its old id";

    Answer own = call("orvane_collection_list_own", Json::object());
    ASSERT_TRUE(own.ok) << own.message;
    // The user's collection inserted above exists at this point too. A size of 1 therefore shows
    // both that the restored one is listed and that the user's is not.
    ASSERT_EQ(own.reply["collections"].size(), 1u) << own.reply.dump();
    EXPECT_EQ(own.reply["collections"][0]["id"], now);
    EXPECT_EQ(own.reply["collections"][0]["name"], name);
    // The ten sounds collected at the start are back, not just the emptied collection under its
    // name.
    EXPECT_EQ(own.reply["collections"][0]["item_count"], 10);
    Answer emptied = call("orvane_collection_remove_items", Json{{"collection_id", now}, {"positions", {1}}});
    ASSERT_TRUE(emptied.ok) << emptied.message;
    // One position removed from ten items leaves nine, read here from the collection itself and
    // not from the tool's reply.
    EXPECT_EQ(members(now).size(), 9u);

    // The second delete gets a token from a preview of its own; the first token belonged to the
    // delete that was undone.
    Answer again = call("orvane_collection_delete_preview", Json{{"collection_ids", {now}}});
    ASSERT_TRUE(again.ok) << again.message;
    // Not undone, so the next round again finds one collection of the assistant's.
    ASSERT_TRUE(call("orvane_collection_delete", Json{{"id", now}, {"confirm_token", again.reply["confirm_token"]}}).ok);
  }
}

// The id of a deleted collection or folder names nothing: the tools that
// take them say so and point at the listing. A collection or folder put back
// by undo answers to its old id. A collection or folder the user made keeps
// each tool's ownership refusal.
TEST_F(AssistantOwnership, TheOldIdsOfADeletedCollectionAndFolderAreToldMissingAnUndoneOnesAnswerAndAUsersNotOwned) {
  // The refusals for a node of the user's differ by the part the id plays in the call. This one is
  // for an id addressed directly, as in rename and remove_items; the three below are for a rating
  // target, a parent folder and a folder to sort.
  const std::string not_own_id =
      "this id was not created by MCP in this app session; ids address only collections/folders created via "
      "orvane_collect. The user's own collections and folders cannot be addressed by name or id, but they CAN be "
      "read and edited by their operation index number (the number shown next to them in the app) through the "
      "tools that take one, such as orvane_collection_organize or orvane_node_reorder";
  const std::string not_own_target =
      "this collection id was not created by MCP in this app session; only MCP-created collections can be used as "
      "a rating target";
  const std::string not_own_parent =
      "parent folder was not created by MCP in this app session; pass an MCP-created folder id or omit it to create "
      "at the root";
  const std::string not_own_sorted =
      "folder was not created by MCP in this app session; pass an MCP-created folder id or omit it to sort the "
      "collection root";
  // Builds the message for an id that names nothing. For example, ("collection", 7, "it was
  // deleted", "the collections") gives "no collection has the id 7 now: it was deleted
  // (orvane_collection_list_own lists the collections you created with their ids now)".
  const auto missing = [](const char* noun, std::uint32_t id, const char* why, const char* listed) {
    return std::string("no ") + noun + " has the id " + std::to_string(id) + " now: " + why +
           " (orvane_collection_list_own lists " + listed + " you created with their ids now)";
  };
  for (const auto& face : kFaces) {
    SCOPED_TRACE(face.name);
    const std::string kicks = handle(R"({"queries":["kick"]})");
    Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", std::string("Gone ") + face.name},
                                                                             {"from_handle", kicks}}})}});
    ASSERT_TRUE(made.ok) << made.message;
    const auto old_list = made.reply["created"][0]["collection_id"].get<std::uint32_t>();
    Answer folder = call("orvane_collection_create_folder", Json{{"name", std::string("Gone folder ") + face.name}});
    ASSERT_TRUE(folder.ok) << folder.message;
    const auto old_folder = folder.reply["folder_id"].get<std::uint32_t>();
    // Both uuids are read before either delete, for the lookups after the undos.
    const std::string list_uuid = uuid_of("lists", old_list);
    const std::string folder_uuid = uuid_of("list_folders", old_folder);
    // The user's own, made afterwards.
    const std::uint32_t users_list = old_list + 50;
    // The distance of 50 keeps the user's rows off the ids just handed out.
    const std::uint32_t users_folder = old_folder + 50;
    // Raw inserts again, so neither row is known to the tools as the assistant's.
    core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (" + std::to_string(users_list) +
         ", 'user-list-" + face.name + "', 'collection', 'User " + face.name + "', 0, 0)");
    core("INSERT INTO list_folders (id, uuid, name, created_at) VALUES (" + std::to_string(users_folder) +
         ", 'user-folder-" + face.name + "', 'User folder " + face.name + "', 0)");
    Answer preview = call("orvane_collection_delete_preview", Json{{"collection_ids", {old_list}}});
    ASSERT_TRUE(preview.ok) << preview.message;
    ASSERT_TRUE(call("orvane_collection_delete", Json{{"id", old_list}, {"kind", "collection"},
                                                      {"confirm_token", preview.reply["confirm_token"]}}).ok);
    // The collection is put back before the folder is deleted. Each undo is expected to revert one
    // change, so each follows directly on its own delete.
    undo(face.face);
    Answer folder_preview = call("orvane_collection_delete_preview", Json{{"folder_ids", {old_folder}}});
    ASSERT_TRUE(folder_preview.ok) << folder_preview.message;
    ASSERT_TRUE(call("orvane_collection_delete", Json{{"id", old_folder}, {"kind", "folder"},
                                                      {"confirm_token", folder_preview.reply["confirm_token"]}}).ok);
    undo(face.face);
    // Looked up after both undos, so the second round of delete and undo must not have disturbed
    // the collection restored by the first.
    const std::uint32_t list_now = id_of("lists", list_uuid);
    const std::uint32_t folder_now = id_of("list_folders", folder_uuid);
    ASSERT_EQ(list_now, old_list) << "the undo gives the collection its old id";
    ASSERT_EQ(folder_now, old_folder) << "the undo gives the folder its old id";
    // A collection deleted for good: its id is given to no later collection.
    Answer doomed = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", std::string("Doomed ") + face.name},
                                                                               {"from_handle", kicks}}})}});
    ASSERT_TRUE(doomed.ok) << doomed.message;
    // The restored nodes answer again, so the rows for missing ids need a collection and a folder
    // whose deletes are not undone.
    const auto gone_list = doomed.reply["created"][0]["collection_id"].get<std::uint32_t>();
    Answer doomed_preview = call("orvane_collection_delete_preview", Json{{"collection_ids", {gone_list}}});
    ASSERT_TRUE(doomed_preview.ok) << doomed_preview.message;
    ASSERT_TRUE(call("orvane_collection_delete", Json{{"id", gone_list}, {"kind", "collection"},
                                                      {"confirm_token", doomed_preview.reply["confirm_token"]}}).ok);
    Answer doomed_folder = call("orvane_collection_create_folder", Json{{"name", std::string("Doomed folder ") + face.name}});
    ASSERT_TRUE(doomed_folder.ok) << doomed_folder.message;
    const auto gone_folder = doomed_folder.reply["folder_id"].get<std::uint32_t>();
    Answer doomed_folder_preview = call("orvane_collection_delete_preview", Json{{"folder_ids", {gone_folder}}});
    ASSERT_TRUE(doomed_folder_preview.ok) << doomed_folder_preview.message;
    ASSERT_TRUE(call("orvane_collection_delete", Json{{"id", gone_folder}, {"kind", "folder"},
                                                      {"confirm_token", doomed_folder_preview.reply["confirm_token"]}}).ok);
    const std::string no_list = missing("collection", gone_list, "it was deleted", "the collections");
    const std::string no_folder = missing("collection folder", gone_folder, "it was deleted", "the folders");

    // The first seven rows name the deleted nodes, the other five the user's. The delete with the
    // token "x" must be told of the missing id and not of the bad token, so the id is checked
    // first. The rename of the user's collection gives no kind and is still refused as not owned.
    const Refusal cases[] = {
        {"orvane_collection_rename", Json{{"id", gone_list}, {"kind", "collection"}, {"new_name", "Other"}}, no_list},
        {"orvane_collection_remove_items", Json{{"collection_id", gone_list}, {"positions", {1}}}, no_list},
        {"orvane_rating_set", Json{{"rating", 1}, {"collection_id", gone_list}}, no_list},
        {"orvane_collection_delete", Json{{"id", gone_list}, {"kind", "collection"}, {"confirm_token", "x"}}, no_list},
        {"orvane_collection_create_folder", Json{{"name", "Inner"}, {"parent_folder_id", gone_folder}}, no_folder},
        {"orvane_collection_sort_children", Json{{"folder_id", gone_folder}}, no_folder},
        {"orvane_collection_rename", Json{{"id", gone_folder}, {"kind", "folder"}, {"new_name", "Other"}}, no_folder},
        {"orvane_collection_rename", Json{{"id", users_list}, {"new_name", "Other"}}, not_own_id},
        {"orvane_collection_remove_items", Json{{"collection_id", users_list}, {"positions", {1}}}, not_own_id},
        {"orvane_rating_set", Json{{"rating", 1}, {"collection_id", users_list}}, not_own_target},
        {"orvane_collection_create_folder", Json{{"name", "Inner"}, {"parent_folder_id", users_folder}}, not_own_parent},
        {"orvane_collection_sort_children", Json{{"folder_id", users_folder}}, not_own_sorted},
    };
    for (const Refusal& c : cases) expect_refused(c);
    // Without a kind the id is looked for among collections and folders both.
    Answer either = call("orvane_collection_rename", Json{{"id", 100000u}, {"new_name", "Other"}});
    // No node ever had the id 100000, yet the wording is that for a deleted one. Without a kind
    // the noun and the listing name both sorts of node.
    EXPECT_EQ(either.message, missing("collection or folder", 100000u, "it was deleted", "the collections and folders"));

    // The restored collection takes the same call that was refused for the deleted one.
    Answer emptied = call("orvane_collection_remove_items", Json{{"collection_id", list_now}, {"positions", {1}}});
    ASSERT_TRUE(emptied.ok) << emptied.message;
    // The restored folder is accepted as a parent here and as the folder to sort below, the two
    // uses refused above for the deleted folder and for the user's.
    Answer inner = call("orvane_collection_create_folder", Json{{"name", "Inner"}, {"parent_folder_id", folder_now}});
    ASSERT_TRUE(inner.ok) << inner.message;
    ASSERT_TRUE(call("orvane_collection_sort_children", Json{{"folder_id", folder_now}}).ok);
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

// A smart collection whose tag was deleted, through every assistant tool that
// takes a scope or names a collection: no tool reads or changes every sound
// through it; reads say it refers to something gone, changes are refused with
// the reason, and its folder counts nothing of it.
#include "collection_tools_fixture.h"
#include "database/write_gate.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "domain_search/smart_members.h"
#include "domain_search/union_cache.h"

namespace orvane::mcp_tools::testing {
namespace {

namespace ce = domain::change_events;

// Folder F holds the smart collection ByT {tag T}; T is on kicks 1-5; the
// plain collection Plain holds rain 1 and 2.
class GoneReferenceTools : public CollectionToolsTest {
 protected:
  GoneReferenceTools() {
    core("INSERT INTO tags (id, name, parent_id, created_at, uuid) VALUES (40, 'T', NULL, 0, 'u-tag-t')");
    lib(1, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 40), (2, 40), (3, 40), (4, 40), (5, 40)");
    core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
         "(70, 'u-f', 'F', NULL, 0, 0)");
    core("INSERT INTO lists (id, uuid, name, kind, parent_folder_id, sort_order, query, created_at, updated_at) "
         "VALUES (71, 'u-byt', 'ByT', 'smart', 70, 0, '{\"version\":2,\"query\":\"\",\"tagIds\":[40]}', 0, 0), "
         "(72, 'u-plain', 'Plain', 'collection', NULL, 1, NULL, 0, 0)");
    core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
         "(72, 2, 1, 0, 0), (72, 2, 2, 1, 0)");
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('mcp_tree_disclosure_enabled', '1')");
    registry->manage(std::make_shared<infra::database::WriteGate>());  // the organize tool's
    rebuild_index();
    number_trees();
    op_index = true;
  }
  Json node(const std::string& identity) { return tree_ref(ce::OpIndexTree::Collection, identity); }
  std::string number(const std::string& identity) { return node(identity)["index"].get<std::string>(); }
  void delete_tag() {
    lib(1, "DELETE FROM lib.file_tags WHERE tag_id = 40");
    core("DELETE FROM tags WHERE id = 40");
    rebuild_index();
  }
  int rated(int rating) {
    return search(Json{{"queries", Json::array()}, {"ratings", {rating}}}.dump().c_str())["total_count"].get<int>();
  }
};

TEST_F(GoneReferenceTools, NoToolReadsOrChangesEverySoundThroughIt) {
  const Json by_t = Json::array({node("list#u-byt")});
  ASSERT_EQ(search(Json{{"queries", Json::array()}, {"scope_index", by_t}}.dump().c_str())["total_count"], 5);
  delete_tag();
  const int rated_one = rated(1);

  // Tools that take it as a scope refuse it, with the reason, and change nothing.
  const std::string gone = "smart-collection-references-missing";
  expect_refusals("orvane_search", {{Json{{"queries", Json::array()}, {"scope_index", by_t}}, gone, nullptr}});
  expect_refusals("orvane_rating_set", {{Json{{"rating", 1}, {"scope_index", by_t}}, gone, nullptr}});
  Answer batch = call("orvane_batch", Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 1}, {"scope_index", by_t}}}}});
  EXPECT_FALSE(batch.ok) << batch.reply.dump();
  EXPECT_NE(batch.message.find(gone), std::string::npos) << batch.message;
  EXPECT_EQ(rated(1), rated_one);

  // Its folder counts nothing of it, as the window's tree and get collections do.
  Answer in_folder = call("orvane_search", Json{{"queries", Json::array()}, {"scope_index", {node("lfolder#u-f")}}});
  ASSERT_TRUE(in_folder.ok) << in_folder.message;
  EXPECT_EQ(in_folder.reply["total_count"], 0);

  // Reads say so in their status.
  Answer stats = call("orvane_collection_stats", Json{{"indexes", {number("list#u-byt")}}});
  ASSERT_TRUE(stats.ok) << stats.message;
  EXPECT_EQ(stats.reply["collections"][0]["status"], "references_missing");
  EXPECT_EQ(stats.reply["collections"][0]["total_files"], 0);
  Answer tree = call("orvane_collection_tree", Json{{"include_counts", true}});
  ASSERT_TRUE(tree.ok) << tree.message;
  Json smart_node;
  for (const auto& n : tree.reply["nodes"])
    if (n["name"] == "ByT") smart_node = n;
  EXPECT_TRUE(smart_node["item_count"].is_null()) << tree.reply.dump();
  EXPECT_EQ(smart_node["count_status"], "references_missing") << tree.reply.dump();
  Answer rule = call("orvane_smart_query_get", Json{{"index", number("list#u-byt")}});
  ASSERT_TRUE(rule.ok) << rule.message;
  EXPECT_EQ(rule.reply["status"], "references_missing");

  // A transfer from it is refused and Plain keeps its two sounds.
  Answer moved = call("orvane_collection_organize",
                      Json{{"ops", {Json{{"op", "transfer"}, {"source", number("list#u-byt")}, {"target", number("list#u-plain")}}}}});
  ASSERT_TRUE(moved.ok) << moved.message;
  EXPECT_EQ(moved.reply["ok"], false) << moved.reply.dump();
  EXPECT_EQ(moved.reply["code"], "evaluation_unavailable");
  const std::string why = std::string("collection:ByT: ") + domain::search::kSmartMissingReference;
  EXPECT_EQ(moved.reply["hint"], why) << "the refusal says why, as every other face does";
  Answer merged = call("orvane_collection_organize",
                       Json{{"ops", {Json{{"op", "merge"}, {"sources", {number("list#u-byt")}}, {"target", number("list#u-plain")}}}}});
  ASSERT_TRUE(merged.ok) << merged.message;
  EXPECT_EQ(merged.reply["code"], "evaluation_unavailable") << merged.reply.dump();
  EXPECT_EQ(merged.reply["hint"], why) << merged.reply.dump();
  EXPECT_EQ(members(72).size(), 2u);
}

// A scope on the folder that holds it: the folder stands for its other
// collections, and every tool says which one it left out and why, in the
// command line's words; also once the folder's union is cached, as the
// program caches it for the next search.
TEST_F(GoneReferenceTools, AFolderScopeSaysWhichSmartCollectionItLeftOut) {
  registry->manage(std::make_shared<ce::DataEpoch>());
  registry->manage(std::make_shared<domain::search::UnionCache>());
  core("UPDATE lists SET parent_folder_id = 70 WHERE id = 72");  // Plain beside ByT
  rebuild_index();
  number_trees();
  delete_tag();
  const Json folder = Json::array({node("lfolder#u-f")});
  const Json said = Json::array({std::string("collection:ByT: ") + domain::search::kSmartMissingReference});
  for (const char* round : {"the first search", "the search from the cached union"}) {
    SCOPED_TRACE(round);
    Answer found = call("orvane_search", Json{{"queries", Json::array()}, {"scope_index", folder}});
    ASSERT_TRUE(found.ok) << found.message;
    EXPECT_EQ(found.reply["total_count"], 2) << "Plain's two sounds";
    EXPECT_EQ(found.reply["warnings"], said) << found.reply.dump();
  }
  Answer rated = call("orvane_rating_set", Json{{"rating", 1}, {"scope_index", folder}});
  ASSERT_TRUE(rated.ok) << rated.message;
  EXPECT_EQ(rated.reply["target_files"], 2);
  EXPECT_EQ(rated.reply["warnings"], said) << rated.reply.dump();
  Answer batch = call("orvane_batch", Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 2}, {"scope_index", folder}}}}});
  ASSERT_TRUE(batch.ok) << batch.message;
  EXPECT_EQ(batch.reply["ops"][0]["target_files"], 2);
  EXPECT_EQ(batch.reply["ops"][0]["warnings"], said) << batch.reply.dump();
  // A folder whose collections all select says nothing.
  core("UPDATE lists SET parent_folder_id = NULL WHERE id = 71");
  Answer clean = call("orvane_search", Json{{"queries", Json::array()}, {"scope_index", folder}});
  ASSERT_TRUE(clean.ok) << clean.message;
  EXPECT_FALSE(clean.reply.contains("warnings")) << clean.reply.dump();
}

// An AND rule of two tags, one deleted through the assistant: the rule stays
// as stored, so it never widens to the other tag's sounds; it is refused as a
// scope with the reason until the undo brings the tag back.
TEST_F(GoneReferenceTools, AnAndRuleOfADeletedTagStaysAsStoredAndIsRefused) {
  Answer wood = call("orvane_tag_create", Json{{"path", "Wood"}});
  ASSERT_TRUE(wood.ok) << wood.message;
  Answer door = call("orvane_tag_create", Json{{"path", "Door"}});
  ASSERT_TRUE(door.ok) << door.message;
  const std::string w = std::to_string(wood.reply["leaf_tag_id"].get<int>()), d = std::to_string(door.reply["leaf_tag_id"].get<int>());
  lib(1, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, " + w + "), (1, " + d + "), (2, " + d + ")");
  const std::string rule = R"({"version":2,"query":"","tagIds":[)" + w + "," + d + R"(],"tagMode":"AND"})";
  core("INSERT INTO lists (id, uuid, name, kind, parent_folder_id, sort_order, query, created_at, updated_at) "
       "VALUES (73, 'u-bywd', 'ByWD', 'smart', NULL, 2, '" + rule + "', 0, 0)");
  rebuild_index();
  number_trees();
  const Json by_wd = Json::array({node("list#u-bywd")});
  const Json scoped{{"queries", Json::array()}, {"scope_index", by_wd}};
  ASSERT_EQ(search(scoped.dump().c_str())["total_count"], 1);

  // The preview says what the deletion does to the rule.
  const std::string wood_uuid = text("SELECT uuid FROM tags WHERE id = " + w);
  Answer preview = call("orvane_collection_delete_preview",
                        Json{{"tag_indexes", {tree_ref(ce::OpIndexTree::Tag, "tag#" + wood_uuid)["index"]}}});
  ASSERT_TRUE(preview.ok) << preview.message;
  EXPECT_EQ(preview.reply["warnings"],
            Json::array({"collection:ByWD names this tag: once it is deleted the smart collection selects nothing until "
                         "the deletion is undone"}))
      << preview.reply.dump();

  Answer deleted = call("orvane_tag_delete", Json{{"tag_id", wood.reply["leaf_tag_id"]}});
  ASSERT_TRUE(deleted.ok) << deleted.message;
  // The deletion's reply names it as the preview did.
  EXPECT_EQ(deleted.reply["warnings"], preview.reply["warnings"]) << deleted.reply.dump();
  EXPECT_EQ(text("SELECT query FROM lists WHERE id = 73"), rule);
  expect_refusals("orvane_search", {{scoped, "smart-collection-references-missing", nullptr}});
}

// A scope node that holds no sound (here an empty collection beside Plain) is
// said by place on every tool that takes a scope; one that holds sounds is not.
TEST_F(GoneReferenceTools, AScopeNodeThatHoldsNoSoundIsSaid) {
  core("INSERT INTO lists (id, uuid, name, kind, parent_folder_id, sort_order, query, created_at, updated_at) "
       "VALUES (74, 'u-empty', 'Empty', 'collection', NULL, 2, NULL, 0, 0)");
  rebuild_index();
  number_trees();
  const Json scope = Json::array({node("list#u-plain"), node("list#u-empty")});
  const Json said = Json::array({"scope_index[1] holds no sound"});
  Answer found = call("orvane_search", Json{{"queries", Json::array()}, {"scope_index", scope}});
  ASSERT_TRUE(found.ok) << found.message;
  EXPECT_EQ(found.reply["total_count"], 2);
  EXPECT_EQ(found.reply["warnings"], said) << found.reply.dump();
  Answer rated = call("orvane_rating_set", Json{{"rating", 1}, {"scope_index", scope}});
  ASSERT_TRUE(rated.ok) << rated.message;
  EXPECT_EQ(rated.reply["target_files"], 2);
  EXPECT_EQ(rated.reply["warnings"], said) << rated.reply.dump();
  Answer batch = call("orvane_batch", Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 2}, {"scope_index", scope}}}}});
  ASSERT_TRUE(batch.ok) << batch.message;
  EXPECT_EQ(batch.reply["ops"][0]["warnings"], said) << batch.reply.dump();
  Answer plain = call("orvane_search", Json{{"queries", Json::array()}, {"scope_index", Json::array({node("list#u-plain")})}});
  ASSERT_TRUE(plain.ok) << plain.message;
  EXPECT_FALSE(plain.reply.contains("warnings")) << plain.reply.dump();
}

// The organize tool's keep_matching and remove_matching by UCS tags: one
// outside the vocabulary is refused with ucs_tag_unknown (a code the tool's
// description lists), its hint naming it, and changes nothing; one of the
// vocabulary that no sound carries (WATER, made but on no sound; EXPLOSIONS,
// never made) is the empty set it is, said in the op's warnings: a removal
// removes nothing, a keep keeps only what the other tags hold.
TEST_F(GoneReferenceTools, AUcsTagIsRefusedOutsideTheVocabularyAndIsTheEmptySetItIsOnNoSound) {
  core("INSERT INTO tags (id, name, parent_id, created_at, uuid) VALUES (80, 'UCS', NULL, 0, 'u-ucs'), "
       "(81, 'WATER', 80, 0, 'u-water'), (82, 'AIR', 80, 0, 'u-air')");
  lib(2, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 82)");
  rebuild_index();
  number_trees();
  auto organize = [&](const std::string& op, const Json& tags) {
    return call("orvane_collection_organize",
                Json{{"ops", {Json{{"op", op}, {"target", number("list#u-plain")}, {"ucs_tags", tags}}}}});
  };
  const std::string description = tool_description("orvane_collection_organize");
  for (const Json& tags : {Json::array({"NOPE"}), Json::array({"AIR", "AIR/NOPE"}), Json::array({"AIR/"})}) {
    SCOPED_TRACE(tags.dump());
    for (const char* op : {"keep_matching", "remove_matching"}) {
      Answer refused = organize(op, tags);
      ASSERT_TRUE(refused.ok) << refused.message;
      EXPECT_EQ(refused.reply["ok"], false) << refused.reply.dump();
      EXPECT_EQ(refused.reply["code"], "ucs_tag_unknown") << refused.reply.dump();
      EXPECT_NE(description.find("ucs_tag_unknown"), std::string::npos) << "a code the tool's list holds";
      EXPECT_NE(refused.reply.value("hint", "").find("\"" + tags.back().get<std::string>() + "\""), std::string::npos)
          << refused.reply.dump();
      EXPECT_EQ(members(72).size(), 2u);
    }
  }
  struct Row {
    const char* op;
    Json tags;
    std::vector<std::string> said;
    std::size_t members;
  };
  const std::string none_left = "the filter matches no item of the collection, so keep_matching removed every item it could judge";
  for (const Row& row : std::vector<Row>{
           {"remove_matching", {"WATER"}, {"the UCS tag WATER holds no sound",
                                           "the filter matches no item of the collection, so nothing was removed"}, 2},
           {"keep_matching", {"AIR", "WATER"}, {"the UCS tag WATER holds no sound"}, 1},
           {"keep_matching", {"air"}, {}, 1},
           {"remove_matching", {"EXPLOSIONS", "AIR"}, {"the UCS tag EXPLOSIONS holds no sound"}, 0},
           {"keep_matching", {"WATER"}, {"the UCS tag WATER holds no sound", none_left}, 0},
       }) {
    SCOPED_TRACE(std::string(row.op) + " " + row.tags.dump());
    Answer done = organize(row.op, row.tags);
    ASSERT_TRUE(done.ok) << done.message;
    ASSERT_EQ(done.reply["ok"], true) << done.reply.dump();
    const Json warnings = done.reply["results"][0].value("warnings", Json::array());
    EXPECT_EQ(warnings, Json(row.said)) << done.reply.dump();
    EXPECT_EQ(members(72).size(), row.members);
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

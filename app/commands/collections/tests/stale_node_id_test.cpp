// A collection or folder deleted elsewhere (the command line, the assistant)
// while the window still shows it: every window command that takes its id
// refuses with the sentence the other faces give, and stores nothing.
#include "collection_harness.h"

namespace orvane::commands::collections::testing {
namespace {

class StaleNodeIds : public CollectionCommandsTest {
 protected:
  std::uint32_t made(const char* command, Json args) {
    auto r = call(command, args);
    EXPECT_TRUE(r.ok) << command << r.value.dump();
    return r.ok ? r.value.get<std::uint32_t>() : 0;
  }
  Json tree() { return call("get_collection_tree", Json::object()).value; }
  std::size_t announcements() { return host->payloads("data-changed").size(); }
};

TEST_F(StaleNodeIds, EveryCommandTakingADeletedIdRefusesAsTheOtherFacesDo) {
  const auto live_folder = made("create_collection_folder", {{"name", "Live folder"}});
  const auto live = made("create_collection", {{"name", "Live"}, {"parentFolderId", live_folder}});
  const auto collection = made("create_collection", {{"name", "Gone"}});
  const auto smart = made("create_smart_collection", {{"name", "Gone smart"}, {"queryJson", R"({"version":2,"query":"rain"})"}});
  const auto folder = made("create_collection_folder", {{"name", "Gone folder"}});
  ASSERT_TRUE(call("add_collection_items", {{"listId", collection}, {"keys", {{1, 1}}}}).ok);
  // Deleted as the command line deletes them: straight from the catalogue.
  core("DELETE FROM lists WHERE id IN (" + std::to_string(collection) + ", " + std::to_string(smart) + ")");
  core("DELETE FROM list_folders WHERE id = " + std::to_string(folder));

  const auto gone = [](const char* noun, std::uint32_t id) {
    return std::string("no ") + noun + " has the id " + std::to_string(id) + ": it no longer exists, or never did";
  };
  const std::string no_list = gone("collection", collection);
  const std::string no_smart = gone("collection", smart);
  const std::string no_folder = gone("collection folder", folder);
  const Json items = Json::array({Json::array({1, 1})});
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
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
  };
  const Json before = tree();
  const auto members = core_int("SELECT COUNT(*) FROM list_items");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    const auto told = announcements();
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, c.error);
    EXPECT_EQ(tree(), before) << "nothing is stored";
    EXPECT_EQ(core_int("SELECT COUNT(*) FROM list_items"), members);
    EXPECT_EQ(announcements(), told);
  }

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
  for (const auto& c : healthy) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    auto r = call(c.command, c.args);
    EXPECT_TRUE(r.ok) << r.value.dump();
  }
  EXPECT_EQ(tree()["folders"].size(), 0u);
}

}  // namespace
}  // namespace orvane::commands::collections::testing

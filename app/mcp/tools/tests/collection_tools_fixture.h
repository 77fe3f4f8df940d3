#pragma once
// The collection tools over the search group's catalogue: what the assistant
// makes comes from its own tools (collect, create_folder), what the user made
// is written into core.db directly.
#include <string>

#include "domain_scratch/scratch_store.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {

class CollectionToolsTest : public SearchToolsTest {
 protected:
  using Json = json::Json;

  // An own collection of the first `n` kicks by name (Kick 1 … Kick n).
  std::uint32_t own_collection(const std::string& name, int n = 5, const char* parent = nullptr) {
    std::string handle = search(R"({"queries":["kick"]})")["result_handle"];
    Json spec = {{"name", name}, {"from_handle", handle}, {"take_top", n}};
    Json args = {{"collections", Json::array({spec})}};
    if (parent) args["parent_folder_name"] = parent;
    Answer a = call("orvane_collect", args);
    EXPECT_TRUE(a.ok) << a.message;
    return a.ok ? a.reply["created"][0]["collection_id"].get<std::uint32_t>() : 0;
  }
  std::uint32_t own_folder(const std::string& name, std::optional<std::uint32_t> parent = std::nullopt) {
    Json args = {{"name", name}};
    if (parent) args["parent_folder_id"] = *parent;
    Answer a = call("orvane_collection_create_folder", args);
    EXPECT_TRUE(a.ok) << a.message;
    return a.ok ? a.reply["folder_id"].get<std::uint32_t>() : 0;
  }
  // A folder or collection of the user's (not the assistant's).
  std::int64_t user_folder(const std::string& name, const std::string& parent = "NULL") {
    core("INSERT INTO list_folders (uuid, name, parent_folder_id, sort_order, created_at) VALUES ('uf-" + name +
         "', '" + name + "', " + parent + ", 0, 0)");
    return count("SELECT id FROM list_folders WHERE uuid = 'uf-" + name + "'");
  }
  std::int64_t user_collection(const std::string& name, int sort_order = 0) {
    core("INSERT INTO lists (uuid, kind, name, sort_order, created_at, updated_at) VALUES ('ul-" + name +
         "', 'collection', '" + name + "', " + std::to_string(sort_order) + ", 0, 0)");
    return count("SELECT id FROM lists WHERE uuid = 'ul-" + name + "'");
  }
  std::string text(const std::string& sql) {
    std::string out;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto stmt = c.prepare(sql);
      if (stmt && stmt->step().value_or(false)) out = stmt->get_text(0).value_or("");
    });
    return out;
  }
  // Names of one table's rows under a parent, in display order, joined by ",".
  std::string order_of(const std::string& table, const std::string& parent = "IS NULL") {
    std::string out;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT name FROM " + table + " WHERE parent_folder_id " + parent +
                            (table == "lists" ? " AND kind IN ('collection', 'smart')" : "") +
                            " ORDER BY sort_order, name");
      while (stmt && stmt->step().value_or(false)) out += (out.empty() ? "" : ",") + stmt->get_text(0).value_or("");
    });
    return out;
  }
  // The Scratch tab of this run, its items written by `exec_scratch`.
  void open_scratch() {
    auto opened = domain::scratch::open_scratch_store(tmp.path() / "scratch");
    ASSERT_TRUE(opened) << opened.error().display();
    store = *opened;
    registry->manage(store);
  }
  void exec_scratch(const std::string& sql) {
    store->with_conn([&](infra::database::Connection& c) { ASSERT_TRUE(c.execute_batch(sql)); });
  }
  std::shared_ptr<domain::scratch::ScratchStore> store;

  Answer undo() {
    Answer a = call("orvane_undo", "{}");
    EXPECT_TRUE(a.ok) << a.message;
    return a;
  }
};

}  // namespace orvane::mcp_tools::testing

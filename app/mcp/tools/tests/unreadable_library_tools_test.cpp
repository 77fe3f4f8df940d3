// A library whose catalogue is refused as damaged when it opens (the first
// page of any of its tables and indexes zeroed, in turn): every tool that
// reads or changes sounds it reaches says that library could not be read, by
// number and without a path, never answering as if it held no sounds, and
// the file is not written.
#include <filesystem>
#include <fstream>

#include "collection_tools_fixture.h"
#include "database/db.h"
#include "domain_mutation/mut_error.h"
#include "test_support/zeroed_page.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

class UnreadableLibraryTools : public CollectionToolsTest {
 protected:
  std::filesystem::path meta_two() const {
    return db->data_dir() / "libs" / domain::search::testing::lib_uuid(2) / "meta.db";
  }
  // Library 2's catalogue as it was made (kept aside once), with the first
  // page of `name` zeroed; the index built again, as the next start builds it.
  void damage_library_two(const std::string& name) {
    infra::database::clear_library_connections(*db);
    const auto whole = tmp.path() / "whole-meta.db";
    if (!std::filesystem::exists(whole)) std::filesystem::copy_file(meta_two(), whole);
    std::filesystem::remove(meta_two());
    std::filesystem::copy_file(whole, meta_two());
    orvane::testing::zero_root_page(meta_two(), name);
    rebuild_index();
  }
  static std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void number_trees() {
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
         "('mcp_op_index_enabled', '1')");
    if (!registry->try_get<domain::change_events::OpIndexState>()) registry->manage(op_index_state);
    auto inner = op_index_state->inner.lock();
    ASSERT_TRUE(inner);
    ASSERT_TRUE(domain::change_events::rebuild_op_index(*db, **inner));
  }
  std::string number(domain::change_events::OpIndexTree tree, const std::string& identity) {
    auto inner = op_index_state->inner.lock();
    const auto& numbers = (*inner)->numbering[static_cast<std::size_t>(tree)].numbers;
    auto it = numbers.find(identity);
    return it == numbers.end() ? std::string("?") : std::to_string(it->second);
  }
  std::shared_ptr<domain::change_events::OpIndexState> op_index_state =
      std::make_shared<domain::change_events::OpIndexState>(true);
};

bool says_library_two_unread(const Json& reply) {
  for (const auto& w : reply.value("warnings", Json::array()))
    if (w.is_string() && w.get<std::string>().rfind("library #2 could not be read (its catalogue is damaged)", 0) == 0 &&
        w.get<std::string>().find('/') == std::string::npos)
      return true;
  return false;
}

TEST_F(UnreadableLibraryTools, EveryToolReachingADamagedLibraryNamesItAndAHealthyOneIsNotNamed) {
  const std::int64_t mix = user_collection("Mix");
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (" + std::to_string(mix) +
       ", 1, 1, 1, 0), (" + std::to_string(mix) + ", 2, 1, 2, 0)");
  number_trees();
  const std::string n_mix = number(domain::change_events::OpIndexTree::Collection, "list#ul-Mix");
  const std::string n_two = number(domain::change_events::OpIndexTree::Library, "lib#" + domain::search::testing::lib_uuid(2));

  struct Case {
    std::string tool;
    Json args;
    std::function<bool(const Json&)> named;
  };
  const std::vector<Case> cases = {
      {"orvane_search", Json{{"queries", {"rain"}}}, says_library_two_unread},
      {"orvane_rating_set", Json{{"rating", 3}, {"scope_index", {{{"tree", "collection"}, {"index", n_mix}}}}},
       [](const Json& r) { return says_library_two_unread(r) && r.value("libraries_failed", 0) == 1; }},
      {"orvane_search", Json{{"queries", {""}}, {"scope_index", {{{"tree", "collection"}, {"index", n_mix}}}}},
       says_library_two_unread},
      {"orvane_search", Json{{"queries", {""}}, {"scope_index", {{{"tree", "library"}, {"index", n_two}}}}},
       says_library_two_unread},
      {"orvane_collection_stats", Json{{"indexes", {n_mix}}},
       [](const Json& r) {
         const Json& entry = r["collections"][0];
         return entry.value("unreadable_libraries", 0) == 1 && says_library_two_unread(entry);
       }},
      {"orvane_library_stats", Json::object(), [](const Json& r) { return r.value("unreadable_libraries", 0) == 1; }},
  };
  // Healthy first: nothing is named.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " (healthy)");
    Answer a = call(c.tool, c.args);
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_FALSE(a.reply.dump().find("could not be read") != std::string::npos) << a.reply.dump();
  }
  infra::database::clear_library_connections(*db);
  const auto names = orvane::testing::btree_names(meta_two());
  ASSERT_GE(names.size(), 15u);
  for (const auto& name : names) {
    damage_library_two(name);
    const std::string before = bytes_of(meta_two());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.tool + " with the first page of " + name + " zeroed");
      Answer a = call(c.tool, c.args);
      ASSERT_TRUE(a.ok) << a.message;
      EXPECT_TRUE(c.named(a.reply)) << a.reply.dump();
    }
    EXPECT_EQ(bytes_of(meta_two()), before) << name << ": the damaged catalogue was written";
  }
}

// A library found damaged while the program runs, its sounds still in the
// index: a search leaves them out of its count as its warning says, a change
// of a handle that held them counts the library as failed, and one of a
// handle that held nothing else is refused as the damage, nothing stored.
TEST_F(UnreadableLibraryTools, ALibraryDamagedWhileItsSoundsAreInTheIndexIsLeftOutOfTheAnswerThatSaysSo) {
  core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (1, 'UCS', NULL, 0), (2, 'RAIN', 1, 0), (3, 'GENERAL', 2, 0)");
  rebuild_index();
  const Json healthy = search(R"({"queries":["rain","kick"]})");
  const std::string handle = healthy["result_handle"];
  const std::string only_rain = search(R"({"queries":["rain"]})")["result_handle"];
  infra::database::mark_catalogue_damaged(*db, domain::search::testing::lib_uuid(2), "database disk image is malformed");

  const Json found = search(R"({"queries":["rain","kick"]})");
  EXPECT_LT(found["total_count"].get<int>(), healthy["total_count"].get<int>()) << found.dump();
  EXPECT_TRUE(says_library_two_unread(found)) << found.dump();
  Answer rated = call("orvane_rating_set", Json{{"rating", 4}, {"result_handle", handle}});
  ASSERT_TRUE(rated.ok) << rated.message;
  EXPECT_EQ(rated.reply["libraries_failed"], 1) << rated.reply.dump();
  EXPECT_TRUE(says_library_two_unread(rated.reply)) << rated.reply.dump();
  const std::string before = bytes_of(meta_two());
  for (const auto& [tool, args] : {std::pair{"orvane_rating_set", Json{{"rating", 5}, {"result_handle", only_rain}}},
                                   std::pair{"orvane_tag_apply", Json{{"tag_ids", {3}}, {"result_handle", only_rain}}}}) {
    SCOPED_TRACE(tool);
    Answer refused = call(tool, args);
    EXPECT_FALSE(refused.ok) << refused.reply.dump();
    EXPECT_EQ(refused.message, domain::mutation::kCatalogueDamaged);
  }
  EXPECT_EQ(bytes_of(meta_two()), before) << "the damaged catalogue was written";
  // The same count the next start gives, its index read without the library.
  rebuild_index();
  EXPECT_EQ(search(R"({"queries":["rain","kick"]})")["total_count"], found["total_count"]);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

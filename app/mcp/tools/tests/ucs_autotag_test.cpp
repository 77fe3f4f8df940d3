// orvane_ucs_autotag over a real catalogue: every library or the ones named
// by tree number, repeats counted once, idempotent runs, one undo step, and
// reading tools answering while a run holds the gate.
#include <future>
#include <mutex>
#include <shared_mutex>

#include "catalogue_holder.h"
#include "database/write_gate.h"
#include "domain_change_events/op_index.h"
#include "domain_mutation/mut_error.h"
#include "domain_library/scan_job.h"
#include "mcp/deps.h"
#include "mcp_tools/write_gate_tool_gate.h"
#include "search_harness.h"
#include "test_support/eventually.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
namespace ce = domain::change_events;

// The index refresh the program's scan port does: rebuilt from the catalogue.
class RebuildingPort final : public domain::library::ScanIndexPort {
 public:
  explicit RebuildingPort(std::function<void()> rebuild) : rebuild_(std::move(rebuild)) {}
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override { return true; }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override { return {}; }
  Result<void, std::string> rebuild_and_swap() override {
    ++rebuilds;
    rebuild_();
    return {};
  }
  int rebuilds = 0;

 private:
  std::function<void()> rebuild_;
};

class UcsAutotagTest : public SearchToolsTest {
 protected:
  UcsAutotagTest() {
    port = std::make_shared<RebuildingPort>([this] {
      if (before_rebuild) before_rebuild();
      rebuild_index();
    });
    registry->manage<domain::library::ScanIndexPort>(port);
  }

  std::shared_ptr<RebuildingPort> port;
  std::function<void()> before_rebuild;
};

TEST_F(UcsAutotagTest, TagsEveryLibraryOnceAndAgainChangesNothing) {
  ASSERT_EQ(call("orvane_tag_stats", "{}").reply["ucs_tagged_files"], 0);
  Answer first = call("orvane_ucs_autotag", "{}");
  ASSERT_TRUE(first.ok) << first.message;
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.reply.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"target_libraries", "tagged_files", "created_tags", "new_attachments",
                                            "libraries_failed"}));
  EXPECT_EQ(first.reply["target_libraries"], 2);
  EXPECT_EQ(first.reply["libraries_failed"], 0);
  EXPECT_GE(first.reply["tagged_files"].get<int>(), 10);  // the rain at least
  EXPECT_GT(first.reply["created_tags"].get<int>(), 0);
  EXPECT_GE(first.reply["new_attachments"].get<int>(), first.reply["tagged_files"].get<int>());
  EXPECT_EQ(port->rebuilds, 1);
  // Shared vocabulary: the tags it made are not the assistant's to rename or delete.
  EXPECT_EQ(call("orvane_tag_list_own", "{}").reply["tags"], Json::array());
  // The tags are the index's now: tag statistics count them.
  EXPECT_GE(call("orvane_tag_stats", "{}").reply["ucs_tagged_files"].get<int>(), 10);  // the rain at least

  Answer again = call("orvane_ucs_autotag", R"({"scope_index": null})");
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.reply["new_attachments"], 0);
  EXPECT_EQ(again.reply["created_tags"], 0);
  EXPECT_EQ(port->rebuilds, 1);  // nothing new: no rebuild

  // The one undo step takes the attachments back; the tags stay.
  std::int64_t tags = count("SELECT COUNT(*) FROM tags");
  Answer undone = call("orvane_undo", "{}");
  ASSERT_TRUE(undone.ok) << undone.message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), tags);
  EXPECT_EQ(call("orvane_tag_stats", "{}").reply["ucs_tagged_files"], 0);
}

TEST_F(UcsAutotagTest, NamedLibrariesAndFoldersCountOnce) {
  number_trees();
  struct Case {
    Json refs;
    int libraries;
  } cases[] = {
      {Json::array({library_ref(2), weather_ref()}), 1},  // the folder holds the same library
      {Json::array({weather_ref()}), 1},
      {Json::array({library_ref(1), library_ref(1)}), 1},
      {Json::array({library_ref(1), weather_ref()}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refs.dump());
    Answer a = call("orvane_ucs_autotag", Json{{"scope_index", c.refs}});
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["target_libraries"], c.libraries);
  }
}

// With a library set active, every library is every library of the set: one
// the set hides is not tagged, and one named that the set hides is said.
TEST_F(UcsAutotagTest, TheActiveLibrarySetBoundsTheRun) {
  number_trees();
  auto links = [&](int library) {
    std::int64_t n = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library),
                                            [&](infra::database::Connection& c) {
      n = c.query_i64("SELECT COUNT(*) FROM lib.file_tags").value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return n;
  };
  core("INSERT INTO library_sets (id, uuid, name, sort_order, created_at) VALUES (1, 's1', 'Two', 0, 0)");
  core("INSERT INTO library_set_members (set_id, library_id) VALUES (1, 2)");
  core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('active_library_set_uuid', 's1')");
  Answer named = call("orvane_ucs_autotag", Json{{"scope_index", Json::array({library_ref(1)})}});
  ASSERT_TRUE(named.ok) << named.message;
  EXPECT_EQ(named.reply["target_libraries"], 0);
  EXPECT_EQ(named.reply["warnings"],
            Json::array({"1 library named is outside the active library set and was left out"}));
  Answer every = call("orvane_ucs_autotag", "{}");
  ASSERT_TRUE(every.ok) << every.message;
  EXPECT_EQ(every.reply["target_libraries"], 1);
  EXPECT_FALSE(every.reply.contains("warnings")) << every.reply.dump();
  EXPECT_EQ(links(1), 0) << "the library the set hides was tagged";
  EXPECT_GT(links(2), 0);
}

TEST_F(UcsAutotagTest, RefusalsChangeNothing) {
  number_trees();
  struct Case {
    Json args;
    int code;
    std::string starts;
  } cases[] = {
      {Json{{"scope_index", Json::array()}}, mcp::kInvalidParams,
       "scope_index must not be an empty array; omit it entirely to process ALL libraries"},
      {Json{{"scope_index", Json::array({Json{{"tree", "tag"}, {"index", "1"}}})}}, mcp::kInvalidParams,
       "op-index-not-found"},
      {Json{{"scope_index", Json::array({Json{{"tree", "shelf"}, {"index", "1"}}})}}, mcp::kInvalidParams,
       "op-index-invalid-tree"},
      {Json{{"scope_index", Json::array({Json{{"tree", "library"}, {"index", "01"}}})}}, mcp::kInvalidParams,
       "op-index-not-found"},
      {Json{{"scope_index", "1"}}, mcp::kInvalidParams, "failed to deserialize parameters: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer a = call("orvane_ucs_autotag", c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.message.rfind(c.starts, 0), 0u) << a.message;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0);
  EXPECT_EQ(port->rebuilds, 0);
}

// Another program holding a library's catalogue: the run waits for it, and
// past the wait makes nothing for that library (no tag in core.db, no
// attachment), the other library tagged; with every library held it answers
// busy with nothing made at all. Let go, the next run tags it.
TEST_F(UcsAutotagTest, AHeldCatalogueIsWaitedForAndNothingIsMadeForIt) {
  using infra::database::testing::CatalogueHolder;
  const std::string kick_tags = "SELECT COUNT(*) FROM tags WHERE upper(name) IN ('DRUMS', 'KICK')";
  auto links = [&](int library) {
    std::int64_t n = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library),
                                            [&](infra::database::Connection& c) {
      n = c.query_i64("SELECT COUNT(*) FROM lib.file_tags").value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return n;
  };
  {
    CatalogueHolder first(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::KeepsIt);
    CatalogueHolder second(*db, domain::search::testing::lib_uuid(2), CatalogueHolder::Then::KeepsIt);
    Answer refused = call("orvane_ucs_autotag", "{}");
    EXPECT_GE(first.asked(), 1) << "it did not wait for the other writer";
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, domain::mutation::kMcpBusy) << refused.message;
    EXPECT_EQ(refused.message, domain::mutation::kCatalogueBusy);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0) << "no tag was made";
  {
    CatalogueHolder first(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::KeepsIt);
    Answer partly = call("orvane_ucs_autotag", "{}");
    EXPECT_GE(first.asked(), 1) << "it did not wait for the other writer";
    ASSERT_TRUE(partly.ok) << partly.message;
    EXPECT_EQ(partly.reply["libraries_failed"], 1);
  }
  EXPECT_EQ(count(kick_tags), 0) << "no tag was made for the held library";
  EXPECT_EQ(links(1), 0);
  EXPECT_GT(links(2), 0) << "the other library was tagged";
  Answer again = call("orvane_ucs_autotag", "{}");
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.reply["libraries_failed"], 0);
  EXPECT_GT(count(kick_tags), 0);
  EXPECT_GT(links(1), 0);
}

// A reader/writer gate like the program's.
class SharedMutexGate final : public mcp::ToolGate {
 public:
  void lock_shared() override { gate.lock_shared(); }
  void unlock_shared() override { gate.unlock_shared(); }
  void lock() override { gate.lock(); }
  void unlock() override { gate.unlock(); }
  std::shared_mutex gate;
};

TEST_F(UcsAutotagTest, ReadersAnswerWhileARunHoldsTheGate) {
  auto gate = std::make_shared<SharedMutexGate>();
  auto deps = std::make_shared<mcp::McpDeps>(handler->deps());
  deps->gate = gate;
  // The run is held inside its index refresh until a search has answered.
  std::promise<void> searched;
  std::shared_future<void> searched_future = searched.get_future().share();
  std::promise<void> refreshing;
  before_rebuild = [&] {
    refreshing.set_value();
    searched_future.wait();
  };
  // Two connections: the run on one, the search on the other.
  const auto initialize = json::Json::parse(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
  handler = std::make_unique<mcp::McpHandler>(deps);
  handler->handle(initialize);
  mcp::McpHandler reader(deps);
  reader.handle(initialize);
  auto run = std::async(std::launch::async, [&] { return call("orvane_ucs_autotag", "{}"); });
  refreshing.get_future().wait();
  auto read = reader.handle(json::Json::parse(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"orvane_search","arguments":{"queries":["rain"]}}})"));
  searched.set_value();
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->contains("result")) << read->dump();
  auto reply = json::Json::parse((*read)["result"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(reply["total_count"], 10);
  Answer done = run.get();
  EXPECT_TRUE(done.ok) << done.message;
}


// The program's gate: a run meeting a held catalogue before it tagged any
// library waits for it with the gate let go (every other call goes on), then
// runs again whole once it is let go.
TEST_F(UcsAutotagTest, ARunWaitingForAHeldCatalogueHoldsNoGate) {
  using infra::database::testing::CatalogueHolder;
  auto gate = std::make_shared<infra::database::WriteGate>();
  auto deps = std::make_shared<mcp::McpDeps>(handler->deps());
  deps->gate = tool_gate_of(gate);
  handler = std::make_unique<mcp::McpHandler>(deps);
  handler->handle(json::Json::parse(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
  {
    CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
    auto run = std::async(std::launch::async, [&] {
      return handler->handle(json::Json::parse(
                                 R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"orvane_ucs_autotag","arguments":{}}})"))
          .value_or(json::Json());
    });
    ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
    const bool free = gate->fair_gate().try_lock();
    if (free) gate->fair_gate().unlock();
    EXPECT_TRUE(free) << "the waiting run holds the gate";
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0) << "nothing is made while it waits";
    EXPECT_NE(run.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    held.let_go();
    json::Json done = run.get();
    ASSERT_TRUE(done.contains("result")) << done.dump();
    auto reply = json::Json::parse(done["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(reply["libraries_failed"], 0) << reply.dump();
  }
  EXPECT_GT(count("SELECT COUNT(*) FROM tags WHERE upper(name) = 'KICK'"), 0);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

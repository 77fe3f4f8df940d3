// Another program holding one library's catalogue while a change writes the
// links of a tag in two libraries: the deletion, its undo and its redo each
// hold every catalogue they write before writing anything, so past the wait
// they answer busy (the held file's kind named) and nothing is half done (the tag neither
// gone without its links nor back without them), and the step stays as it
// was, to be taken again once the other program lets go.
#include <functional>
#include <future>
#include <map>

#include "catalogue_holder.h"
#include "database/write_gate.h"
#include "domain_mutation/mut_error.h"
#include "mcp_tools/write_gate_tool_gate.h"
#include "search_harness.h"
#include "test_support/eventually.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
using infra::database::testing::CatalogueHolder;

class HeldCatalogueWritesTest : public SearchToolsTest {
 protected:
  // A tag of this session on every sound of both libraries.
  void SetUp() override {
    Answer made = call("orvane_tag_create", Json{{"path", "Held"}});
    ASSERT_TRUE(made.ok) << made.message;
    tag = made.reply["leaf_tag_id"].get<int>();
    for (int library : {1, 2}) {
      lib(library, "INSERT INTO lib.file_tags (file_id, tag_id) SELECT id, " + std::to_string(tag) + " FROM lib.files");
    }
    rebuild_index();
  }
  std::int64_t links(int library) {
    std::int64_t n = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library),
                                            [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT COUNT(*) FROM lib.file_tags WHERE tag_id = " + std::to_string(tag));
      if (stmt && stmt->step().value_or(false)) n = stmt->get_i64(0).value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return n;
  }
  std::int64_t tags_named_held() {
    auto n = infra::database::db::with_core(*db, [](infra::database::Connection& c) {
      return c.query_i64("SELECT COUNT(*) FROM tags WHERE name = 'Held'");
    });
    return n.value_or(-1);
  }
  Answer delete_tag() { return call("orvane_tag_delete", Json{{"tag_id", tag}}); }
  std::string handle(const char* args) { return search(args)["result_handle"]; }
  std::int64_t rating_of(int library, int file) {
    std::int64_t r = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library),
                                            [&](infra::database::Connection& c) {
      r = c.query_i64("SELECT rating FROM lib.files WHERE id = " + std::to_string(file)).value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return r;
  }

  // The program's gate in the frame, as the running program has it.
  std::shared_ptr<infra::database::WriteGate> with_the_programs_gate() {
    auto gate = std::make_shared<infra::database::WriteGate>();
    auto deps = std::make_shared<mcp::McpDeps>(handler->deps());
    deps->gate = tool_gate_of(gate);
    handler = std::make_unique<mcp::McpHandler>(deps);
    handler->handle(json::Json::parse(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
    return gate;
  }
  // A call sent from a thread of its own, as a second connection would send it.
  std::future<json::Json> send(std::string tool, json::Json args) {
    return std::async(std::launch::async, [this, tool = std::move(tool), args = std::move(args)] {
      json::Json m{{"jsonrpc", "2.0"}, {"id", ++next_id}, {"method", "tools/call"},
                   {"params", {{"name", tool}, {"arguments", args}}}};
      return handler->handle(m).value_or(json::Json());
    });
  }

  int tag = 0;
};

TEST_F(HeldCatalogueWritesTest, EveryTagWriteRoadIsBusyWithNothingHalfDone) {
  struct Road {
    const char* name;
    std::function<void()> before;   // brings the catalogue to where the road starts
    std::function<Answer()> write;  // the road itself, while library 1 is held
    bool tag_there;                 // what the held state leaves
    int links_each;
  };
  const Road roads[] = {
      {"delete", [] {}, [&] { return delete_tag(); }, true, 10},
      {"undo of the deletion", [&] { ASSERT_TRUE(delete_tag().ok); }, [&] { return call("orvane_undo", Json::object()); },
       false, 0},
      {"redo of the deletion",
       [&] {
         ASSERT_TRUE(delete_tag().ok);
         ASSERT_TRUE(call("orvane_undo", Json::object()).ok);
       },
       [&] { return call("orvane_redo", Json::object()); }, true, 10},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    road.before();
    ASSERT_EQ(tags_named_held(), road.tag_there ? 1 : 0);
    Answer refused;
    {
      CatalogueHolder kept(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::KeepsIt);
      refused = road.write();
      EXPECT_GE(kept.asked(), 1) << "it did not wait for the other writer";
    }
    ASSERT_FALSE(refused.ok) << refused.reply.dump();
    EXPECT_EQ(refused.code, domain::mutation::kMcpBusy) << refused.message;
    EXPECT_EQ(refused.message, domain::mutation::kCatalogueBusy);
    EXPECT_EQ(tags_named_held(), road.tag_there ? 1 : 0) << "core.db is as it was";
    EXPECT_EQ(links(1), road.links_each) << "the held library is as it was";
    EXPECT_EQ(links(2), road.links_each) << "the other library is as it was";

    // Once the other program has let go, the same step goes through whole.
    {
      CatalogueHolder waited(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::LetsGo);
      Answer again = road.write();
      ASSERT_TRUE(again.ok) << again.message;
      EXPECT_GE(waited.asked(), 1) << "it did not wait for the other writer";
    }
    EXPECT_EQ(tags_named_held(), road.tag_there ? 0 : 1);
    EXPECT_EQ(links(1), 10 - road.links_each);
    EXPECT_EQ(links(2), 10 - road.links_each);
    // Back to a tag on every sound for the next road.
    if (road.tag_there) {
      ASSERT_TRUE(call("orvane_undo", Json::object()).ok);
    }
    ASSERT_EQ(links(1), 10);
    ASSERT_EQ(links(2), 10);
  }
}


// The program's gate in the frame: a change of the assistant's kept waiting
// by another program holding one library's catalogue waits with the gate let
// go, so reading tools and changes that take the gate alone answer
// meanwhile; it goes through once the other program lets go, and past the
// wait answers busy with nothing changed.
TEST_F(HeldCatalogueWritesTest, AChangeWaitingForAHeldCatalogueHoldsNoOtherCall) {
  auto gate = with_the_programs_gate();
  const std::string kicks = handle(R"({"queries":["kick"]})");
  // The held change, sent from a thread of its own as a second connection would.
  auto rate = [&](int rating) { return send("orvane_rating_set", {{"rating", rating}, {"result_handle", kicks}}); };
  auto rating_of_kick = [&] { return rating_of(1, 1); };
  ASSERT_EQ(rating_of_kick(), 0);

  // Kept past the wait: busy, nothing changed.
  {
    CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
    auto pending = rate(4);
    ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
    const bool gate_free = !gate->shared_would_wait_for_tests();
    EXPECT_TRUE(gate_free) << "the waiting change holds the gate";
    if (!gate_free) held.end_wait();  // what follows would wait for it
    Answer found = call("orvane_search", Json{{"queries", {"rain"}}});
    EXPECT_TRUE(found.ok) << found.message;
    Answer other = call("orvane_rating_set", Json{{"rating", 1}, {"result_handle", handle(R"({"queries":["rain"]})")}});
    EXPECT_TRUE(other.ok) << other.message;
    EXPECT_EQ(rating_of(2, 1), 1) << "the other library was rated meanwhile";
    EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the held change answered first, so the calls may have waited for it";
    held.end_wait();
    json::Json refused = pending.get();
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["code"], domain::mutation::kMcpBusy);
    EXPECT_EQ(refused["error"]["message"], domain::mutation::kCatalogueBusy);
  }
  EXPECT_EQ(rating_of_kick(), 0) << "nothing was changed past the wait";

  // Let go during the wait: the change goes through whole.
  {
    CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
    auto pending = rate(3);
    ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
    held.let_go();
    json::Json done = pending.get();
    EXPECT_FALSE(done.contains("error")) << done.dump();
  }
  EXPECT_EQ(rating_of_kick(), 3);
}

// A batch with a step of every kind the batch names waits for a catalogue
// another program holds as each step's own tool does: with the gate let go,
// so the gate is free meanwhile; once let go the batch goes through whole,
// and past the wait it answers busy with every step taken back.
TEST_F(HeldCatalogueWritesTest, ABatchOfEveryStepKindWaitsForAHeldCatalogueAndPastTheWaitStoresNothing) {
  auto gate = with_the_programs_gate();
  // The kinds as the batch's own schema lists them.
  std::vector<std::string> kinds;
  {
    auto listed = handler->handle(json::Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    ASSERT_TRUE(listed);
    // The words of the op field: "op の種別: "tag_apply" | "tag_remove" | …。".
    std::string words;
    std::function<void(const Json&)> look = [&](const Json& node) {
      if (node.is_object()) {
        if (auto d = node.find("description"); d != node.end() && d->is_string() && d->get<std::string>().starts_with("op の種別"))
          words = d->get<std::string>();
        for (const auto& [key, value] : node.items()) look(value);
      } else if (node.is_array()) {
        for (const auto& value : node) look(value);
      }
    };
    for (const auto& tool : (*listed)["result"]["tools"])
      if (tool["name"] == "orvane_batch") look(tool["inputSchema"]);
    for (std::size_t open = words.find('"'); open != std::string::npos;) {
      const std::size_t close = words.find('"', open + 1);
      if (close == std::string::npos) break;
      kinds.push_back(words.substr(open + 1, close - open - 1));
      open = words.find('"', close + 1);
    }
  }
  ASSERT_FALSE(kinds.empty()) << "the batch names no step kinds";
  const std::string kicks = handle(R"({"queries":["kick"]})");
  ASSERT_TRUE(call("orvane_collect",
                   Json{{"collections", Json::array({Json{{"name", "Picks"}, {"from_handle", kicks}, {"take_top", 5}}})}})
                  .ok);
  const std::uint32_t picks = 1;
  const std::map<std::string, Json> step_of = {
      {"tag_apply", {{"op", "tag_apply"}, {"tag_ids", {tag}}, {"result_handle", kicks}}},
      {"tag_remove", {{"op", "tag_remove"}, {"tag_ids", {tag}}, {"result_handle", kicks}}},
      {"rating_set", {{"op", "rating_set"}, {"rating", 4}, {"result_handle", kicks}}},
      {"collection_add_items", {{"op", "collection_add_items"}, {"collection_id", picks}, {"result_handle", kicks}}},
      {"collection_remove_items", {{"op", "collection_remove_items"}, {"collection_id", picks}, {"positions", {1, 2}}}},
  };
  Json ops = Json::array();
  for (const auto& kind : kinds) {
    auto step = step_of.find(kind);
    ASSERT_NE(step, step_of.end()) << "no step of the kind " << kind;
    ops.push_back(step->second);
  }
  struct Stored {
    std::int64_t rating, links;
    std::size_t members;
    bool operator==(const Stored&) const = default;
  };
  auto stored = [&] { return Stored{rating_of(1, 1), links(1), members(picks).size()}; };
  const Stored before = stored();
  ASSERT_EQ(before.members, 5u);

  // Kept past the wait: busy, every step taken back.
  {
    CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
    auto pending = send("orvane_batch", {{"ops", ops}});
    ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "the batch did not wait";
    EXPECT_FALSE(gate->shared_would_wait_for_tests()) << "the waiting batch holds the gate";
    held.end_wait();
    json::Json refused = pending.get();
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["code"], domain::mutation::kMcpBusy);
    EXPECT_EQ(refused["error"]["message"], domain::mutation::kCatalogueBusy);
  }
  EXPECT_EQ(stored(), before) << "nothing was stored past the wait";

  // Let go during the wait: the batch goes through whole.
  {
    CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
    auto pending = send("orvane_batch", {{"ops", ops}});
    ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "the batch did not wait";
    held.let_go();
    json::Json done = pending.get();
    ASSERT_FALSE(done.contains("error")) << done.dump();
    EXPECT_EQ(done["result"]["isError"], false) << done.dump();
  }
  const Stored after = stored();
  EXPECT_EQ(after.rating, 4);
  EXPECT_EQ(after.links, before.links - 10) << "the tag came off the kicks";
  EXPECT_EQ(after.members, 10u - 2u) << "the other five kicks came in, then the first two went";
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

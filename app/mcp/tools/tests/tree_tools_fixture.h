/*
 * Extends MutationTest into a bench where a test calls a tool and then inspects the reply, the
 * stored data, the announced events and the activity entries. SetUp puts the base's and its own
 * states in the registry, then builds the tool catalog from `app` and a handler over `deps`.
 * call() goes through that catalog to the tool's route, and number_of() reads the numbering that
 * number_trees() rebuilds.
 */
#pragma once
// The tree tools over a real catalogue: the program's shared states in a
// registry, the catalog with the tool bodies, and one MCP handler to call
// them through, as a connection would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/write_gate.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/recording_host.h"
#include "mcp/handler.h"
#include "mcp_tools/tool_bodies.h"
#include "mutation_fixture.h"

namespace orvane::mcp_tools::testing {

// The registry holds states the fixture owns.
template <typename T>
std::shared_ptr<T> borrowed(T& value) {
  // The empty deleter keeps the registry from freeing a fixture member, so the pointer is valid
  // only while that member lives.
  return std::shared_ptr<T>(&value, [](T*) {});
}

// Passes each call to the gate's fair_gate(), so tools and direct users of that WriteGate contend
// for one lock. It keeps a reference: the gate must outlive it.
class GateAdapter : public mcp::ToolGate {
 public:
  explicit GateAdapter(infra::database::WriteGate& gate) : gate_(gate) {}
  void lock_shared() override { gate_.fair_gate().lock_shared(); }
  void unlock_shared() override { gate_.fair_gate().unlock_shared(); }
  void lock() override { gate_.fair_gate().lock(); }
  void unlock() override { gate_.fair_gate().unlock(); }

 private:
  infra::database::WriteGate& gate_;
};

struct ToolCall {
  bool ok = false;
  int code = 0;
  std::string text;  // the reply text, or the error message
  json::Json reply;  // parsed reply on success
};

class TreeToolsTest : public domain::mutation::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    registry->manage(borrowed(db()));
    registry->manage(borrowed(index));
    registry->manage(borrowed(history));
    registry->manage(borrowed(gate));
    deps = std::make_shared<mcp::McpDeps>();
    deps->gate = std::make_shared<GateAdapter>(gate);
    // Read through `this` at each call, so a test can set `exiting` after SetUp.
    deps->app_exiting = [this] { return exiting; };
    deps->catalog = catalog_with_tool_bodies(app);
    handler = std::make_unique<mcp::McpHandler>(deps);
  }

  ToolCall call(const std::string& tool, const std::string& arguments = "{}") {
    auto args = json::Json::parse(arguments);
    // Skips the JSON-RPC envelope; at() throws for a name the catalog lacks.
    auto outcome = deps->catalog->at(tool).route(*handler, &args);
    ToolCall c;
    // A route error fills `code`; a result flagged is_error leaves it 0 with `ok` false. In both
    // cases `reply` stays unparsed.
    if (!outcome) {
      c.code = outcome.error().code;
      c.text = outcome.error().message;
      return c;
    }
    c.ok = !outcome->is_error;
    c.text = outcome->content.at(0).at("text").get<std::string>();
    if (c.ok) c.reply = json::Json::parse(c.text);
    return c;
  }

  // The operation index on, with the assistant integration, numbered now.
  void number_trees() {
    infra::database::testing::core_exec(
        db(),
        "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
        "('mcp_op_index_enabled', '1')");
    // Registered once, so a test may number again after adding records.
    if (!registry->try_get<domain::change_events::OpIndexState>()) registry->manage(op_index);
    auto inner = op_index->inner.lock();
    // A failed ASSERT here leaves only this function, and the calling test runs on.
    ASSERT_TRUE(inner);
    ASSERT_TRUE(domain::change_events::rebuild_op_index(db(), **inner));
  }
  // The number the collection tree shows for "lfolder#<uuid>" / "list#<uuid>".
  std::string number_of(const std::string& identity) {
    auto inner = op_index->inner.lock();
    const auto& numbers =
        (*inner)
            ->numbering[static_cast<std::size_t>(domain::change_events::OpIndexTree::Collection)]
            .numbers;
    auto it = numbers.find(identity);
    // An identity without a number gives "?", while a number 3 gives "3".
    return it == numbers.end() ? std::string("?") : std::to_string(it->second);
  }

  std::vector<mcp::ActivityEntry> activity() {
    return deps->monitor->with([](mcp::MonitorState& s) {
      return std::vector<mcp::ActivityEntry>(s.activity.begin(), s.activity.end());
    });
  }

  // Declared before `registry` and `deps`, which point to it, so it is destroyed after those
  // members.
  infra::database::WriteGate gate;
  std::shared_ptr<domain::change_events::testing::RecordingHost> host =
      std::make_shared<domain::change_events::testing::RecordingHost>();
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, host};
  bool exiting = false;
  std::shared_ptr<domain::change_events::OpIndexState> op_index =
      std::make_shared<domain::change_events::OpIndexState>(true);
  std::shared_ptr<mcp::McpDeps> deps;
  std::unique_ptr<mcp::McpHandler> handler;
};

}  // namespace orvane::mcp_tools::testing

// The operation-index switches and snapshot through the dispatcher.
#include "collection_harness.h"
#include "domain_organize/confirm_tokens.h"

namespace orvane::commands::collections::testing {
namespace {

// Turns the operation index and the collection operations on and off, then compares the reply, the
// stored settings and the events sent. The index numbers the tags, here two, and its generation
// rises with each build. Being switched on and being usable are separate: without AI integration
// the switch is stored but nothing is numbered.
class OpIndexCommands : public CollectionCommandsTest {
 protected:
  OpIndexCommands() {
    add_tag(1, "A");
    add_tag(2, "B");
  }
  void ai(bool on) {
    core(std::string("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '") +
         (on ? "1" : "0") + "')");
  }
  std::string stored(const std::string& key) {
    // "missing" stands for no row and "?" for a NULL value, so neither can be mistaken for a
    // stored "0".
    std::string v = "missing";
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT value FROM app_config WHERE key = '" + key + "'");
      if (st && st->step().value_or(false)) v = st->get_text(0).value_or("?");
    });
    return v;
  }
};

TEST_F(OpIndexCommands, SwitchingOnWithoutAiIntegrationStoresButStaysUnusable) {
  ai(false);
  auto r = call("set_op_index_enabled", {{"enabled", true}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // toggleEnabled repeats the stored switch, while enabled also needs AI integration. Generation 0
  // and the empty arrays show that no index was built.
  EXPECT_EQ(r.value, (Json{{"enabled", false}, {"toggleEnabled", true}, {"collectionOpsEnabled", false},
                           {"generation", 0}, {"library", Json::array()}, {"tag", Json::array()},
                           {"collection", Json::array()}}));
  EXPECT_EQ(stored("mcp_op_index_enabled"), "1");
  EXPECT_EQ(host->payloads("op-index-changed"), (std::vector<Json>{r.value}));
}

TEST_F(OpIndexCommands, EverySwitchOnRenumbersFromOne) {
  ai(true);
  auto first = call("set_op_index_enabled", {{"enabled", true}});
  // Already on, yet the index is built again. The generation goes to 2 while the labels start over
  // at 1 instead of going on with 3 and 4.
  auto second = call("set_op_index_enabled", {{"enabled", true}});
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(first.value["generation"], 1);
  EXPECT_EQ(second.value["generation"], 2);
  EXPECT_EQ(second.value["tag"], (Json{{{"id", "tag:1"}, {"label", "1"}}, {{"id", "tag:2"}, {"label", "2"}}}));
}

TEST_F(OpIndexCommands, TheTwoSwitchesKeepTheirInvariants) {
  ai(true);
  // Turning on collection operations turns on the index they depend on. The reverse is checked at
  // the end: turning off the index turns them off too.
  ASSERT_TRUE(call("set_collection_ops_enabled", {{"enabled", true}}).ok);
  EXPECT_EQ(stored("mcp_op_index_enabled"), "1");
  EXPECT_EQ(stored("mcp_tree_disclosure_enabled"), "1");
  auto off = call("set_collection_ops_enabled", {{"enabled", false}});
  ASSERT_TRUE(off.ok);
  EXPECT_EQ(off.value["collectionOpsEnabled"], false);
  EXPECT_EQ(off.value["tag"].size(), 2u);  // the numbers stay
  // On again first, so that the "0" read below comes from switching off the index and not from the
  // call before.
  ASSERT_TRUE(call("set_collection_ops_enabled", {{"enabled", true}}).ok);
  ASSERT_TRUE(call("set_op_index_enabled", {{"enabled", false}}).ok);
  EXPECT_EQ(stored("mcp_op_index_enabled"), "0");
  EXPECT_EQ(stored("mcp_tree_disclosure_enabled"), "0");
}

TEST_F(OpIndexCommands, WritingTheIndexSettingForgetsDeleteConfirmations) {
  ai(true);
  auto tokens = std::make_shared<domain::organize::ConfirmTokenStore>();
  registry->manage(tokens);
  struct Case {
    const char* command;
    bool enabled;
  };
  // The second case writes the value already stored and still drops the token. The last one gets
  // there through the other switch, which writes the index setting as well.
  const Case cases[] = {{"set_op_index_enabled", true},
                        {"set_op_index_enabled", true},
                        {"set_op_index_enabled", false},
                        {"set_collection_ops_enabled", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.enabled ? " on" : " off"));
    // Issued anew for each case, since the case before has dropped it.
    tokens->issue("t", {{"u1", "collection"}});
    ASSERT_TRUE(call(c.command, {{"enabled", c.enabled}}).ok);
    EXPECT_FALSE(tokens->holds("t"));
  }
}

TEST_F(OpIndexCommands, ASnapshotRequestBuildsTheIndexOnceAndSendsNothing) {
  ai(true);
  // The row and the state in memory are set directly, because the switch command would itself
  // build the index and send an event. The first snapshot then has to do the building, and the
  // second finds generation 1 ready.
  core("INSERT INTO app_config (key, value) VALUES ('mcp_op_index_enabled', '1')");
  registry->get<domain::change_events::OpIndexState>()->enabled = true;
  auto r = call("get_op_index_snapshot", Json::object());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["generation"], 1);
  EXPECT_EQ(call("get_op_index_snapshot", Json::object()).value["generation"], 1);
  EXPECT_TRUE(host->payloads("op-index-changed").empty());
}

}  // namespace
}  // namespace orvane::commands::collections::testing

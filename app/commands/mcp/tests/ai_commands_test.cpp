// The AI-integration commands through the program's dispatcher: the switch
// starts and stops serving and takes the operation index down with it, and
// the AI-client commands register the bridge in files under a temporary home.
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "test_support/scoped_env.h"

#include "bridge_copy.h"
#include "client_status_job.h"
#include "commands_mcp/register.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_organize/confirm_tokens.h"
#include "domain_search_testing/db_fixture.h"
#include "mcp/ai_rules_change.h"
#include "mcp/control.h"
#include "platform/local_socket.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;
namespace ce = domain::change_events;
using json::Json;

// What a command answered: ok is the success flag, and value holds the result on success or the
// error text on failure. A default Outcome, not ok and with a null value, is what call() hands
// back when it gives up waiting.
struct Outcome {
  bool ok = false;
  Json value;
};

using orvane::testing::ScopedEnv;

// Wires the AI-integration commands to real state objects through one registry, which app carries
// to the commands. The tests drive commands with call() and then look past the reply, at the
// database, the files on disk, control and the events that host recorded. The temporary folder tmp
// and the database db come from the base fixture.
class AiCommands : public domain::search::testing::CatalogueTest {
 protected:
  AiCommands() {
    register_mcp_commands(dispatcher);
    // The registry takes a shared_ptr, but the base fixture keeps ownership of the database. The
    // empty deleter makes this a borrowed pointer; an ordinary one would free the database a
    // second time.
    registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
    // control was built from this same deps object in the member initialisers, before this body
    // runs. The switch test later expects mcp-endpoint.json in this folder.
    deps->data_folder = tmp.path();
    registry->manage(control);
    registry->manage(op_index);
    // The bridge the setups name: a runnable file in a folder of the test's own.
    set_bridge_folder_for_tests(bridge_folder.path());
    std::ofstream(bridge_folder / "orvane-mcp") << "#!/bin/sh\n";
    // A file made by ofstream has no execute bits. They have to be added here, because the setup
    // commands refuse a bridge that cannot be run, as the 0644 case further down shows.
    fs::permissions(bridge_folder / "orvane-mcp", fs::perms(0755), fs::perm_options::replace);
  }
  // Stops serving while the members it works with are still alive. The bridge folder override is
  // held outside this object, so it must be taken back, or later tests would be pointed at this
  // test's folder.
  ~AiCommands() override {
    control->stop();
    set_bridge_folder_for_tests(std::nullopt);
  }

  // Sends a command through the dispatcher and blocks until its reply arrives, so a test reads as
  // a plain sequence of steps. A command that does not reply within 20 seconds fails the test and
  // yields a default Outcome instead of hanging the run.
  Outcome call(std::string name, Json args = Json::object()) {
    // The reply callback shares ownership of the promise because it may still run after call() has
    // timed out and returned. A promise takes one value, so a second reply to the same call would
    // throw.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply within 20 s";
      return {};
    }
    return answer.get();
  }
  // Reads a setting straight from its table, so a test checks what was stored and not what a
  // command reports. The text "(none)" is returned when there is no such row, the query fails or
  // the column yields no text, which keeps these cases apart from an empty value.
  std::string app_config(const std::string& key) {
    std::string value = "(none)";
    infra::database::db::with_core_mut(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT value FROM app_config WHERE key = ?1");
      if (!st || !st->bind(1, std::string_view(key))) return;
      // Two separate questions: whether the step succeeded, and whether it produced a row.
      if (auto row = st->step(); row && *row) {
        if (auto text = st->get_text(0)) value = *text;
      }
    });
    return value;
  }

  // The order of these members matters. control is built from deps and sockets.path(), and app
  // from registry and host, so those must be declared above the members that use them.
  orvane::testing::TempDir sockets;
  orvane::testing::TempDir bridge_folder;
  std::shared_ptr<orvane::mcp::McpDeps> deps = std::make_shared<orvane::mcp::McpDeps>();
  std::shared_ptr<orvane::mcp::McpControl> control = std::make_shared<orvane::mcp::McpControl>(deps, sockets.path());
  std::shared_ptr<ce::OpIndexState> op_index = std::make_shared<ce::OpIndexState>(true);
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<ce::testing::RecordingHost> host = std::make_shared<ce::testing::RecordingHost>();
  shell::AppHandle app{registry, host};
  // Being declared last, the dispatcher is destroyed first, while app and the state objects that
  // commands reach through it still exist.
  Dispatcher dispatcher{2};
};

// Takes the switch from off to on and back to off, comparing at each stop what the state command
// replies, what app_config holds and what control is doing.
TEST_F(AiCommands, SwitchStartsAndStopsServingAndTurnsTheIndexSettingsOff) {
  // Both settings start at '1' so that the '0' found at the end can only come from switching the
  // integration off.
  core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('mcp_op_index_enabled', '1'), "
       "('mcp_tree_disclosure_enabled', '1')");
  EXPECT_EQ(call("get_ai_integration_state").value, Json::parse(R"({"enabled":false,"connected":false})"));

  ASSERT_TRUE(call("set_ai_integration_enabled", {{"enabled", true}}).ok);
  EXPECT_EQ(app_config("ai_integration_enabled"), "1");
  ASSERT_TRUE(control->running());
  EXPECT_TRUE(fs::exists(tmp / "mcp-endpoint.json"));
  // The assertion on running() above guards this dereference, since a stopped server has no live
  // endpoint to give.
  auto endpoint = *control->live_endpoint_for_tests();
  auto client = platform::connect_socket(endpoint.pipe);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->write_all(endpoint.token + "\n"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Serving goes on apart from this thread, so the connection may be counted a moment after the
  // token is written. The state is polled every 10 ms for up to 20 seconds; if the time runs out,
  // the comparison below fails.
  while (!call("get_ai_integration_state").value["connected"].get<bool>() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(call("get_ai_integration_state").value, Json::parse(R"({"enabled":true,"connected":true})"));

  // The client socket is still open here, so the "connected":false expected below means that
  // switching off ends a live connection without waiting for the client to leave.
  ASSERT_TRUE(call("set_ai_integration_enabled", {{"enabled", false}}).ok);
  EXPECT_EQ(app_config("ai_integration_enabled"), "0");
  EXPECT_FALSE(control->running());
  EXPECT_FALSE(fs::exists(tmp / "mcp-endpoint.json"));
  EXPECT_EQ(call("get_ai_integration_state").value, Json::parse(R"({"enabled":false,"connected":false})"));
  EXPECT_EQ(app_config("mcp_op_index_enabled"), "0");
  EXPECT_EQ(app_config("mcp_tree_disclosure_enabled"), "0");
  EXPECT_FALSE(op_index->enabled.load());
  // How many snapshots were sent is left open. What counts is that the last one, which a window
  // would be left showing, says disabled.
  auto snapshots = host->payloads("op-index-changed");
  ASSERT_FALSE(snapshots.empty());
  EXPECT_EQ(snapshots.back()["enabled"], false);
}

// Starts from off, so both passes are real changes of the switch. The store is registered in this
// test alone; the other tests turn the switch without one, so the command has to work in both
// situations.
TEST_F(AiCommands, TheSwitchForgetsDeleteConfirmationsBothWays) {
  auto tokens = std::make_shared<domain::organize::ConfirmTokenStore>();
  registry->manage(tokens);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    // Issued anew in each pass, because the switch in the pass before has already dropped the
    // token and the check would otherwise prove nothing.
    tokens->issue("t", {{"u1", "folder"}});
    ASSERT_TRUE(call("set_ai_integration_enabled", {{"enabled", on}}).ok);
    EXPECT_FALSE(tokens->holds("t"));
  }
}

TEST_F(AiCommands, ClearRulesForgetsTheFileAndAMissingFileIsFine) {
  // With these two variables set, the rules commands work on ai-rules.md in the temporary folder.
  ScopedEnv data("ORVANE_E2E_DATA_DIR", tmp.path().string());
  ScopedEnv allow("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1");
  std::ofstream(tmp / "ai-rules.md") << "rule";
  EXPECT_TRUE(call("clear_ai_rules").ok);
  EXPECT_FALSE(fs::exists(tmp / "ai-rules.md"));
  // The file is already gone at this second call, which must still answer with a plain null and
  // not an error.
  EXPECT_EQ(call("clear_ai_rules").value, Json(nullptr));
}

// An assistant's edit stays pending, with the text before and after it, until the user resolves
// it. Reverting brings back "mine", not reverting keeps "theirs", and either answer leaves nothing
// pending.
TEST_F(AiCommands, TheUserSeesAndResolvesAnAssistantsRulesEdit) {
  ScopedEnv data("ORVANE_E2E_DATA_DIR", tmp.path().string());
  ScopedEnv allow("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1");
  EXPECT_EQ(call("get_ai_rules_change").value, Json(nullptr));
  struct Case {
    bool revert;
    const char* rules_after;
  };
  for (const Case& c : {Case{true, "mine"}, Case{false, "theirs"}}) {
    SCOPED_TRACE(c.revert);
    // Gives each pass the same starting text, whatever the pass before left in the file.
    std::ofstream(tmp / "ai-rules.md", std::ios::trunc) << "mine";
    // The assistant's side is called directly, while the user's side goes through the dispatcher.
    ASSERT_TRUE(orvane::mcp::update_ai_rules_by_assistant(tmp.path(), "theirs"));
    EXPECT_EQ(call("get_ai_rules_change").value,
              Json::parse(R"({"previous":"mine","current":"theirs"})"));
    ASSERT_TRUE(call("resolve_ai_rules_change", {{"revert", c.revert}}).ok);
    EXPECT_EQ(call("get_ai_rules_change").value, Json(nullptr));
    std::ifstream in(tmp / "ai-rules.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.rules_after);
  }
  EXPECT_FALSE(call("resolve_ai_rules_change").ok) << "revert is required";

  // The file holds "theirs" from the last pass, so this makes a new pending edit for the clear to
  // drop.
  ASSERT_TRUE(orvane::mcp::update_ai_rules_by_assistant(tmp.path(), "again"));
  ASSERT_TRUE(call("clear_ai_rules").ok);
  EXPECT_EQ(call("get_ai_rules_change").value, Json(nullptr))
      << "clearing leaves nothing to revert to";
}

// The status passes through three stages: not detected, then detected and configured after setup,
// then detected but no longer configured after teardown.
TEST_F(AiCommands, CodexSetupStatusAndTeardown) {
  orvane::testing::TempDir home;
  // Names a folder that does not exist yet. The client counts as not installed until the folder is
  // created below, which is why the first setup is refused.
  ScopedEnv codex("CODEX_HOME", (home / "codex").string());
  auto missing = call("setup_codex");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Codex が見つかりません。先にインストールしてください");
  EXPECT_EQ(call("codex_status").value, Json::parse(R"({"detected":false,"alreadyConfigured":false})"));

  fs::create_directory(home / "codex");
  ASSERT_TRUE(call("setup_codex").ok);
  EXPECT_FALSE(fs::exists(home / "codex" / "config.toml.bak")) << "no backup of a file that was not there";
  EXPECT_EQ(call("codex_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":true})"));

  auto torn = call("teardown_codex");
  ASSERT_TRUE(torn.ok) << torn.value.dump();
  EXPECT_EQ(torn.value, Json::parse(R"({"copyRemains":false})"));
  // Setup has written config.toml by now, so the removal has an earlier file to back up, which
  // setup itself did not.
  EXPECT_TRUE(fs::exists(home / "codex" / "config.toml.bak"));
  EXPECT_EQ(call("codex_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":false})"));
}

TEST_F(AiCommands, ClaudeDesktopSetupStatusAndTeardown) {
  orvane::testing::TempDir home;
  ScopedEnv folder("ORVANE_CLAUDE_CONFIG_DIR", (home / "Claude").string());
  auto missing = call("setup_claude_desktop");
  EXPECT_EQ(missing.value, "Claude Desktop が見つかりません。先にインストールしてください");
  EXPECT_TRUE(call("teardown_claude_desktop").ok) << "nothing to remove is no failure";

  fs::create_directory(home / "Claude");
  std::ofstream(home / "Claude" / "claude_desktop_config.json") << "{\n  \"theme\": \"dark\"\n}\n";
  // Sets a mode that does not depend on the umask, so the later check shows that the rewritten
  // file took over the permissions of the one it replaced.
  fs::permissions(home / "Claude" / "claude_desktop_config.json", fs::perms(0600), fs::perm_options::replace);
  ASSERT_TRUE(call("setup_claude_desktop").ok);
  EXPECT_EQ(call("claude_desktop_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":true})"));
  std::ifstream backup(home / "Claude" / "claude_desktop_config.json.bak");
  // The backup must hold the user's text byte for byte, as it was before the entry was added.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(backup)), {}), "{\n  \"theme\": \"dark\"\n}\n");
  EXPECT_EQ(fs::status(home / "Claude" / "claude_desktop_config.json").permissions(), fs::perms(0600));

  ASSERT_TRUE(call("teardown_claude_desktop").ok);
  EXPECT_EQ(call("claude_desktop_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":false})"));
  std::ifstream after(home / "Claude" / "claude_desktop_config.json");
  // Teardown removes the entry but leaves the mcpServers object that setup created, now empty. It
  // stands before "theme" because the members are written sorted by key.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), "{\n  \"mcpServers\": {},\n  \"theme\": \"dark\"\n}\n");
}

// A check that throws becomes an error value made of the client's own text followed by the
// exception's message, so "disk gone" ends up after the prefix. A check that returns passes its
// value through unchanged.
TEST(ClientStatusCheck, ACheckThatFailsStillAnswersWithTheClientsText) {
  auto fine = run_status_check(kCodexStatusFailed, [] { return Json::parse(R"({"detected":true})"); });
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, Json::parse(R"({"detected":true})"));
  auto failed = run_status_check(kCodexStatusFailed, []() -> Json { throw std::runtime_error("disk gone"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Codex の状態を確認できませんでした: disk gone");
  // Only the prefix is compared for this one, since the wording of a filesystem_error's message is
  // up to the standard library.
  auto claude = run_status_check(kClaudeStatusFailed, []() -> Json { throw fs::filesystem_error("stat", std::error_code()); });
  ASSERT_FALSE(claude);
  EXPECT_TRUE(claude.error().starts_with("Claude Desktop の状態を確認できませんでした: ")) << claude.error();
}

// Puts the bridge in three unusable states and tries both setups in each. A refusal has to name
// the path and leave the clients' files alone; the second half then looks at the status commands
// in the same situation.
TEST_F(AiCommands, NoSetupNamesABridgeThatIsNotThere) {
  orvane::testing::TempDir home;
  ScopedEnv folder("ORVANE_CLAUDE_CONFIG_DIR", (home / "Claude").string());
  ScopedEnv codex("CODEX_HOME", (home / "codex").string());
  fs::create_directory(home / "Claude");
  fs::create_directory(home / "codex");
  std::ofstream(home / "Claude" / "claude_desktop_config.json") << "{\"theme\": \"dark\"}\n";
  const fs::path bridge = bridge_folder / "orvane-mcp";
  const std::string refusal = std::string(kBridgeMissingText) + bridge.string();
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(bridge); }},
      {"a folder", [&] { fs::create_directory(bridge); }},
      {"not runnable", [&] {
         std::ofstream(bridge) << "#!/bin/sh\n";
         fs::permissions(bridge, fs::perms(0644), fs::perm_options::replace);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the state before left behind. Without this the folder from the second case would
    // stand in the way of the file the third one writes. For "missing" the later remove finds
    // nothing, which is not an error.
    fs::remove_all(bridge);
    c.make();
    for (const char* command : {"setup_claude_desktop", "setup_codex"}) {
      SCOPED_TRACE(command);
      auto refused = call(command);
      EXPECT_FALSE(refused.ok);
      EXPECT_EQ(refused.value, refusal);
    }
    // The compact text would have been re-indented by any rewrite, so finding it unchanged, with
    // no config.toml and no backup beside it, shows that the bridge is checked before anything is
    // written.
    std::ifstream kept(home / "Claude" / "claude_desktop_config.json");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "{\"theme\": \"dark\"}\n");
    EXPECT_FALSE(fs::exists(home / "codex" / "config.toml"));
    EXPECT_FALSE(fs::exists(home / "Claude" / "claude_desktop_config.json.bak"));
    EXPECT_EQ(call("claude_desktop_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":false})"));
  }

  // An entry written earlier that names this bridge is not "configured" while the bridge cannot run.
  fs::remove_all(bridge);
  Json entry = {{"mcpServers", {{"orvane", {{"command", bridge.string()}, {"args", Json::array()}}}}}};
  std::ofstream(home / "Claude" / "claude_desktop_config.json") << entry.dump();
  // The path stands in single quotes, a TOML literal string, so nothing in it is read as an
  // escape.
  std::ofstream(home / "codex" / "config.toml") << "[mcp_servers.orvane]\ncommand = '" + bridge.string() + "'\n";
  EXPECT_EQ(call("claude_desktop_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":false})"));
  EXPECT_EQ(call("codex_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":false})"));
  // The entries are not touched from here on, so the status turns from false to true purely
  // because the bridge has become runnable.
  std::ofstream(bridge) << "#!/bin/sh\n";
  fs::permissions(bridge, fs::perms(0755), fs::perm_options::replace);
  EXPECT_EQ(call("claude_desktop_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":true})"));
  EXPECT_EQ(call("codex_status").value, Json::parse(R"({"detected":true,"alreadyConfigured":true})"));
}

}  // namespace
}  // namespace orvane::commands::mcp

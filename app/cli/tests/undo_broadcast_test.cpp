// An undo or redo from the command line tells the windows what it put back,
// as the change itself did: the operation index numbers a folder the undo
// restored, and its members again name it as their parent. A change through
// the program's own command path shows the windows that the command line is
// at work while it runs.
#include <gtest/gtest.h>

#include "cli/app_requests.h"
#include "cli/change_runner.h"
#include "cli/tree_commands.h"
#include "cli/undo_command.h"
#include "database/write_gate.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/mutation_state.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/recording_host.h"
#include "mutation_fixture.h"

namespace orvane::cli {
namespace {

namespace ce = domain::change_events;
using domain::mutation::UndoDirection;
using infra::database::testing::core_exec;

// The fixture drives changing verbs end to end and reads back what they leave behind. SetUp seeds
// a small tree, hands the shared objects to the registry and numbers the tree. run() sends a verb
// through a ChangeRunner, numbers() shows the operation index after it, and host records the
// events sent to the windows. The database, search index, history, gate and registry are shared by
// the calls in a test, so an undo finds the step an earlier delete left.
class UndoBroadcast : public domain::mutation::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // Folder "Plan F" holding a folder and two collections.
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'fplan', 'Plan F', NULL, 0, 0), (2, 'fsub', 'Drafts', 1, 0, 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) "
                    "VALUES (30, 'l30', 'collection', 'Walks', 1, 1, 0, 0), "
                    "(31, 'l31', 'collection', 'Doors', 1, 2, 0, 0)");
    core_exec(db(), "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
                    "('mcp_op_index_enabled', '1')");
    // The registry takes shared pointers, but these objects belong to the fixture. The empty
    // deleter keeps the last pointer from deleting them a second time.
    registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
    registry->manage(std::shared_ptr<search_index::SearchIndexState>(&index, [](auto*) {}));
    registry->manage(std::shared_ptr<domain::mutation::UndoHistory>(&history, [](auto*) {}));
    registry->manage(std::make_shared<ce::DataEpoch>());
    registry->manage(op_index);
    auto inner = op_index->inner.lock();
    ASSERT_TRUE(inner);
    // The first numbering is built here, under the lock, so that a test has numbers to compare
    // with before it makes a change.
    ASSERT_TRUE(ce::rebuild_op_index(db(), **inner));
  }

  // The verb through the program's changing-command path, as a connection runs it.
  void run(std::string verb, std::optional<std::string> target = std::nullopt, std::vector<std::string> refs = {}) {
    // The environment and runner are new on each call. What must last from one verb to the next
    // lives in the fixture.
    ChangeEnvironment env;
    env.gate = &gate;
    env.history = &history;
    env.index_generation = [this] { return index.generation(); };
    env.logs_folder = data_dir() / "logs";
    ChangeRunner runner(env);
    // The lambda puts off program_undo_states(app) until the descriptor asks for it, so the states
    // are not fixed at registration.
    for (auto direction : {UndoDirection::Undo, UndoDirection::Redo})
      runner.add(undo_redo_descriptor(direction, [this] { return program_undo_states(app); }));
    for (auto& descriptor : tree_verb_descriptors(app)) runner.add(std::move(descriptor));
    CmdRequest request;
    request.verb = std::move(verb);
    request.target = std::move(target);
    request.refs = std::move(refs);
    // Only delete is given its confirmation; undo and redo run without one.
    if (request.verb == "delete") request.flags["yes"] = {"true"};
    std::vector<std::string> frames;
    FrameSink sink{[&](std::string_view b) -> Result<void, std::string> {
                     frames.emplace_back(b);
                     return {};
                   },
                   std::chrono::hours(1)};
    CmdReply reply{sink};
    auto done = runner.run(request, reply);
    // A failed ASSERT here leaves run() only, and the calling test goes on with its next line.
    ASSERT_TRUE(done) << done.error().message;
  }

  // The collection tree's numbers by node identity, as the last change left them.
  std::map<std::string, std::uint32_t> numbers() {
    auto inner = op_index->inner.lock();
    const auto& n = (*inner)->numbering[static_cast<std::size_t>(ce::OpIndexTree::Collection)].numbers;
    // The map is a copy, so the caller does not hold the index lock while the next verb renumbers
    // the tree.
    return {n.begin(), n.end()};
  }

  infra::database::WriteGate gate;
  // Members are destroyed in reverse order. The gate stands above the registry because one test
  // registers a bare pointer to it.
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<ce::testing::RecordingHost> host = std::make_shared<ce::testing::RecordingHost>();
  // Built from the two members above, which therefore have to be declared first.
  shell::AppHandle app{registry, host};
  // The registry gets this same object, so numbers() reads the index that the commands update.
  std::shared_ptr<ce::OpIndexState> op_index = std::make_shared<ce::OpIndexState>(true);
};

TEST_F(UndoBroadcast, UndoAndRedoOfAFolderDeletionReachTheWindowAndTheOperationIndex) {
  const char* const children[] = {"lfolder#fsub", "list#l30", "list#l31"};
  const auto before = numbers();
  // Without this check the later counts of 0 would also pass if the folder had never been
  // numbered.
  ASSERT_EQ(before.count("lfolder#fplan"), 1u);

  run("delete", "folder", {"colfolder:Plan F"});
  EXPECT_EQ(numbers().count("lfolder#fplan"), 0u);

  // The delete sent events of its own; clearing them leaves just those of the undo to count.
  host->clear();
  run("undo");
  const auto changed = host->payloads("data-changed");
  ASSERT_EQ(changed.size(), 1u) << "the window is told once what the undo put back";
  EXPECT_EQ(changed[0].dump(), R"({"domains":["collections"]})");
  ASSERT_EQ(host->payloads("op-index-changed").size(), 1u);
  const auto restored = numbers();
  // This has to be an ASSERT, since at() below throws for a missing key.
  ASSERT_EQ(restored.count("lfolder#fplan"), 1u) << "the restored folder has a number, so its members name it";
  EXPECT_NE(restored.at("lfolder#fplan"), before.at("lfolder#fplan")) << "a number is never given twice";
  // As at() throws for a missing child, the loop also shows that all three are still in the tree.
  for (const char* child : children) EXPECT_EQ(restored.at(child), before.at(child)) << child << " keeps its number";

  host->clear();
  run("redo");
  EXPECT_EQ(host->payloads("data-changed").size(), 1u) << "a redo is announced as well";
  EXPECT_EQ(numbers().count("lfolder#fplan"), 0u);
}

TEST_F(UndoBroadcast, ADryRunOrNothingToUndoTellsTheWindowNothing) {
  // The history is still empty, and run() asserts success, so an undo with nothing to do must not
  // be an error.
  run("undo");
  run("delete", "folder", {"colfolder:Plan F"});
  host->clear();
  auto states = program_undo_states(app);
  // Called directly rather than through run(), so that the outcome's effects can be looked at.
  auto preview = cli_undo_redo(states, true, UndoDirection::Undo);
  EXPECT_FALSE(preview.effects) << "a dry run puts nothing back";
  EXPECT_TRUE(host->names().empty());
}

TEST_F(UndoBroadcast, AChangeThroughTheProgramsCommandPathShowsTheCommandLineAtWork) {
  registry->manage(std::make_shared<ce::MutationUiState>());
  // The handler's commands are given app and no ChangeEnvironment, so the gate is put where app
  // can reach it, before they are registered.
  registry->manage(std::shared_ptr<infra::database::WriteGate>(&gate, [](auto*) {}));
  RequestHandler handler;
  register_program_commands(handler, app, "test");
  const auto state = [](bool active, const char* source) { return json::Json{{"active", active}, {"source", source}}; };
  // The closing event is expected to carry the source "mcp", although the opening one says "cli".
  const std::vector<json::Json> shown_then_hidden{state(true, "cli"), state(false, "mcp")};
  struct Case {
    const char* name;
    std::vector<std::string> refs;
    std::map<std::string, std::vector<std::string>> flags;
    bool succeeds;
    std::vector<json::Json> events;
  };
  // The order matters: the dry run and the failing delete leave "Plan F" in place for the last
  // case, which really deletes it.
  const Case cases[] = {
      {"a dry run changes nothing", {"colfolder:Plan F"}, {{"dry-run", {"true"}}}, true, {}},
      {"a change that fails still ends", {"colfolder:No Such"}, {{"yes", {"true"}}}, false, shown_then_hidden},
      {"a change", {"colfolder:Plan F"}, {{"yes", {"true"}}}, true, shown_then_hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->clear();
    CmdRequest request;
    request.verb = "delete";
    request.target = "folder";
    request.refs = c.refs;
    request.flags = c.flags;
    FrameSink sink{[](std::string_view) -> Result<void, std::string> { return {}; }, std::chrono::hours(1)};
    CmdReply reply{sink};
    EXPECT_EQ(handler.handle(request, reply).has_value(), c.succeeds);
    // Whole lists are compared, so a missing, extra or swapped event fails. The dry run expects an
    // empty list.
    EXPECT_EQ(host->payloads("mcp-mutation-state"), c.events);
  }
}

}  // namespace
}  // namespace orvane::cli

// Building the MCP server context from the program's shared state.
#include "commands_mcp/mcp_service.h"

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "bridge_copy.h"
#include "client_registration.h"
#include "connection_event.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_change_events/mutation_state.h"
#include "domain_change_events/op_index.h"
#include "domain_mutation/undo_history.h"
#include "domain_organize/confirm_tokens.h"
#include "infra_models/model_files.h"
#include "mcp_tools/tool_bodies.h"
#include "mcp_tools/write_gate_tool_gate.h"
#include "platform/data_paths.h"
#include "portable_binding.h"
#include "startup/background_threads.h"
#include "startup/flags.h"

namespace orvane::commands::mcp {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
using orvane::mcp::McpControl;
using orvane::mcp::McpDeps;

// Canaries from file names of every library and the libraries' root folders,
// for the egress inspector.
// The names of collections and folders that read like a path, lower-case as
// the inspector compares them; none when they cannot be read.
std::vector<std::string> path_like_labels(dbs::Db& db) {
  // UNION also drops duplicates, so a name shared by a list and a folder comes back once.
  auto names = dbs::db::with_core(db, [](dbs::Connection& c) -> Result<std::vector<std::string>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT name FROM lists WHERE instr(name, '/') > 0 UNION "
                                           "SELECT name FROM list_folders WHERE instr(name, '/') > 0"));
    std::vector<std::string> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto name, stmt.get_text(0));
      // Lowers ASCII letters only and leaves the bytes of multi-byte UTF-8 characters alone:
      // "Trips/Été" becomes "trips/Été".
      for (auto& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      out.push_back(std::move(name));
    }
    return out;
  });
  return names ? std::move(*names) : std::vector<std::string>{};
}

Result<orvane::mcp::EgressMarkers, std::string> sample_markers(dbs::Db& db) {
  struct Library {
    std::string uuid, root;
  };
  // The rows are copied out first, so the file name queries further down run after this with_core
  // call has ended.
  auto listed = dbs::db::with_core(db, [](dbs::Connection& c) -> Result<std::vector<Library>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT uuid, root_path FROM libraries"));
    std::vector<Library> out;
    while (true) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto uuid, st.get_text(0));
      // root_path may be NULL; it becomes an empty string here, which the length test below leaves
      // out of the markers.
      ORVANE_TRY_ASSIGN(auto root, st.get_opt_text(1));
      out.push_back({std::move(uuid), root.value_or("")});
    }
    return out;
  });
  if (!listed) return unexpected(listed.error().display());
  orvane::mcp::EgressMarkers markers;
  for (const Library& lib : *listed) {
    // "/Home/Pics/" becomes "/home/pics". A root of "/" alone keeps its one character and is left
    // out, as it would match nearly any path.
    std::string root = to_lower(lib.root);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.size() > 1) markers.library_roots.push_back(std::move(root));
  }
  // sample_canaries chooses the library index and the limit; the callback turns them into at most
  // `limit` file names from that library.
  markers.canaries = orvane::mcp::sample_canaries(
      listed->size(), [&](std::size_t i, std::size_t limit) -> std::optional<std::vector<std::string>> {
        auto names = dbs::db::with_library(
            db, (*listed)[i].uuid, [&](dbs::Connection& c) -> Result<std::vector<std::string>, dbs::DbError> {
              ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT file_name FROM files LIMIT ?1"));
              ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(limit)));
              std::vector<std::string> out;
              while (true) {
                ORVANE_TRY_ASSIGN(bool row, st.step());
                if (!row) break;
                ORVANE_TRY_ASSIGN(auto name, st.get_text(0));
                out.push_back(std::move(name));
              }
              return out;
            });
        if (!names) {
          logging::record(logging::Level::Warn, "orvane::mcp::inspector", "MCP egress: カナリア採取で library を skip",
                          {{"uuid", (*listed)[i].uuid}, {"error", names.error().display()}});
          // A library that cannot be read is passed over, so the sample is still taken from the
          // others.
          return std::nullopt;
        }
        return std::move(*names);
      });
  return markers;
}

}  // namespace

// Fills McpDeps field by field, builds the McpControl from it, registers the exit step and last of
// all decides whether to serve. Services missing from the app state leave their fields unset
// instead of stopping the set-up; an undecidable data folder is the one case that ends it early,
// and then no McpControl is put into the app state.
void start_mcp_at_startup(const shell::AppHandle& app, std::string app_version) {
  auto folder = platform::data_root_in_effect();
  if (!folder) {
    logging::warn("orvane::mcp", "MCP: データフォルダを決められないため MCP を用意しません: {}", folder.error());
    return;
  }
  auto deps = std::make_shared<McpDeps>();
  deps->data_folder = *folder;
  deps->app_version = std::move(app_version);
  deps->app_exiting = [] { return startup::app_exiting(); };
  deps->catalogue_ready = [] { return startup::startup_index_ready(); };
  deps->enter_mutation_state = [app] {
    // The guard sits in a shared_ptr because std::function needs a target that can be copied. It
    // lives until the returned function is called or destroyed, and a copy of that function keeps
    // it alive too.
    auto guard = std::make_shared<ce::MutationStateGuard>(
        ce::enter_mutation_state(app, ce::MutationSource::Mcp));
    return std::function<void()>([guard]() mutable { guard.reset(); });
  };
  deps->catalog = mcp_tools::catalog_with_tool_bodies(app);
  deps->edition = platform::detect_portable_root() ? "portable" : "standard";
  // The next two lines depend on this: a standard installation leaves standard_folder and
  // bridge_home as they were, and a test profile leaves bridge_home so even when portable.
  deps->portable_root = platform::detect_portable_root();
  if (deps->portable_root) deps->standard_folder = platform::data_root_paths();
  if (deps->portable_root && !test_profile_in_effect()) deps->bridge_home = bridge_home();
  if (auto gate = app.state().try_get<dbs::WriteGate>()) deps->gate = mcp_tools::tool_gate_of(gate);
  // May be null, which the code below tests wherever it uses the database. The callbacks capture
  // the shared_ptr itself, so the Db object lives at least as long as they do.
  std::shared_ptr<dbs::Db> db = app.state().try_get<dbs::Db>();
  if (db) {
    deps->collection_tree_disclosed = [db] { return ce::read_collection_ops_settings(*db); };
    deps->op_index_enabled = [db] { return ce::read_op_index_setting(*db); };
  }
  // The egress inspector: its self-test, then the first canaries.
  deps->inspector = std::make_shared<orvane::mcp::EgressInspector>(
      deps->monitor,
      [db] {
        // Holds only with a database and all three settings on, and is worked out anew at each
        // call instead of being fixed at start-up.
        return db && ce::ai_integration_enabled_value(*db) && ce::read_op_index_setting(*db) &&
               ce::read_collection_ops_settings(*db);
      },
      [db] { return db ? path_like_labels(*db) : std::vector<std::string>{}; });
  deps->inspector->self_test();
  if (db) {
    // The sampler is kept so markers can be taken again later, and one sample is taken now, before
    // serving can start. If that fails the inspector goes on without these markers.
    deps->sample_egress_markers = [db] { return sample_markers(*db); };
    if (auto markers = sample_markers(*db); markers)
      deps->inspector->set_markers(std::move(*markers));
    else
      logging::record(logging::Level::Warn, "orvane::mcp", "MCP egress: カナリア初期採取に失敗 (パターン検知のみで継続)",
                      {{"error", markers.error()}});
  }
  if (auto undo = app.state().try_get<domain::mutation::UndoHistory>()) {
    deps->undo_step = [undo] { return undo->standing_generation(); };
  }
  // The second argument is dropped: the windows learn whether a connection exists and nothing
  // more.
  deps->connection_changed = [app](bool connected, std::uint32_t) { emit_mcp_connection_changed(app, connected); };
  // Looks up the model folders at each call, so a model added while the program runs can be found.
  deps->audio_model_present = [] { return infra::models::audio_model_present(infra::models::model_roots()); };
  deps->rules_changed_by_assistant = [app] {
    // The payload says the change came from the assistant. A failed send is ignored.
    json::Json payload = json::Json::object();
    payload["by"] = "assistant";
    (void)app.emit_all("ai-rules-changed", payload);
  };
  // Comes after the assignments above, so the control starts out with a complete McpDeps. The app
  // state and the exit step below each hold a reference to this same object.
  auto control = std::make_shared<McpControl>(deps);
  app.state().manage(control);
  // The tools' delete confirmations, shared by every connection until exit.
  app.state().manage(std::make_shared<domain::organize::ConfirmTokenStore>());
  // The process ends without destructors: the exit steps stop serving with the
  // other background work, before the databases the tools use are closed, so
  // no connection outlives them and the socket file goes with the program.
  if (auto threads = app.state().try_get<startup::BackgroundThreads>())
    threads->add("mcp-serving", NamedThread{}, [control] { control->stop(); });
  // A portable folder moved to another machine or user turns the integration
  // off before the switch is read.
  if (db) portable_ai_startup_check(*db);
  if (db && ce::ai_integration_enabled_value(*db)) {
    // A failed start is logged and the stored switch is left on, so the next launch tries again.
    if (auto started = control->start(); !started) {
      logging::record(logging::Level::Error, "orvane::mcp", "MCP: 起動時の listen 開始に失敗 (OFF のまま継続)",
                      {{"error", started.error()}});
    }
  } else {
    control->remove_all_endpoint_files();  // nothing of an earlier run survives
  }
}

}  // namespace orvane::commands::mcp

// Building the MCP server context from the program's shared state.
#include "commands_mcp/mcp_service.h"

#include "base/logging.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_change_events/op_index.h"
#include "platform/data_paths.h"
#include "startup/background_threads.h"
#include "startup/flags.h"

namespace orvane::commands::mcp {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
using orvane::mcp::McpControl;
using orvane::mcp::McpDeps;

// The program's write gate as the tool frame takes it.
class WriteGateAdapter final : public orvane::mcp::ToolGate {
 public:
  explicit WriteGateAdapter(std::shared_ptr<dbs::WriteGate> gate) : gate_(std::move(gate)) {}
  void lock_shared() override { gate_->fair_gate().lock_shared(); }
  void unlock_shared() override { gate_->fair_gate().unlock_shared(); }
  void lock() override { gate_->fair_gate().lock(); }
  void unlock() override { gate_->fair_gate().unlock(); }

 private:
  std::shared_ptr<dbs::WriteGate> gate_;
};

}  // namespace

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
  deps->edition = platform::detect_portable_root() ? "portable" : "standard";
  if (auto gate = app.state().try_get<dbs::WriteGate>()) deps->gate = std::make_shared<WriteGateAdapter>(gate);
  std::shared_ptr<dbs::Db> db = app.state().try_get<dbs::Db>();
  if (db) {
    deps->collection_tree_disclosed = [db] { return ce::read_collection_ops_settings(*db); };
    deps->op_index_enabled = [db] { return ce::read_op_index_setting(*db); };
  }
  deps->connection_changed = [app](bool connected, std::uint32_t) {
    json::Json payload = json::Json::object();
    payload["connected"] = connected;
    (void)app.emit_all("mcp-connection-changed", payload);
  };
  auto control = std::make_shared<McpControl>(deps);
  app.state().manage(control);
  // The process ends without destructors: the exit steps stop serving with the
  // other background work, before the databases the tools use are closed, so
  // no connection outlives them and the socket file goes with the program.
  if (auto threads = app.state().try_get<startup::BackgroundThreads>())
    threads->add("mcp-serving", NamedThread{}, [control] { control->stop(); });
  if (db && ce::ai_integration_enabled_value(*db)) {
    if (auto started = control->start(); !started) {
      logging::record(logging::Level::Error, "orvane::mcp", "MCP: 起動時の listen 開始に失敗 (OFF のまま継続)",
                      {{"error", started.error()}});
    }
  } else {
    orvane::mcp::remove_endpoint_files(*folder);
  }
}

}  // namespace orvane::commands::mcp

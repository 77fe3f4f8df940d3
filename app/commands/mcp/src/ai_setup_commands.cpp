// Registering the bridge in Claude Desktop and Codex, removing it again, and
// telling whether each client is there and already points at this bridge.
#include <cstdlib>

#include "base/logging.h"
#include "ai_client_diagnostics.h"
#include "bridge_copy.h"
#include "claude_config.h"
#include "client_registration.h"
#include "client_status_job.h"
#include "database/db.h"
#include "portable_binding.h"
#include "client_config_file.h"
#include "codex_config.h"
#include "commands_mcp/register.h"
#include "mcp/control.h"
#include "platform/data_paths.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;
using Reply = Result<json::Json, std::string>;

// Adds and removes this program's entry in the configuration files of Claude Desktop and Codex and
// reports the status of both. A setup finds the folder, gets the bridge path, reads the old text
// and composes the new one before it binds the machine and writes, so an error in composing leaves
// the configuration file as it was. A teardown takes the entry out, drops the connections and then
// removes the bridge copy if it is unreferenced. The status checks compare the registered command
// with the expected bridge path. Both clients follow the same steps and differ in discovery and
// text format.
constexpr std::string_view kLog = "orvane::commands::ai_setup";

// The program's version for the diagnostics report.
std::string program_version(const CommandContext& ctx) {
  // The version is taken from the server's dependencies, so "unknown" appears in the report when
  // no McpControl is managed.
  if (auto control = ctx.app.state().try_get<orvane::mcp::McpControl>()) return control->deps().app_version;
  return "unknown";
}

// The pointer is borrowed from the managed state and is null when no database is managed; callers
// test it before use.
infra::database::Db* core_db(const CommandContext& ctx) { return ctx.app.state().try_get<infra::database::Db>().get(); }

// Binds the machine before a configuration is written; undone when the write fails.
Result<void, std::string> bind_before_write(const CommandContext& ctx) {
  // Without a database there is nowhere to keep the binding, and the setup goes on as if it had
  // succeeded.
  if (auto* db = core_db(ctx)) return bind_machine_id(*db);
  return {};
}

void undo_failed_write(const CommandContext& ctx) {
  // Reverses both things a setup may have done before the write: the machine binding and the
  // bridge copy. The result of the removal is ignored, since the caller reports the write error.
  if (auto* db = core_db(ctx)) forget_machine_id(*db);
  (void)remove_unreferenced_bridge();
}

json::Json teardown_result(bool copy_remains) {
  json::Json r = json::Json::object();
  r["copyRemains"] = copy_remains;
  return r;
}

json::Json client_status(const AiClientStatus& status) {
  json::Json r = json::Json::object();
  r["detected"] = status.detected;
  r["alreadyConfigured"] = status.already_configured;
  return r;
}

// A setup may just have put the bridge copy in place: the endpoint copy
// beside it follows at once, so the client finds the program without a restart.
Result<void, std::string> reissue_endpoint_beside_bridge(const CommandContext& ctx) {
  auto control = ctx.app.state().try_get<orvane::mcp::McpControl>();
  // When the server is not running there is no endpoint to reissue, and that counts as success.
  if (!control || !control->running()) return {};
  return control->start();
}

void drop_connections(const CommandContext& ctx) {
  if (auto control = ctx.app.state().try_get<orvane::mcp::McpControl>()) control->drop_all_connections();
}

bool is_folder(const fs::path& p) {
  // With the error code overload a path that cannot be examined gives false instead of an
  // exception.
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// ---- Claude Desktop ------------------------------------------------------

Reply setup_claude_desktop(const CommandContext& ctx) {
  auto folder = config_dir_to_use(discover_claude_config());
  if (!folder) return unexpected(std::string("Claude Desktop の設定フォルダが見つかりません"));
  // Discovery can name a folder that is not there. Stopping here means a setup never goes on to
  // write for a client that has no settings folder.
  if (!is_folder(*folder)) return unexpected(std::string("Claude Desktop が見つかりません。先にインストールしてください"));
  fs::path file = *folder / std::string(kClaudeConfigFileName);
  logging::info(kLog, "AI 連携: Claude Desktop の設定へ登録します: {}", env_relative_path(file));
  auto bridge = bridge_path_for_clients();
  ORVANE_TRY(bridge);
  auto previous = read_client_config(file);
  ORVANE_TRY(previous);
  // The old text goes in whole, and an error from composing returns before the binding and the
  // write.
  auto text = claude_config_with_entry(*previous, server_entry_name(), bridge->string());
  ORVANE_TRY(text);
  // Binding is the last step before the write, so the earlier returns have no binding to undo.
  if (auto bound = bind_before_write(ctx); !bound) return unexpected(bound.error());
  if (auto written = write_client_config(file, *text, previous->has_value()); !written) {
    undo_failed_write(ctx);
    return unexpected(written.error());
  }
  // Must follow bridge_path_for_clients, because the endpoint copy belongs beside a bridge that is
  // already in place.
  if (auto beside = reissue_endpoint_beside_bridge(ctx); !beside) return unexpected(beside.error());
  return json::Json(nullptr);
}

Reply teardown_claude_desktop(const CommandContext& ctx) {
  auto folder = config_dir_to_use(discover_claude_config());
  if (!folder) return unexpected(std::string("Claude Desktop の設定フォルダが見つかりません"));
  fs::path file = *folder / std::string(kClaudeConfigFileName);
  logging::info(kLog, "AI 連携: Claude Desktop の設定から登録を削除します: {}", env_relative_path(file));
  auto previous = read_client_config(file);
  ORVANE_TRY(previous);
  // No previous text means there is no entry to take out; the connections and the bridge copy are
  // still dealt with below.
  if (*previous) {
    auto text = claude_config_without_entry(**previous, server_entry_name());
    ORVANE_TRY(text);
    // An empty result means there is nothing to write back, so the file is left untouched instead
    // of being rewritten with the same content.
    if (*text) {
      if (auto written = write_client_config(file, **text, true); !written) return unexpected(written.error());
    }
  }
  drop_connections(ctx);
  // Runs after the entry is gone from the file, so this client's own entry no longer counts as a
  // reference to the copy.
  return teardown_result(remove_unreferenced_bridge());
}

// Configured only when the entry names this edition's bridge and that file can run.
json::Json check_claude_status(const CommandContext& ctx);
// Declared ahead because the command handlers stand before the checks they wrap.
json::Json check_codex_status(const CommandContext& ctx);

Reply claude_desktop_status(const CommandContext& ctx) {
  // The lambda holds ctx by reference, so ctx must stay alive until the check has run. The
  // constant passed along is this client's own failure text.
  return run_status_check(kClaudeStatusFailed, [&] { return check_claude_status(ctx); });
}

json::Json check_claude_status(const CommandContext& ctx) {
  auto d = discover_claude_config();
  AiClientStatus status;
  status.detected = d.config_dir.has_value();
  if (status.detected) {
    auto bridge = expected_bridge_path();
    auto text = read_client_config(*d.config_dir / std::string(kClaudeConfigFileName));
    // An unknown bridge path, an unreadable file or a missing text leaves the client detected but
    // not configured. The same holds for an entry that names another path, or the right path when
    // the file there cannot be run.
    if (bridge && text && *text)
      status.already_configured = same_command_path(claude_registered_command(**text, server_entry_name()), *bridge) &&
                                  !bridge_unusable(*bridge);
  }
  // Called for a client that was not found as well, since that is when the log gets the full
  // report.
  log_client_status(claude_status_slot(), "Claude Desktop", program_version(ctx), d, status);
  return client_status(status);
}

// ---- Codex ---------------------------------------------------------------

Reply setup_codex(const CommandContext& ctx) {
  auto folder = config_dir_to_use(discover_codex_home());
  if (!folder) return unexpected(std::string("Codex の設定フォルダが見つかりません"));
  if (!is_folder(*folder)) return unexpected(std::string("Codex が見つかりません。先にインストールしてください"));
  fs::path file = *folder / std::string(kCodexConfigFileName);
  logging::info(kLog, "AI 連携: Codex の設定へ登録します: {}", env_relative_path(file));
  auto bridge = bridge_path_for_clients();
  ORVANE_TRY(bridge);
  auto previous = read_client_config(file);
  ORVANE_TRY(previous);
  // The Codex composer takes plain text, so an absent file is passed as empty text; the Claude one
  // takes the optional itself. Whether a file existed still reaches the write through has_value().
  auto text = codex_config_with_entry(previous->value_or(""), server_entry_name(), bridge->string());
  ORVANE_TRY(text);
  if (auto bound = bind_before_write(ctx); !bound) return unexpected(bound.error());
  if (auto written = write_client_config(file, *text, previous->has_value()); !written) {
    // Same undo as for Claude Desktop; the write error is what the user sees.
    undo_failed_write(ctx);
    return unexpected(written.error());
  }
  if (auto beside = reissue_endpoint_beside_bridge(ctx); !beside) return unexpected(beside.error());
  return json::Json(nullptr);
}

Reply teardown_codex(const CommandContext& ctx) {
  auto folder = config_dir_to_use(discover_codex_home());
  if (!folder) return unexpected(std::string("Codex の設定フォルダが見つかりません"));
  fs::path file = *folder / std::string(kCodexConfigFileName);
  logging::info(kLog, "AI 連携: Codex の設定から登録を削除します: {}", env_relative_path(file));
  auto previous = read_client_config(file);
  ORVANE_TRY(previous);
  if (*previous) {
    // Works on the existing text and yields an optional: filled when the file has to be rewritten,
    // empty when it can stay as it is.
    auto text = codex_config_without_entry(**previous, server_entry_name());
    ORVANE_TRY(text);
    if (*text) {
      if (auto written = write_client_config(file, **text, true); !written) return unexpected(written.error());
    }
  }
  // Done even when the file needed no change, so a teardown ends live connections in either case.
  drop_connections(ctx);
  return teardown_result(remove_unreferenced_bridge());
}

Reply codex_status(const CommandContext& ctx) {
  return run_status_check(kCodexStatusFailed, [&] { return check_codex_status(ctx); });
}

json::Json check_codex_status(const CommandContext& ctx) {
  auto d = discover_codex_home();
  AiClientStatus status;
  // Detection rests on the discovered folder alone; the configuration file need not exist for it.
  status.detected = d.config_dir.has_value();
  if (status.detected) {
    auto bridge = expected_bridge_path();
    auto text = read_client_config(*d.config_dir / std::string(kCodexConfigFileName));
    if (bridge && text && *text)
      status.already_configured = same_command_path(codex_registered_command(**text, server_entry_name()), *bridge) &&
                                  !bridge_unusable(*bridge);
  }
  log_client_status(codex_status_slot(), "Codex", program_version(ctx), d, status);
  return client_status(status);
}

}  // namespace

// The four commands that change configuration files are set with set_body, the two status checks
// with set_waiting_body. The names are the ones the front end calls, so they must match on both
// sides.
void register_ai_setup_commands(Dispatcher& d) {
  d.set_body("setup_claude_desktop", &setup_claude_desktop);
  d.set_body("teardown_claude_desktop", &teardown_claude_desktop);
  d.set_waiting_body("claude_desktop_status", &claude_desktop_status);
  d.set_body("setup_codex", &setup_codex);
  d.set_body("teardown_codex", &teardown_codex);
  d.set_waiting_body("codex_status", &codex_status);
}

}  // namespace orvane::commands::mcp

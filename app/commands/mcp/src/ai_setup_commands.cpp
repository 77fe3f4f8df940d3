// Registering the bridge in Claude Desktop and Codex, removing it again, and
// telling whether each client is there and already points at this bridge.
#include <cstdlib>

#include "base/logging.h"
#include "claude_config.h"
#include "client_config_file.h"
#include "codex_config.h"
#include "commands_mcp/register.h"
#include "mcp/control.h"
#include "platform/data_paths.h"
#include "platform/process.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;
using Reply = Result<json::Json, std::string>;

constexpr std::string_view kLog = "orvane::commands::ai_setup";

std::string server_entry_name() { return platform::detect_portable_root() ? "orvane-portable" : "orvane"; }

// The bridge beside the running program.
Result<fs::path, std::string> bridge_path_for_clients() {
  auto exe = platform::executable_path();
  if (!exe || !exe->has_parent_path()) return unexpected(std::string("実行ファイルの場所を取得できませんでした"));
  return exe->parent_path() / "orvane-mcp";
}

bool same_command_path(const std::optional<std::string>& registered, const fs::path& expected) {
  return registered && fs::path(*registered).lexically_normal() == expected.lexically_normal();
}

// A path for the log, relative to the user's folders where it lies in one.
std::string env_relative_path(const fs::path& path) {
  static constexpr std::pair<const char*, const char*> kTable[] = {
      {"LOCALAPPDATA", "%LOCALAPPDATA%"}, {"APPDATA", "%APPDATA%"}, {"USERPROFILE", "%USERPROFILE%"},
      {"HOME", "~"}, {"CODEX_HOME", "%CODEX_HOME%"}};
  std::string text = path.string();
  std::size_t best = 0;
  const char* placeholder = nullptr;
  for (const auto& [var, shown] : kTable) {
    const char* value = std::getenv(var);
    if (!value) continue;
    std::string base = value;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty() || base.size() <= best || !text.starts_with(base)) continue;
    if (text.size() != base.size() && text[base.size()] != '/') continue;
    best = base.size();
    placeholder = shown;
  }
  return placeholder ? placeholder + text.substr(best) : text;
}

json::Json teardown_result(bool copy_remains) {
  json::Json r = json::Json::object();
  r["copyRemains"] = copy_remains;
  return r;
}

json::Json client_status(bool detected, bool configured) {
  json::Json r = json::Json::object();
  r["detected"] = detected;
  r["alreadyConfigured"] = configured;
  return r;
}

void drop_connections(const CommandContext& ctx) {
  if (auto control = ctx.app.state().try_get<orvane::mcp::McpControl>()) control->drop_all_connections();
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// ---- Claude Desktop ------------------------------------------------------

Reply setup_claude_desktop(const CommandContext&) {
  auto folder = config_dir_to_use(discover_claude_config());
  if (!folder) return unexpected(std::string("Claude Desktop の設定フォルダが見つかりません"));
  if (!is_folder(*folder)) return unexpected(std::string("Claude Desktop が見つかりません。先にインストールしてください"));
  fs::path file = *folder / std::string(kClaudeConfigFileName);
  logging::info(kLog, "AI 連携: Claude Desktop の設定へ登録します: {}", env_relative_path(file));
  auto bridge = bridge_path_for_clients();
  if (!bridge) return unexpected(bridge.error());
  auto previous = read_client_config(file);
  if (!previous) return unexpected(previous.error());
  auto text = claude_config_with_entry(*previous, server_entry_name(), bridge->string());
  if (!text) return unexpected(text.error());
  if (auto written = write_client_config(file, *text, previous->has_value()); !written)
    return unexpected(written.error());
  return json::Json(nullptr);
}

Reply teardown_claude_desktop(const CommandContext& ctx) {
  auto folder = config_dir_to_use(discover_claude_config());
  if (!folder) return unexpected(std::string("Claude Desktop の設定フォルダが見つかりません"));
  fs::path file = *folder / std::string(kClaudeConfigFileName);
  logging::info(kLog, "AI 連携: Claude Desktop の設定から登録を削除します: {}", env_relative_path(file));
  auto previous = read_client_config(file);
  if (!previous) return unexpected(previous.error());
  if (*previous) {
    auto text = claude_config_without_entry(**previous, server_entry_name());
    if (!text) return unexpected(text.error());
    if (*text) {
      if (auto written = write_client_config(file, **text, true); !written) return unexpected(written.error());
    }
  }
  drop_connections(ctx);
  return teardown_result(false);
}

Reply claude_desktop_status(const CommandContext&) {
  auto d = discover_claude_config();
  bool detected = d.config_dir.has_value();
  bool configured = false;
  if (detected) {
    auto bridge = bridge_path_for_clients();
    auto text = read_client_config(*d.config_dir / std::string(kClaudeConfigFileName));
    if (bridge && text && *text)
      configured = same_command_path(claude_registered_command(**text, server_entry_name()), *bridge);
  }
  return client_status(detected, configured);
}

// ---- Codex ---------------------------------------------------------------

Reply setup_codex(const CommandContext&) {
  auto folder = config_dir_to_use(discover_codex_home());
  if (!folder) return unexpected(std::string("Codex の設定フォルダが見つかりません"));
  if (!is_folder(*folder)) return unexpected(std::string("Codex が見つかりません。先にインストールしてください"));
  fs::path file = *folder / std::string(kCodexConfigFileName);
  logging::info(kLog, "AI 連携: Codex の設定へ登録します: {}", env_relative_path(file));
  auto bridge = bridge_path_for_clients();
  if (!bridge) return unexpected(bridge.error());
  auto previous = read_client_config(file);
  if (!previous) return unexpected(previous.error());
  auto text = codex_config_with_entry(previous->value_or(""), server_entry_name(), bridge->string());
  if (!text) return unexpected(text.error());
  if (auto written = write_client_config(file, *text, previous->has_value()); !written)
    return unexpected(written.error());
  return json::Json(nullptr);
}

Reply teardown_codex(const CommandContext& ctx) {
  auto folder = config_dir_to_use(discover_codex_home());
  if (!folder) return unexpected(std::string("Codex の設定フォルダが見つかりません"));
  fs::path file = *folder / std::string(kCodexConfigFileName);
  logging::info(kLog, "AI 連携: Codex の設定から登録を削除します: {}", env_relative_path(file));
  auto previous = read_client_config(file);
  if (!previous) return unexpected(previous.error());
  if (*previous) {
    auto text = codex_config_without_entry(**previous, server_entry_name());
    if (!text) return unexpected(text.error());
    if (*text) {
      if (auto written = write_client_config(file, **text, true); !written) return unexpected(written.error());
    }
  }
  drop_connections(ctx);
  return teardown_result(false);
}

Reply codex_status(const CommandContext&) {
  auto d = discover_codex_home();
  bool detected = d.config_dir.has_value();
  bool configured = false;
  if (detected) {
    auto bridge = bridge_path_for_clients();
    auto text = read_client_config(*d.config_dir / std::string(kCodexConfigFileName));
    if (bridge && text && *text)
      configured = same_command_path(codex_registered_command(**text, server_entry_name()), *bridge);
  }
  return client_status(detected, configured);
}

}  // namespace

void register_ai_setup_commands(Dispatcher& d) {
  d.set_body("setup_claude_desktop", &setup_claude_desktop);
  d.set_body("teardown_claude_desktop", &teardown_claude_desktop);
  d.set_body("claude_desktop_status", &claude_desktop_status);
  d.set_body("setup_codex", &setup_codex);
  d.set_body("teardown_codex", &teardown_codex);
  d.set_body("codex_status", &codex_status);
}

}  // namespace orvane::commands::mcp

// The system collections as the assistant's tools read them.
#include "collection_system.h"

#include "base/logging.h"
#include "commands_playback/check_history.h"
#include "database/files.h"
#include "tree_support_args.h"

namespace orvane::mcp_tools {

namespace {

constexpr std::string_view kScratchUnavailable =
    "the Scratch tab is unavailable in this app session, so it cannot be addressed right now";
constexpr std::string_view kScratchEmpty =
    "the Scratch tab is empty — ask the user to drop the sounds they want to work with into it first";

mcp::McpError read_failure(std::string_view target, std::string_view log, std::string_view message,
                           const std::string& error) {
  logging::record(logging::Level::Warn, target, log, logging::Fields{{"error", error}});
  return mcp::McpError{mcp::kInternalError, std::string(message), std::nullopt};
}

}  // namespace

std::optional<SystemCollection> system_collection_from_name(std::string_view raw) {
  std::string name = trim_text(raw);
  for (auto& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (name == "scratch") return SystemCollection::Scratch;
  if (name == "check") return SystemCollection::Check;
  if (name == "history") return SystemCollection::History;
  return std::nullopt;
}

std::string_view system_collection_name(SystemCollection which) {
  switch (which) {
    case SystemCollection::Scratch:
      return "scratch";
    case SystemCollection::Check:
      return "check";
    case SystemCollection::History:
      break;
  }
  return "history";
}

Result<std::vector<domain::scratch::ScratchItem>, mcp::McpError> read_system_collection_items(
    const shell::AppHandle& app) {
  auto store = app.state().try_get<domain::scratch::ScratchStore>();
  if (!store) return unexpected(mcp::invalid_params(std::string(kScratchUnavailable)));
  auto items = domain::scratch::list_scratch_items(*store);
  if (!items) {
    return unexpected(read_failure("orvane::scratch", "MCP: スクラッチ一覧の取得に失敗", "failed to read the Scratch tab",
                                   items.error().display()));
  }
  if (items->empty()) return unexpected(mcp::invalid_params(std::string(kScratchEmpty)));
  return std::move(*items);
}

Result<std::vector<domain::mutation::ItemKey>, mcp::McpError> resolve_system_collection(
    const shell::AppHandle& app, infra::database::Db& db, SystemCollection which) {
  std::vector<domain::mutation::ItemKey> keys;
  if (which == SystemCollection::Scratch) {
    auto items = read_system_collection_items(app);
    if (!items) return unexpected(items.error());
    for (const auto& item : *items) keys.emplace_back(0u, item.id);
    return keys;
  }
  if (which == SystemCollection::Check) {
    auto read = commands::playback::check_keys_existing(db);
    if (!read) {
      return unexpected(read_failure("orvane::mcp::system_collection", "MCP: チェック済み一覧の取得に失敗",
                                     "failed to read Checked", read.error().display()));
    }
    if (read->empty()) {
      return unexpected(mcp::invalid_params(
          "Checked is empty — ask the user to check the sounds they want to work with in the app first"));
    }
    return std::vector<domain::mutation::ItemKey>(read->begin(), read->end());
  }
  auto read = infra::database::load_history_played_keys(db);
  if (!read) {
    return unexpected(read_failure("orvane::mcp::system_collection", "MCP: 再生履歴一覧の取得に失敗",
                                   "failed to read Play history", read.error().display()));
  }
  if (read->empty()) {
    return unexpected(mcp::invalid_params("Play history is empty — nothing has been played in the app yet"));
  }
  return std::vector<domain::mutation::ItemKey>(read->begin(), read->end());
}

}  // namespace orvane::mcp_tools

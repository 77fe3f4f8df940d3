#pragma once
// The three built-in lists an assistant may name instead of a collection: the
// Scratch tab, Checked and Play history, and what each holds in its own
// order. An empty list is a refusal the user can act on, never an empty result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_scratch/scratch_store.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

enum class SystemCollection { Scratch, Check, History };

inline constexpr std::string_view kSystemCollectionNames =
    "system_collection must be one of \"scratch\" (the Scratch tab), \"check\" (Checked) or \"history\" (Play "
    "history)";

// Trimmed, ASCII case ignored.
std::optional<SystemCollection> system_collection_from_name(std::string_view name);
std::string_view system_collection_name(SystemCollection which);

// The Scratch tab's items in the order of its # column. A read failure is
// logged with `failure_log`: a change that reads them says so in its words.
Result<std::vector<domain::scratch::ScratchItem>, mcp::McpError> read_system_collection_items(
    const shell::AppHandle& app, std::string_view failure_log = "MCP: スクラッチ一覧の取得に失敗");

// The list's sounds as keys in its order: the Scratch tab's as (0, item id),
// Checked newest first (sounds gone from their library's catalogue left
// out), Play history each sound once, latest play first. Every tool that takes
// `system_collection` reads the list through here.
Result<std::vector<domain::mutation::ItemKey>, mcp::McpError> resolve_system_collection(
    const shell::AppHandle& app, infra::database::Db& db, SystemCollection which);

}  // namespace orvane::mcp_tools

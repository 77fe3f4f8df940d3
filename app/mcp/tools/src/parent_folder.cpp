/*
 * Chooses the folder in one pass over the stored collection folders, looking at root folders only.
 * An own folder with exactly the wanted name ends the pass, while the first own one with an equal
 * key is kept in case no exact match follows. Meanwhile the keys of all roots seen are gathered,
 * and a new name is made unique against them. Nothing is created here; the caller acts on the
 * choice.
 */
#include "parent_folder.h"

#include <set>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/collections.h"

namespace orvane::mcp_tools {

Result<ParentFolderChoice, mcp::McpError> resolve_parent_folder(infra::database::Db& db, const OwnFolderUuid& own_uuid,
                                                                const std::string& name) {
  auto rows = infra::database::load_collection_folders(db);
  if (!rows) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: 親フォルダの解決に失敗",
                    logging::Fields{{"error", rows.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, "failed to resolve parent folder", std::nullopt});
  }
  const std::string key = name_key(name);
  std::optional<std::pair<std::uint32_t, std::string>> same_key;
  std::set<std::string> taken;
  for (const auto& row : *rows) {
    if (row.parent_folder_id) continue;
    taken.insert(name_key(row.name));
    const bool exact = row.name == name;
    if ((!exact && (same_key || name_key(row.name) != key)) || row.uuid.empty()) continue;
    // Id and uuid must both agree, so a folder that merely took over an old id is not reused.
    if (own_uuid(row.id) != row.uuid) continue;
    if (exact) return ParentFolderChoice{std::pair{row.id, row.uuid}, std::nullopt};
    same_key = std::pair{row.id, row.uuid};
  }
  if (same_key) return ParentFolderChoice{std::move(same_key), std::nullopt};
  return ParentFolderChoice{std::nullopt, infra::database::unique_name(taken, name)};
}

}  // namespace orvane::mcp_tools

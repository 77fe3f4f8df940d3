// Telling a collection or folder id that names nothing now from one that
// names someone else's node.
#include "own_node_refusal.h"

#include <string>

#include "base/logging.h"
#include "base/result.h"

namespace orvane::mcp_tools {

namespace {

using infra::database::Connection;
using infra::database::DbError;

Result<bool, DbError> row_exists(Connection& c, std::string_view sql, std::uint32_t id) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
  ORVANE_TRY_ASSIGN(bool found, stmt.step());
  return found;
}

// Whether a node of `word` has `id` now (pins and the system lists are not
// collections).
Result<bool, DbError> node_exists(infra::database::Db& db, NodeWord word, std::uint32_t id) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<bool, DbError> {
    if (word != NodeWord::Folder) {
      ORVANE_TRY_ASSIGN(bool list, row_exists(c, "SELECT 1 FROM lists WHERE id = ?1 AND kind IN ('collection', 'smart')", id));
      if (list) return true;
    }
    if (word != NodeWord::Collection) return row_exists(c, "SELECT 1 FROM list_folders WHERE id = ?1", id);
    return false;
  });
}

std::string missing_text(NodeWord word, std::uint32_t id) {
  const char* noun = word == NodeWord::Collection ? "collection"
                     : word == NodeWord::Folder   ? "collection folder"
                                                  : "collection or folder";
  const char* listed = word == NodeWord::Collection ? "the collections"
                       : word == NodeWord::Folder   ? "the folders"
                                                    : "the collections and folders";
  // An undo gives a collection and a folder their old ids back.
  return std::string("no ") + noun + " has the id " + std::to_string(id) + " now: it was deleted" +
         " (orvane_collection_list_own lists " + listed + " you created with their ids now)";
}

}  // namespace

mcp::McpError refuse_unrecorded_node(infra::database::Db& db, NodeWord word, std::uint32_t id,
                                     std::string_view not_own) {
  auto exists = node_exists(db, word, id);
  if (!exists) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: コレクション/フォルダの有無を確認できない",
                    logging::Fields{{"error", exists.error().display()}});
    return mcp::McpError{mcp::kInternalError, "failed to verify the collection/folder", std::nullopt};
  }
  if (!*exists) return mcp::invalid_params(missing_text(word, id));
  return mcp::invalid_params(std::string(not_own));
}

}  // namespace orvane::mcp_tools

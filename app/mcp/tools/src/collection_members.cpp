// Reading a collection's members, plain or smart.
#include "collection_members.h"

#include "base/logging.h"
#include "domain_mutation/restore_primitives.h"
#include "search_index/state.h"
#include "smart_outcome_read.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using mcp_support::FileKey;
namespace db = infra::database;

namespace {
// Shared by the index, scope and key failures in smart_members; the cause is passed to
// internal_error separately.
constexpr std::string_view kSmartFailed = "failed to evaluate the smart collection";
}  // namespace

// Callers must check two layers: an error means the query failed, while a success holding an empty
// optional means no row matched.
Result<std::optional<CollectionRow>, db::DbError> collection_row(db::Db& database,
                                                                 std::uint32_t id) {
  return db::db::with_core(
      database, [&](db::Connection& c) -> Result<std::optional<CollectionRow>, db::DbError> {
        // SQLite evaluates `kind = 'smart'` to 1 or 0, which becomes the smart flag. A list of
        // some other kind is filtered out and looks the same as a missing id.
        auto stmt = c.prepare(
            "SELECT uuid, kind = 'smart' FROM lists WHERE id = ?1 AND kind IN ('collection', "
            "'smart')");
        if (!stmt) return unexpected(db::DbError(stmt.error()));
        if (auto b = stmt->bind(1, static_cast<std::int64_t>(id)); !b)
          return unexpected(db::DbError(b.error()));
        auto row = stmt->step();
        if (!row) return unexpected(db::DbError(row.error()));
        if (!*row) return std::optional<CollectionRow>{};
        return std::optional<CollectionRow>(
            CollectionRow{stmt->get_text(0).value_or(""), stmt->get_i64(1).value_or(0) != 0});
      });
}

// The caller supplies the message the assistant sees; the database cause goes to the log and is
// not part of the returned error.
Result<std::vector<FileKey>, McpError> plain_members(SearchStates& states, std::uint32_t id,
                                                     std::string_view failure) {
  auto items = domain::mutation::list_item_keys(*states.db, id);
  if (!items) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: コレクション項目の取得に失敗",
                    {{"error", items.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, std::string(failure), std::nullopt});
  }
  std::vector<FileKey> out;
  out.reserve(items->size());
  for (const auto& [lib, file] : *items) out.push_back({lib, std::int64_t{file}});
  return out;
}

Result<std::vector<FileKey>, McpError> smart_members(SearchStates& states,
                                                     const std::string& uuid) {
  // Runs before the evaluation, so a collection that cannot be used answers with its own refusal
  // instead of the general kSmartFailed.
  if (auto refused = unusable_smart_refusal(*states.db, *states.index, uuid)) return unexpected(std::move(*refused));
  // This access stays alive until keys_for_rows has turned the row numbers found below into file
  // keys.
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error(kSmartFailed, access.error()));
  auto rows =
      states.scope_resolver()({{domain::search::QueryScope::Kind::SmartCollection, uuid, ""}});
  if (!rows) return unexpected(mcp::internal_error(kSmartFailed, rows.error()));
  std::vector<std::uint32_t> ordered;
  // The visiting order is kept, because it becomes the order of the returned keys.
  search_index::for_each_row(*rows, [&](std::uint32_t r) { ordered.push_back(r); });
  auto keys = mcp_support::keys_for_rows(*access, ordered);
  if (!keys) return unexpected(mcp::internal_error(kSmartFailed, keys.error()));
  return std::move(*keys);
}

}  // namespace orvane::mcp_tools

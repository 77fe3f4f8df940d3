// Members of a seed source and the seeds chosen among them.
#include "similar_seeds.h"

#include <unordered_set>

#include "domain_mutation/restore_primitives.h"
#include "mcp_support/query_evaluation.h"
#include "search_index/state.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using mcp_support::FileKey;
namespace db = infra::database;

namespace {

constexpr std::string_view kSelectionFailed = "collection similar failed";
constexpr std::string_view kMembersFailed = "failed to resolve the collection members";
constexpr std::string_view kSmartFailed = "failed to evaluate the smart collection";

Result<std::optional<std::string>, db::DbError> list_uuid(db::Db& database, std::uint32_t id) {
  return db::db::with_core(database, [&](db::Connection& c) -> Result<std::optional<std::string>, db::DbError> {
    auto stmt = c.prepare("SELECT uuid FROM lists WHERE id = ?1 AND kind IN ('collection', 'smart')");
    if (!stmt) return unexpected(db::DbError(stmt.error()));
    if (auto b = stmt->bind(1, static_cast<std::int64_t>(id)); !b) return unexpected(db::DbError(b.error()));
    auto row = stmt->step();
    if (!row) return unexpected(db::DbError(row.error()));
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>(stmt->get_text(0).value_or(""));
  });
}

Result<std::vector<FileKey>, McpError> list_members(SearchStates& states, std::uint32_t id) {
  auto items = domain::mutation::list_item_keys(*states.db, id);
  if (!items) return unexpected(mcp::internal_error(kMembersFailed, items.error().display()));
  std::vector<FileKey> out;
  for (const auto& [lib, file] : *items) out.push_back({lib, std::int64_t{file}});
  return out;
}

// The files a smart collection's rules match now, in index order.
Result<std::vector<FileKey>, McpError> smart_members(SearchStates& states, const std::string& uuid) {
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error(kSmartFailed, access.error()));
  auto rows = states.scope_resolver()({{domain::search::QueryScope::Kind::SmartCollection, uuid, ""}});
  if (!rows) return unexpected(mcp::internal_error(kSmartFailed, rows.error()));
  std::vector<std::uint32_t> ordered;
  search_index::for_each_row(*rows, [&](std::uint32_t r) { ordered.push_back(r); });
  auto keys = mcp_support::keys_for_rows(*access, ordered);
  if (!keys) return unexpected(mcp::internal_error(kSmartFailed, keys.error()));
  return std::move(*keys);
}

}  // namespace

Result<std::vector<FileKey>, McpError> seed_source_members(const shell::AppHandle& app, SearchStates& states,
                                                           const SeedSource& source) {
  using K = SeedSource::Kind;
  if (source.kind == K::System) {
    auto items = resolve_system_collection(app, *states.db, source.system);
    ORVANE_TRY(items);
    std::vector<FileKey> out;
    for (const auto& [library, file] : *items) out.push_back({library, std::int64_t{file}});
    return out;
  }
  if (source.kind == K::OwnCollection) {
    // The row must still be the one the assistant made, not a later node
    // that reuses its id.
    auto uuid = list_uuid(*states.db, source.list_id);
    if (!uuid) return unexpected(mcp::internal_error("failed to verify the collection/folder", uuid.error().display()));
    if (!*uuid || **uuid != source.uuid) {
      return unexpected(mcp::invalid_params(
          "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)"));
    }
  }
  return source.smart ? smart_members(states, source.uuid) : list_members(states, source.list_id);
}

namespace {

// The members that match the conditions now, in row order.
Result<std::vector<FileKey>, McpError> matching_members(SearchStates& states, const SeedRequest& request,
                                                        const std::vector<FileKey>& members) {
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error(kSelectionFailed, access.error()));
  mcp_support::McpSearchQuery query = request.conditions;
  query.library_scope = mcp_support::LibraryScope::All;  // the scope bounds the candidates, not the seeds
  query.base_given = true;
  query.base_keys = members;
  auto evaluated = mcp_support::evaluate_search_query(*states.db, *access, query, request.home,
                                                      mcp_support::EvalMode::Population);
  if (!evaluated) return unexpected(mcp::internal_error(kSelectionFailed, evaluated.error()));
  auto keys = mcp_support::keys_for_rows(*access, evaluated->rows);
  if (!keys) return unexpected(mcp::internal_error(kSelectionFailed, keys.error()));
  for (const auto& k : *keys) {
    if (k.file_id < 0 || k.file_id > 0xFFFFFFFFll) {
      return unexpected(McpError{mcp::kInternalError, "file key out of range", std::nullopt});
    }
  }
  return std::move(*keys);
}

}  // namespace

Result<SeedSelection, McpError> resolve_similar_seeds(const shell::AppHandle& app, SearchStates& states,
                                                      const SeedRequest& request) {
  auto members = seed_source_members(app, states, request.source);
  ORVANE_TRY(members);
  SeedSelection out;
  for (const auto& m : *members) out.members.insert({m.library_id, m.file_id});
  switch (request.mode) {
    case SeedMode::AllItems:
      out.seeds = std::move(*members);
      break;
    case SeedMode::Positions: {
      std::unordered_set<std::uint32_t> seen;
      for (auto p : request.positions) {
        if (!seen.insert(p).second) return unexpected(mcp::invalid_params("positions must not contain duplicates"));
      }
      for (auto p : request.positions) {
        if (p == 0 || p > members->size()) {
          return unexpected(mcp::invalid_params("position out of range (positions are 1-based display order)"));
        }
        out.seeds.push_back((*members)[p - 1]);
      }
      break;
    }
    case SeedMode::Conditions: {
      auto matching = matching_members(states, request, *members);
      ORVANE_TRY(matching);
      out.seeds = std::move(*matching);
      break;
    }
  }
  return out;
}

}  // namespace orvane::mcp_tools

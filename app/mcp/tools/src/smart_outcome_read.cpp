/*
 * Evaluates smart collections against the database and the live index, and turns a result that
 * selects nothing through its own fault into text for the assistant. A single collection is
 * evaluated by uuid, and its outcome kind either becomes a refusal or lets the tool go on. Folder
 * scopes take a longer path: a cached union may show that nothing was left out, otherwise the
 * folder is walked and each unresolved smart collection is evaluated for a warning.
 */
#include "smart_outcome_read.h"

#include <algorithm>

#include "base/clock.h"
#include "domain_collections/collection_union.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"

namespace orvane::mcp_tools {

namespace ds = domain::search;

constexpr std::string_view kReferencesMissingRefusal =
    "smart-collection-references-missing: that smart collection refers to a library, folder or tag that no longer "
    "exists, so it selects no sounds and nothing was done. Tell the user; its rules can be repaired with \"Edit "
    "Rules...\" in the app (or replaced with orvane_smart_update).";
constexpr std::string_view kRulesUnreadableRefusal =
    "smart-collection-rules-unreadable: the rules of that smart collection cannot be read, so it selects no sounds "
    "and nothing was done. Tell the user; its rules can be repaired with \"Edit Rules...\" in the app (or replaced "
    "with orvane_smart_update).";

Result<ds::SmartOutcome, std::string> read_smart_outcome(infra::database::Db& db, search_index::SearchIndexState& index,
                                                         std::string_view uuid) {
  ds::LiveIndex live(index);
  ds::DbCatalogue catalogue(db);
  // The clock is clamped at zero before conversion to milliseconds, so a time before 1970 gives 0
  // and not a negative value.
  ds::SmartDeps deps{db, live, catalogue, [] { return std::max<std::int64_t>(0, now_unix_secs()) * 1000; }};
  return ds::evaluate_smart_members(deps, uuid);
}

std::optional<mcp::McpError> unusable_smart_refusal(infra::database::Db& db, search_index::SearchIndexState& index,
                                                    std::string_view uuid) {
  auto outcome = read_smart_outcome(db, index, uuid);
  if (!outcome) return std::nullopt;
  if (outcome->kind == ds::SmartOutcomeKind::RefsBroken)
    return mcp::invalid_params(std::string(kReferencesMissingRefusal));
  if (outcome->kind == ds::SmartOutcomeKind::Broken) return mcp::invalid_params(std::string(kRulesUnreadableRefusal));
  return std::nullopt;
}

std::vector<std::string> folder_scope_warnings(infra::database::Db& db, search_index::SearchIndexState& index,
                                               const std::vector<ds::QueryScope>& nodes, ds::UnionCache* cache,
                                               std::uint64_t epoch) {
  std::vector<std::string> out;
  ds::LiveIndex live(index);
  ds::DbCatalogue catalogue(db);
  ds::SmartDeps deps{db, live, catalogue, [] { return std::max<std::int64_t>(0, now_unix_secs()) * 1000; }};
  for (const auto& node : nodes) {
    if (node.kind != ds::QueryScope::Kind::CollectionFolder) continue;
    if (cache) {
      // The cache is keyed by row id while the scope carries a uuid, hence this lookup. A missing
      // row or a failed query falls through to the full walk.
      auto folder = infra::database::db::with_core(db, [&](infra::database::Connection& c)
                                                          -> Result<std::optional<std::int64_t>, infra::database::DbError> {
        ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT id FROM list_folders WHERE uuid = ?1"));
        ORVANE_TRY(stmt.bind(1, std::string_view(node.uuid)));
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) return std::optional<std::int64_t>{};
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        return std::optional<std::int64_t>(id);
      });
      if (folder && *folder) {
        // The index generation and the epoch are part of the request, so a union made for another
        // state is not taken as an answer.
        auto hit = cache->get(static_cast<std::uint32_t>(**folder), live.generation(), epoch);
        if (hit && hit->skipped_smart_count == 0) continue;
      }
    }
    auto folder = domain::collections::collection_union_members(deps, node.uuid);
    if (!folder) continue;  // the scope's own resolution reports it
    for (const auto& c : folder->collections) {
      // Ordinary collections and smart ones that resolved have nothing to report.
      if (!c.is_smart || c.resolved) continue;
      auto outcome = ds::evaluate_smart_list(deps, c.id);
      if (!outcome) continue;
      auto warning = ds::smart_outcome_warning(c.name, outcome->kind);
      // Compared by text, so a collection reached through two scoped folders is reported once, in
      // first-seen order.
      if (warning && std::find(out.begin(), out.end(), *warning) == out.end()) out.push_back(std::move(*warning));
    }
  }
  return out;
}

}  // namespace orvane::mcp_tools

/*
 * Evaluates smart lists into rows or into a reason why there are none. A lookup by uuid or id
 * fetches the stored rule text, which then takes the same path as a rule passed in directly: run
 * the query, then check that what it refers to still exists. A missing rule, unreadable conditions
 * and broken references are outcome kinds, while database and query failures come back as error
 * strings.
 */
#include "domain_search/smart_members.h"

#include <fmt/format.h>

namespace orvane::domain::search {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

// The caller's bind sets the parameters before the single step. A query that finds no row gives
// nullopt, not an error.
template <typename Bind>
Result<std::optional<std::string>, std::string> stored_rule(infra::database::Db& database, const char* sql,
                                                            Bind&& bind) {
  auto rule = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached(sql));
    ORVANE_TRY(bind(stmt));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    return stmt.get_opt_text(0).transform_error([](auto e) { return DbError(std::move(e)); });
  });
  if (!rule) return unexpected(rule.error().display());
  return std::move(*rule);
}

// Takes the lookup's Result as it is, so both callers share the handling: an error is passed on,
// and an absent rule becomes NotFound.
Result<SmartOutcome, std::string> evaluate_stored(SmartDeps& deps,
                                                  Result<std::optional<std::string>, std::string> rule) {
  ORVANE_TRY(rule);
  if (!*rule) return SmartOutcome{SmartOutcomeKind::NotFound, {}};
  return evaluate_smart_rule(deps, **rule);
}

}  // namespace

Result<SmartOutcome, std::string> evaluate_smart_rule(SmartDeps& deps, std::string_view rule) {
  // Runs non-strict, so a folder whose expansion fails is skipped. Without a clock the time is 0,
  // and a relativeDays value of 7 then compiles to -604800 seconds.
  auto outcome = run_smart_query(deps.index, deps.catalogue, rule, false, deps.now_ms ? deps.now_ms() : 0);
  if (std::holds_alternative<SmartQueryBroken>(outcome)) return SmartOutcome{SmartOutcomeKind::Broken, {}};
  if (auto* failed = std::get_if<std::string>(&outcome)) return unexpected(std::move(*failed));
  auto& run = std::get<SmartQueryRun>(outcome);
  // Checked after the run because it needs the ids gathered there; the hits are dropped if a
  // reference is broken.
  if (smart_scope_refs_broken(deps, run)) return SmartOutcome{SmartOutcomeKind::RefsBroken, {}};
  return SmartOutcome{SmartOutcomeKind::Rows, std::move(run.hits)};
}

Result<SmartOutcome, std::string> evaluate_smart_members(SmartDeps& deps, std::string_view uuid) {
  return evaluate_stored(deps, stored_rule(deps.db, "SELECT query FROM lists WHERE uuid = ?1 AND kind = 'smart'",
                                           [&](auto& stmt) { return stmt.bind(1, uuid); }));
}

Result<SmartOutcome, std::string> evaluate_smart_list(SmartDeps& deps, std::uint32_t list_id) {
  return evaluate_stored(deps, stored_rule(deps.db, "SELECT query FROM lists WHERE id = ?1 AND kind = 'smart'",
                                           [&](auto& stmt) { return stmt.bind(1, std::int64_t{list_id}); }));
}

// A reference counts as broken when a lookup succeeds and finds nothing. A failed lookup does not
// count, so a database or index error here does not turn a list into RefsBroken.
bool smart_scope_refs_broken(SmartDeps& deps, const SmartQueryRun& run) {
  if (run.dir_refs_missing) return true;
  auto row_missing = [&](std::string_view table, std::uint32_t id) {
    auto count = db::with_core(deps.db, [&](Connection& c) -> Result<std::int64_t, DbError> {
      // A table name cannot be a bound parameter, so it is formatted into the SQL; the callers
      // below pass two fixed literals, and the id is bound.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE id = ?1", table)));
      ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
      ORVANE_TRY(stmt.step());
      ORVANE_TRY_ASSIGN(auto n, stmt.get_i64(0));
      return n;
    });
    return count && *count == 0;
  };
  for (std::uint32_t id : run.library_ids) {
    if (row_missing("libraries", id)) return true;
  }
  for (std::uint32_t id : run.folder_ids) {
    if (row_missing("organizing_folders", id)) return true;
  }
  // The index lease is taken only when there are tags or directories to look up.
  if (run.tag_ids.empty() && run.dir_ids.empty()) return false;
  auto lease = deps.index.read_lease();
  if (!lease) return false;
  for (std::uint32_t id : run.tag_ids) {
    auto known = deps.index.has_tag(**lease, id);
    if (known && !*known) return true;
  }
  for (std::uint32_t id : run.dir_ids) {
    auto where = deps.index.dir_location(**lease, id);
    if (where && !*where) return true;
  }
  return false;
}

// NotFound and Rows give no warning.
std::optional<std::string> smart_outcome_warning(std::string_view name, SmartOutcomeKind kind) {
  if (kind != SmartOutcomeKind::RefsBroken && kind != SmartOutcomeKind::Broken) return std::nullopt;
  return "collection:" + std::string(name) + ": " +
         (kind == SmartOutcomeKind::RefsBroken ? kSmartMissingReference : kSmartUnreadableConditions);
}

}  // namespace orvane::domain::search

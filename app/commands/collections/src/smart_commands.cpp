// Smart collections (create, change the rule, count, preview) and the member
// counts of the whole collection tree, all evaluated on the loaded index.
#include "smart_commands.h"

#include <chrono>

#include "base/logging.h"
#include "base/result.h"
#include "domain_collections/collection_union.h"
#include "domain_collections/collections.h"
#include "domain_collections/tree_counts.h"
#include "domain_mutation/node_create.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/smart_rule_change.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/smart_members.h"
#include "domain_search/smart_query.h"
#include "domain_search/file_row.h"
#include "domain_search/sort_keys.h"
#include "domain_search/union_cache.h"
#include "evaluation.h"
#include "scan/library_mutation.h"
#include "search_index/state.h"

namespace orvane::commands::collections {
namespace {

namespace dbs = infra::database;
namespace dc = domain::collections;
namespace ds = domain::search;
namespace ce = domain::change_events;
using dbs::Connection;
using dbs::DbError;
using json::Json;

// Creates smart collections, changes their rules, and lists or counts what rules and tree nodes
// hold. The two writing commands check the rule first and then hand over to the shared mutation
// routines; the reading ones build an Evaluation, evaluate against its index and leave out rows of
// libraries being deleted. collection_tree_counts fills the union cache that
// collection_folder_count only reads, so folder counts appear once the tree counts have run for
// the same generation and epoch. Counts leave as 32 bits through held, which stops at 4294967295
// where a plain cast would wrap to a small number.
std::uint32_t held(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFull)); }

// The number of `rows` outside libraries whose deletion is in progress.
Result<std::uint64_t, std::string> count_without_pending(Evaluation& e, ds::RowSet rows) {
  // Takes `rows` by value: most callers move their outcome in, while collection_folder_count
  // passes a cached entry's rows, which have to stay as they are for the next request.
  ORVANE_TRY_ASSIGN(auto kept, exclude_pending(e, std::move(rows)));
  return kept.cardinality();
}

// The rule as stored: parsed and validated first, never rewritten.
Result<void, std::string> check_rule(const std::string& text) {
  auto parsed = ds::parse_smart_query(text);
  ORVANE_TRY(parsed);
  // Reached only with a rule that parsed, since `*parsed` is read here. The current time is an
  // input of the validation, not just the text.
  auto valid = ds::validate_smart_query(*parsed, now_ms());
  ORVANE_TRY(valid);
  return {};
}

// Keeps three results apart: a DbError, no value when the id has no row of kind 'smart' (a plain
// collection included), and a string. A NULL query becomes "", so such a row still counts as a
// smart collection and its empty rule goes on to evaluation.
Result<std::optional<std::string>, DbError> smart_rule_of(Connection& c, std::uint32_t id) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT query FROM lists WHERE id = ?1 AND kind = 'smart'"));
  ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
  ORVANE_TRY_ASSIGN(bool row, st.step());
  if (!row) return std::optional<std::string>();
  ORVANE_TRY_ASSIGN(auto text, st.get_opt_text(0));
  return std::optional<std::string>(text.value_or(""));
}

// Both the default number of listed rows and the ceiling for a larger `limit`.
constexpr std::uint32_t kSmartListRows = 5000;

// Used after refuse_gone_node has let the id through, so it speaks of a list that exists but is
// not a smart collection.
std::string smart_missing(std::uint32_t id) { return "スマートコレクションが見つかりません (id=" + std::to_string(id) + ")"; }

}  // namespace

Reply create_smart_collection(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentFolderId"));
  ORVANE_TRY_ASSIGN(auto rule, ctx.args.required<std::string>("queryJson"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    // Checked before create_node, so a rule that cannot be read or validated leaves no new list
    // behind.
    if (auto checked = check_rule(rule); !checked) return unexpected(checked.error());
    // The one creation of every face, a rule making it smart; the window
    // journals nothing.
    const std::optional<std::int64_t> p = parent ? std::optional<std::int64_t>(*parent) : std::nullopt;
    auto created = domain::mutation::create_node(
        db, nullptr, {"collection", dc::new_node_uuid(), name, p, std::nullopt, rule, {}},
        domain::mutation::Journalling::none());
    // Gone is reported as the parent folder no longer existing, worded with the id the caller
    // sent. Failures at other stages pass on their own reason.
    if (!created && created.error().stage == domain::mutation::NodeCreateStage::Gone) {
      return unexpected(domain::mutation::gone_node_text(domain::mutation::node_noun("collection_folder"), *parent));
    }
    if (!created) return unexpected(created.error().reason);
    // The reply is the new list's bare id, read only after both failure checks.
    return Json(*created->record.id);
  });
}

Reply update_smart_query(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto rule, ctx.args.required<std::string>("queryJson"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    if (auto checked = check_rule(rule); !checked) return unexpected(checked.error());
    using Current = std::optional<std::pair<std::string, std::string>>;  // uuid, rule
    // The uuid and the present rule are read first because change_smart_rule is given both along
    // with the new text. COALESCE turns a NULL query into '', so get_text has a string to read.
    auto current = dbs::db::with_core(db, [&](Connection& c) -> Result<Current, DbError> {
      ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT uuid, COALESCE(query, '') FROM lists WHERE id = ?1 AND kind = 'smart'"));
      ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) return Current();
      ORVANE_TRY_ASSIGN(auto uuid, st.get_text(0));
      ORVANE_TRY_ASSIGN(auto query, st.get_text(1));
      return Current(std::pair{std::move(uuid), std::move(query)});
    });
    if (!current) return unexpected(current.error().display());
    // `current` is a Result around an optional: the test above catches a database failure, this
    // one a query that ran and found no smart row.
    if (!*current) {
      ORVANE_TRY(refuse_gone_node(db, "collection", id));  // deleted meanwhile, in every face's words
      return unexpected(smart_missing(id));         // a plain collection has no rule
    }
    // The window's rule is written by the one smart-rule change of every face.
    auto written = domain::mutation::change_smart_rule(db, {(*current)->first, (*current)->second, rule},
                                                       domain::mutation::Journalling::none());
    // The read above is a separate step from the write, so the list can be deleted between them;
    // `gone` covers that case and gives the same kind of message as an id that was missing from
    // the start.
    if (!written) return unexpected(written.error().gone ? domain::mutation::gone_node_text("collection", id) : written.error().reason);
    return Json(nullptr);
  });
}

Reply smart_collection_list(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto limit, ctx.args.optional<std::uint32_t>("limit"));
  ORVANE_TRY_ASSIGN(auto e, evaluation(ctx));
  auto rule = dbs::db::with_core(*e.db, [&](Connection& c) { return smart_rule_of(c, id); });
  if (!rule) return unexpected(rule.error().display());
  if (!*rule) {
    ORVANE_TRY(refuse_gone_node(*e.db, "collection", id));
    return unexpected(smart_missing(id));  // a plain collection has no rule
  }
  auto deps = e.deps();
  // A failed evaluation ends the command with an error, whereas a rule that was evaluated but
  // selects nothing usable is a normal reply with one of the flags below set.
  ORVANE_TRY_ASSIGN(auto outcome, ds::evaluate_smart_rule(deps, **rule));
  Json reply = Json::object();
  if (!outcome.selects()) {
    // Nothing is listed for a rule that cannot be read or names something gone.
    reply["files"] = Json::array();
    reply["totalCount"] = 0;
    reply["broken"] = outcome.kind == ds::SmartOutcomeKind::Broken;
    reply["refsBroken"] = outcome.kind == ds::SmartOutcomeKind::RefsBroken;
    reply["indexGeneration"] = e.index->generation();
    return reply;
  }
  // Exclusion comes before sorting and cutting, so rows of libraries being deleted neither use up
  // places in the list nor count in totalCount.
  ORVANE_TRY_ASSIGN(auto hits, exclude_pending(e, std::move(outcome.rows)));
  // The rows the front-end's search would send: the rule's own order, at most 5000.
  auto parsed = ds::parse_smart_query(**rule);
  // A rule without a sort of its own falls back to the default SortOrder.
  const auto order = parsed && parsed->sort ? ds::sort_key_from_dto(*parsed->sort) : ds::SortOrder{};
  std::vector<std::uint32_t> rows(hits.begin(), hits.end());
  // One lease covers both the sort and the reading of the files, because `rows` holds only row
  // numbers and both steps must resolve them against the same index contents.
  ORVANE_TRY_ASSIGN(auto lease, e.index->read_lease());
  if (auto sorted = e.index->sort_rows(*lease, rows, order.field, order.descending); !sorted) {
    return unexpected(sorted.error());
  }
  // Cut after sorting, so the first rows in the rule's order are the ones kept. With 7000 hits, a
  // limit of 9000 is lowered to 5000 and a limit of 200 gives 200 files; totalCount is 7000 in
  // both cases.
  rows.resize(std::min<std::size_t>(rows.size(), std::min<std::uint32_t>(limit.value_or(kSmartListRows), kSmartListRows)));
  // Read while the lease is still held, so the number belongs to the rows being returned.
  const auto generation = e.index->generation();
  ORVANE_TRY_ASSIGN(auto files, files_of_rows(e, *lease, rows));
  // Let go before the JSON is built, which works from `files` alone and need not hold the index
  // meanwhile.
  lease.reset();
  Json list = Json::array();
  for (const auto& f : files) {
    auto row = ds::serialize_file_row(f.file);
    // The row number that came back with the file, not its position in this list.
    row["ordinal"] = f.row;
    list.push_back(std::move(row));
  }
  reply["files"] = std::move(list);
  reply["totalCount"] = held(hits.cardinality());
  reply["broken"] = false;
  reply["refsBroken"] = false;
  reply["indexGeneration"] = generation;
  return reply;
}

Reply smart_query_preview(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto text, ctx.args.required<std::string>("queryJson"));
  ORVANE_TRY_ASSIGN(auto e, evaluation(ctx));
  auto deps = e.deps();
  // The text goes straight to evaluation without check_rule, so a half-typed rule gives a reply
  // with `broken` set and count 0 instead of a failed command.
  ORVANE_TRY_ASSIGN(auto outcome, ds::evaluate_smart_rule(deps, text));
  Json reply = Json::object();
  reply["count"] = 0;
  reply["broken"] = outcome.kind == ds::SmartOutcomeKind::Broken;
  reply["refsBroken"] = outcome.kind == ds::SmartOutcomeKind::RefsBroken;
  if (!outcome.selects()) return reply;
  ORVANE_TRY_ASSIGN(auto count, count_without_pending(e, std::move(outcome.rows)));
  reply["count"] = held(count);
  return reply;
}

Reply smart_collection_count(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto ids, ctx.args.required<std::vector<std::uint32_t>>("ids"));
  ORVANE_TRY_ASSIGN(auto e, evaluation(ctx));
  auto deps = e.deps();
  Json out = Json::array();
  for (const auto id : ids) {
    auto outcome = ds::evaluate_smart_list(deps, id);
    // Since ids can be left out here and below, the reply may be shorter than the request; callers
    // must match entries by "id", not by position.
    if (outcome && outcome->kind == ds::SmartOutcomeKind::NotFound) continue;  // not a smart collection: no entry
    // An evaluation error is carried into `count` so that it shares the logging path below with a
    // failed exclusion. A rule that selects nothing becomes a plain 0 and keeps its entry.
    auto count = !outcome          ? Result<std::uint64_t, std::string>(unexpected(outcome.error()))
                 : outcome->selects() ? count_without_pending(e, std::move(outcome->rows))
                                      : Result<std::uint64_t, std::string>(0);
    if (!count) {
      logging::record(logging::Level::Warn, "orvane::commands::collections", "smart_collection_count: 実行失敗 (skip)",
                      {{"id", std::to_string(id)}, {"error", count.error()}});
      // One failing collection costs only its own entry; the remaining ids are still counted.
      continue;
    }
    Json entry = Json::object();
    entry["id"] = id;
    entry["count"] = held(*count);
    // `outcome` holds a value here, because its error would have made `count` an error too. Only
    // its rows were moved out, so `kind` is still readable.
    entry["broken"] = outcome->kind == ds::SmartOutcomeKind::Broken;
    entry["refsBroken"] = outcome->kind == ds::SmartOutcomeKind::RefsBroken;
    out.push_back(std::move(entry));
  }
  return out;
}

Reply collection_folder_count(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto ids, ctx.args.required<std::vector<std::uint32_t>>("ids"));
  ORVANE_TRY_ASSIGN(auto e, evaluation(ctx));
  ORVANE_TRY_ASSIGN(auto cache, ctx.args.state<ds::UnionCache>("cache"));
  ORVANE_TRY_ASSIGN(auto epoch, ctx.args.state<ce::DataEpoch>("epoch"));
  // Read once, so all ids are looked up under the same epoch.
  const auto epoch_value = epoch->value();
  // Only unions the tree counts left for this generation and epoch: this
  // command never computes one itself.
  Json out = Json::array();
  for (const auto id : ids) {
    auto entry = cache->get(id, e.index->generation(), epoch_value);
    // A union not cached for this generation and epoch gives no entry, which is different from an
    // entry with count 0.
    if (!entry) continue;
    // Pending deletions are taken off at each request, on top of the cached union. An error here
    // ends the whole command, unlike the per-id skip in smart_collection_count.
    ORVANE_TRY_ASSIGN(auto count, count_without_pending(e, entry->rows));
    out.push_back({{"id", id}, {"count", held(count)}, {"includedCount", entry->contributed_count},
                   {"errorSmartCount", entry->skipped_smart_count}});
  }
  return out;
}

Reply collection_tree_counts(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto e, evaluation(ctx));
  ORVANE_TRY_ASSIGN(auto cache, ctx.args.state<ds::UnionCache>("cache"));
  ORVANE_TRY_ASSIGN(auto epoch, ctx.args.state<ce::DataEpoch>("epoch"));
  auto deps = e.deps();
  // With `collections`, `smart` or `folders`, those nodes' counts alone (what
  // a change moved, and the folders above it).
  ORVANE_TRY_ASSIGN(auto only, ctx.args.optional<std::vector<std::uint32_t>>("collections"));
  ORVANE_TRY_ASSIGN(auto only_smart, ctx.args.optional<std::vector<std::uint32_t>>("smart"));
  ORVANE_TRY_ASSIGN(auto only_folders, ctx.args.optional<std::vector<std::uint32_t>>("folders"));
  const std::vector<std::uint32_t> none;
  // One list present is enough for the partial count, and absent ones count as empty: with only
  // "smart": [4], no collection or folder is asked for. A list that is present but empty also
  // selects this branch, not the whole tree.
  auto counts = only || only_smart || only_folders
                    ? dc::build_node_counts(deps, *cache, only.value_or(none), only_smart.value_or(none),
                                            only_folders.value_or(none), e.pending->snapshot(), epoch->value())
                    : dc::build_tree_counts(deps, *cache, e.pending->snapshot(), epoch->value());
  ORVANE_TRY(counts);
  Json reply = Json::object();
  // Generation and epoch are taken from the result itself, so they describe the state these counts
  // were made for.
  reply["generation"] = counts->generation;
  reply["epoch"] = counts->epoch;
  Json smart = Json::array(), folders = Json::array(), collections = Json::array();
  for (const auto& s : counts->smart) {
    smart.push_back({{"id", s.id}, {"count", held(s.count)}, {"broken", s.broken}, {"refsBroken", s.refs_broken}});
  }
  for (const auto& f : counts->folders) {
    folders.push_back({{"id", f.id}, {"count", held(f.count)}, {"includedCount", f.included_count},
                       {"errorSmartCount", f.error_smart_count}});
  }
  for (const auto& c : counts->collections) collections.push_back({{"id", c.id}, {"count", held(c.count)}});
  reply["smart"] = std::move(smart);
  reply["folders"] = std::move(folders);
  reply["collections"] = std::move(collections);
  return reply;
}

}  // namespace orvane::commands::collections

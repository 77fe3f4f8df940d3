/*
 * Sets or clears the colour of a tag, collection or collection folder. The request is checked
 * first, then the old colour is read and the new one written in a single core database
 * transaction. For a tag the live index is refreshed next, and the old colour is written back if
 * that fails. A plan is announced only after these steps have succeeded.
 */
#include "domain_mutation/node_color.h"

#include <utility>

#include "base/logging.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/node_kinds.h"
#include "domain_tags/node_color.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::node";

NodeColorFailure failed(NodeColorStage stage, std::string reason) { return {stage, std::move(reason)}; }

// The node's colour before the change; none when no row has the id (outer
// optional), the inner one none for inherit.
Result<std::optional<std::optional<std::string>>, DbError> color_of(Connection& c, std::string_view table,
                                                                    std::uint32_t id) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT color FROM " + std::string(table) + " WHERE id = ?1"));
  ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
  ORVANE_TRY_ASSIGN(bool row, st.step());
  if (!row) return std::optional<std::optional<std::string>>{};
  ORVANE_TRY_ASSIGN(auto color, st.get_opt_text(0));
  // A NULL colour still gives a filled outer optional with an empty inner one, so inherit is not
  // mistaken for a missing row.
  return std::optional<std::optional<std::string>>(std::move(color));
}

Result<void, DbError> write_color(Connection& c, std::string_view table, std::uint32_t id,
                                  const std::optional<std::string>& color) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare("UPDATE " + std::string(table) + " SET color = ?2 WHERE id = ?1"));
  ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
  if (color) {
    ORVANE_TRY(st.bind(2, std::string_view(*color)));
  } else {
    ORVANE_TRY(st.bind_null(2));
  }
  // An UPDATE that matches no row succeeds silently, so callers must know beforehand that the row
  // exists.
  ORVANE_TRY(st.execute());
  return {};
}

}  // namespace

Result<NodeColorOutcome, NodeColorFailure> set_node_color(infra::database::Db& database,
                                                          search_index::SearchIndexState* index,
                                                          const NodeColorRequest& r) {
  if (r.color && !tags::is_node_color(*r.color)) return unexpected(failed(NodeColorStage::Refused, tags::bad_color_text(*r.color)));
  const bool tag = r.kind == "tag";
  if (!tag && r.kind != "collection" && r.kind != "collection_folder") {
    return unexpected(failed(NodeColorStage::Refused, "a " + r.kind + " has no colour of this kind"));
  }
  // Checked before the write, so this refusal leaves the row as it was.
  if (tag && !index) return unexpected(failed(NodeColorStage::Write, "a tag's colour needs the live index"));
  // The dereference relies on the kind check above, which lets through only three kinds.
  const std::string_view table = node_kind_tables(r.kind)->table;
  // The old colour is read with the write, so the index's refusal can put it back.
  auto old = db::with_core_mut(database, [&](Connection& c) -> Result<std::optional<std::optional<std::string>>, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    ORVANE_TRY_ASSIGN(auto before, color_of(c, table, r.id));
    if (before) ORVANE_TRY(write_color(c, table, r.id, r.color));
    ORVANE_TRY(tx.commit());
    return before;
  });
  if (!old) return unexpected(failed(NodeColorStage::Write, old.error().display()));
  // Only a missing tag is a failure; for a missing collection or folder nothing is written and the
  // outcome holds false.
  if (!*old && tag) return unexpected(failed(NodeColorStage::Gone, gone_node_text(node_noun(r.kind), r.id)));
  if (tag) {
    if (auto followed = refresh_index_tag_definitions(database, *index); !followed) {
      // The outer optional is filled here, since a missing tag returned above; the inner one may
      // be empty, which writes NULL again.
      auto back = db::with_core_mut(database, [&](Connection& c) { return write_color(c, table, r.id, **old); });
      if (!back) {
        logging::record(logging::Level::Warn, kLog, "変更系: 索引追従の失敗後に色を戻せなかった",
                        {{"error", back.error().display()}});
      }
      return unexpected(failed(NodeColorStage::Index, followed.error()));
    }
  }
  if (r.announcer) {
    MutationBroadcastPlan plan;
    // Read after the refresh, so a tag's plan carries the generation the index has by then;
    // without an index it is 0.
    plan.index_generation = index ? index->generation() : 0;
    plan.tags = tag;
    plan.collections = !tag;
    r.announcer->announce(plan);
  }
  return NodeColorOutcome{old->has_value()};
}

}  // namespace orvane::domain::mutation

// The two switches of the operation index and its snapshot. Turning
// collection operations on also turns the index on; turning the index off
// also turns collection operations off.
#include "op_index_commands.h"

#include "base/result.h"
#include "domain_change_events/op_index.h"
#include "domain_organize/confirm_tokens.h"

namespace orvane::commands::collections {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
using dbs::Connection;
using dbs::DbError;
using json::Json;

constexpr std::string_view kDisclosureKey = "mcp_tree_disclosure_enabled";
constexpr std::string_view kIndexKey = "mcp_op_index_enabled";

// Stores the switch as the text "1" or "0". REPLACE makes the first write and later ones the same
// call, so no row has to exist beforehand.
Result<void, DbError> put_switch(Connection& c, std::string_view key, bool on) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)"));
  ORVANE_TRY(st.bind(1, key));
  ORVANE_TRY(st.bind(2, std::string_view(on ? "1" : "0")));
  ORVANE_TRY(st.execute());
  return {};
}

// Writes one switch and leaves the other as stored. Use save_collection_ops_settings when both
// must change together.
Result<void, std::string> save_one(dbs::Db& db, std::string_view key, bool on) {
  auto saved = dbs::db::with_core_mut(db, [&](Connection& c) { return put_switch(c, key, on); });
  if (!saved) return unexpected(saved.error().display());
  return {};
}

// The switched-off form: usable only with the switch and AI integration on.
Json unusable_snapshot(dbs::Db& db, const ce::OpIndexState& state) {
  // The null index is what marks the snapshot as unusable; the switch and the settings are still
  // reported as they stand.
  return ce::op_index_snapshot(nullptr, state.enabled.load(), ce::read_collection_ops_settings(db));
}

}  // namespace

Result<void, std::string> save_collection_ops_settings(dbs::Db& db, bool disclosure, bool op_index) {
  auto saved = dbs::db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    // One transaction for both switches: the commit is reached only after both writes succeeded,
    // so operations cannot be stored as on while the index is stored as off.
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    ORVANE_TRY(put_switch(c, kDisclosureKey, disclosure));
    ORVANE_TRY(put_switch(c, kIndexKey, op_index));
    ORVANE_TRY(tx.commit());
    return {};
  });
  if (!saved) return unexpected(saved.error().display());
  return {};
}

// Returns the current snapshot and builds the index on first need. An index that is already built
// is reused, so its numbering stays as it is.
Result<Json, std::string> load_op_index_snapshot(dbs::Db& db, ce::OpIndexState& state) {
  if (!state.enabled.load() || !ce::ai_integration_enabled_value(db)) return unusable_snapshot(db, state);
  auto inner = state.inner.lock();
  if (!inner) return unexpected(std::string(ce::kOpIndexPoisoned));
  // Checked while the lock is held, so of two callers arriving together the second finds the index
  // built and does not build it again.
  if (!(*inner)->built) {
    if (auto built = ce::rebuild_op_index(db, **inner); !built) return unexpected(built.error());
  }
  return ce::op_index_snapshot(&**inner, state.enabled.load(), ce::read_collection_ops_settings(db));
}

Result<Json, std::string> apply_op_index_enabled(const shell::AppHandle& app, dbs::Db& db, ce::OpIndexState& state,
                                                 bool on) {
  // Turning on writes only the index switch, while turning off clears both, since collection
  // operations cannot run without the index.
  auto stored = on ? save_one(db, kIndexKey, true) : save_collection_ops_settings(db, false, false);
  ORVANE_TRY(stored);
  // Delete previews name nodes by their numbers: a confirmation issued under
  // another numbering must not carry over.
  if (auto tokens = app.state().try_get<domain::organize::ConfirmTokenStore>()) tokens->clear();
  // Set before any snapshot is made, because the snapshots below read this flag. It comes after
  // the save, so a failed write leaves the running state unchanged.
  state.enabled = on;
  Json snapshot;
  {
    // The block limits the lock to the rebuild and the snapshot. It is released before the change
    // is announced, so a receiver that asks for the snapshot does not wait on it.
    auto inner = state.inner.lock();
    if (!inner) return unexpected(std::string(ce::kOpIndexPoisoned));
    // The index is also dropped when AI integration is off, even if the switch itself has just
    // been turned on.
    if (!on || !ce::ai_integration_enabled_value(db)) {
      **inner = ce::OpIndexInner{};
      snapshot = unusable_snapshot(db, state);
    } else {
      // Also when already built, so numbering starts again at 1.
      if (auto built = ce::rebuild_op_index(db, **inner); !built) return unexpected(built.error());
      snapshot = ce::op_index_snapshot(&**inner, state.enabled.load(), ce::read_collection_ops_settings(db));
    }
  }
  ce::emit_op_index_changed(app, snapshot);
  return snapshot;
}

Reply set_op_index_enabled(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto on, ctx.args.required<bool>("enabled"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto state, ctx.args.state<ce::OpIndexState>("state"));
  return apply_op_index_enabled(ctx.app, *db, *state, on);
}

// Turning on with the index off stores both switches and goes through the full index start, which
// renumbers and clears confirmations. In the other cases only the disclosure switch changes:
// turning on with the index already on keeps its numbering, and turning off leaves the index
// running.
Reply set_collection_ops_enabled(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto on, ctx.args.required<bool>("enabled"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto state, ctx.args.state<ce::OpIndexState>("state"));
  if (on && !ce::read_op_index_setting(*db)) {
    if (auto saved = save_collection_ops_settings(*db, true, true); !saved) return unexpected(saved.error());
    return apply_op_index_enabled(ctx.app, *db, *state, true);
  }
  if (auto saved = save_one(*db, kDisclosureKey, on); !saved) return unexpected(saved.error());
  ORVANE_TRY_ASSIGN(auto snapshot, load_op_index_snapshot(*db, *state));
  // Announced here because load_op_index_snapshot only returns the snapshot, whereas
  // apply_op_index_enabled sends the event itself.
  ce::emit_op_index_changed(ctx.app, snapshot);
  return snapshot;
}

// Although a read, this may build the index on the first call. It announces nothing.
Reply get_op_index_snapshot(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto state, ctx.args.state<ce::OpIndexState>("state"));
  return load_op_index_snapshot(*db, *state);
}

}  // namespace orvane::commands::collections

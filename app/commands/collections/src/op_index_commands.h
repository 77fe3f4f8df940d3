#pragma once
// The operation-index settings commands and the routines behind them.
#include "database/db.h"
#include "dispatcher/dispatcher.h"
#include "domain_change_events/op_index.h"

namespace orvane::commands::collections {

using Reply = Result<json::Json, std::string>;

// Both switches in one transaction. Errors: the database error's text.
[[nodiscard]] Result<void, std::string> save_collection_ops_settings(infra::database::Db& db,
                                                                    bool disclosure, bool op_index);
// The current snapshot, building the index when usable and not yet built.
[[nodiscard]] Result<json::Json, std::string> load_op_index_snapshot(
    infra::database::Db& db, domain::change_events::OpIndexState& state);
// Stores and sets the switch, resets or rebuilds, announces; the snapshot.
[[nodiscard]] Result<json::Json, std::string> apply_op_index_enabled(
    const shell::AppHandle& app, infra::database::Db& db, domain::change_events::OpIndexState& state, bool on);

Reply set_op_index_enabled(const CommandContext& ctx);
Reply set_collection_ops_enabled(const CommandContext& ctx);
Reply get_op_index_snapshot(const CommandContext& ctx);

}  // namespace orvane::commands::collections

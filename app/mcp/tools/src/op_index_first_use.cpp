// The operation index numbered on an assistant's first use.
#include "op_index_first_use.h"

#include "base/logging.h"
#include "domain_change_events/op_index.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;

void number_op_index_on_first_use(const shell::AppHandle& app) {
  auto state = app.state().try_get<ce::OpIndexState>();
  if (!state || !state->enabled.load()) return;
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) return;
  json::Json snapshot;
  {
    auto inner = state->inner.lock();
    // Checked under the lock: of two calls that arrive together, the second waits and then finds
    // the numbering done.
    if (!inner || (*inner)->built) return;
    if (!ce::ai_integration_enabled_value(*db)) return;
    if (auto built = ce::rebuild_op_index(*db, **inner); !built) {
      logging::record(logging::Level::Warn, "orvane::mcp::tools", "op-index: 初回の番号付けに失敗",
                      {{"error", built.error()}});
      return;
    }
    // The snapshot is taken while the lock still guards the numbering, then sent after the block
    // has released it, so no listener is reached with the lock held.
    snapshot = ce::op_index_snapshot(&**inner, true, ce::read_collection_ops_settings(*db));
  }
  ce::emit_op_index_changed(app, snapshot);
}

}  // namespace orvane::mcp_tools

// orvane_watch_set: a numbered library's real-time updates switched on or
// off as one undo step; the watcher then brings its libraries in line.
#include "domain_mutation/watch_switch.h"
#include "node_support.h"
#include "node_tools.h"
#include "tag_edit_support.h"
#include "tree_support_state.h"
#include "watch/watcher_messages.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
namespace mut = domain::mutation;

// The number is resolved to a uuid, the uuid to the current row, and the switch is written to that
// row, all under the rebuild lock. The watcher and the window hear of it only after the write
// succeeded.
mcp::BodyOutcome watch_set_body(const shell::AppHandle& app, const WatchSetArgs& args) {
  constexpr std::string_view kFailed = "failed to set watch";
  auto states = tag_edit_states(app);
  ORVANE_TRY(states);
  auto rebuild = hold_rebuild_lock(*states->index, kFailed);
  ORVANE_TRY(rebuild);
  auto target = resolve_node_number(app, *states->db, ce::OpIndexTree::Library, args.index);
  ORVANE_TRY(target);
  // Numbers of the library tree also name folders and subfolders, which resolve just as well, so
  // the kind has to be checked before the row is looked up.
  if (target->kind != ce::OpIndexTarget::Kind::Library) {
    return unexpected(mcp::invalid_params(
        "index must point to a library (top-level number in the library tree) - folders and subfolders have no "
        "watch setting"));
  }
  auto row = node_row_id(*states->db, "library", target->uuid);
  if (!row) return unexpected(mcp::internal_error(kFailed, row.error().display()));
  // A number can still resolve when the library's row is gone, hence a refusal of its own.
  if (!*row) {
    return unexpected(mcp::invalid_params("the referenced library no longer exists; ask the user to check the number"));
  }
  auto switched = mut::set_watch_journaled(*states->db, *states->history, **row, args.enabled);
  // Released before the outcome is looked at, so neither the watcher message nor the broadcast
  // runs under the lock.
  rebuild->reset();
  if (!switched) return unexpected(to_mcp_error(switched.error()));
  // The setting is already stored here. A missing channel or a failed send therefore does not turn
  // the call into an error.
  if (auto channel = app.state().try_get<infra::watch::WatcherChannel>()) {
    (void)channel->send(infra::watch::RefreshTargets{});
  }
  ce::broadcast_data_changed(app, {ce::DataDomain::Libraries});
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  reply["enabled"] = args.enabled;
  return mcp::BodyReply{std::move(reply),
                        "watch " + args.index + " -> " + (args.enabled ? "true" : "false")};
}

}  // namespace orvane::mcp_tools

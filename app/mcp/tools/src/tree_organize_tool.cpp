// orvane_collection_organize: a whole plan of collection-tree changes through
// the organize engine, validated as a whole and applied as one undo step.
#include "database/write_gate.h"
#include "domain_organize/organize_run.h"
#include "mcp/list_bounds.h"
#include "tree_support_organize_host.h"
#include "tree_support_state.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {

// Runs a plan of collection changes: it checks the list lengths of each op, collects the database,
// search index, undo history and write gate, and passes them with a host object to run_organize.
// The length check comes first, so an oversized list is refused before any state is looked up or
// any change is tried. An engine error turns into an MCP error, but a plan that the engine answers
// with ok false is still a normal reply that tells which op failed.
mcp::BodyOutcome organize_body(const shell::AppHandle& app, const mcp::McpDeps& deps,
                               const domain::organize::OrganizeArgs& args) {
  for (std::size_t i = 0; i < args.ops.size(); ++i) {
    const auto& op = args.ops[i];
    // The position counts from zero, so too many formats in the third op are reported under
    // "ops[2].formats".
    const std::string at = "ops[" + std::to_string(i) + "].";
    for (const auto& [field, given] : {std::pair<std::string_view, std::size_t>{"sources", mcp::items_in(op.sources)},
                                       {"ucs_tags", mcp::items_in(op.ucs_tags)},
                                       {"formats", mcp::items_in(op.formats)},
                                       {"channels", mcp::items_in(op.channels)},
                                       {"bit_depths", mcp::items_in(op.bit_depths)},
                                       {"sample_rates", mcp::items_in(op.sample_rates)},
                                       {"length_buckets", mcp::items_in(op.length_buckets)},
                                       {"ratings", mcp::items_in(op.ratings)}}) {
      if (auto over = mcp::over_list_bound(at + std::string(field), given)) return unexpected(std::move(*over));
    }
  }
  auto db = required_db(app);
  ORVANE_TRY(db);
  auto index = required_index(app);
  ORVANE_TRY(index);
  auto gate = required_state<infra::database::WriteGate>(app, "orvane::infra::database::WriteGate");
  ORVANE_TRY(gate);
  auto history = shared_undo_history(app);
  domain::organize::OrganizeServices services{**db, **index, *history, **gate};
  ProgramOrganizeHost host(app, deps.app_exiting);
  auto reply = domain::organize::run_organize(services, host, args.ops);
  if (!reply) return unexpected(to_mcp_error(reply.error()));
  const std::string count = std::to_string(args.ops.size());
  // Three ops failing at position 1 give "organize 3 ops 検証失敗 (op 1)". When the reply names no
  // failed op, the text shows op 0.
  std::string detail =
      reply->ok
          ? "organize " + count + " ops 適用 / undo=" + (reply->undo_available ? "true" : "false")
          : "organize " + count + " ops 検証失敗 (op " +
                std::to_string(reply->failed_op.value_or(0)) + ")";
  return mcp::BodyReply{domain::organize::organize_reply_json(*reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools

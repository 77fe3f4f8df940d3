// orvane_batch. Each op runs through the catalog route of the tool of its
// name, so an op behaves exactly as that tool does alone (and a tool whose
// body is added later works in a batch too). The batch holds the write gate
// for the whole call; the ops' own frames run without it and leave no
// activity entries of their own. Every op's references are looked up before
// the first op runs, so a bad one fails the call with nothing changed. Their
// undo steps become one; when an op fails while it runs, the ops already
// applied are undone from their records, last first, and the user's previous
// undo step is put back.
#include "batch_tool.h"

#include "base/logging.h"
#include "batch_composed_change.h"
#include "batch_preflight.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::batch";

struct StepStat {
  std::uint32_t target_files = 0;
  std::uint32_t changed = 0;
  std::uint32_t auto_detached = 0;
};

std::uint32_t count_of(const json::Json& reply, std::string_view key) {
  auto it = reply.find(std::string(key));
  return it != reply.end() && it->is_number_unsigned() ? it->get<std::uint32_t>() : 0;
}

// An op's outcome as the batch counts it. A tool that wrote only some of
// the libraries it meant to has failed as a batch step: nothing may stay half done.
Result<StepStat, mcp::McpError> step_outcome(const ValidatedBatchOp& op, const mcp::ToolOutcome& outcome) {
  if (!outcome) return unexpected(outcome.error());
  json::Json reply = json::Json::parse(outcome->content.at(0).at("text").get<std::string>(), nullptr, false);
  if (outcome->is_error || !reply.is_object())
    return unexpected(mcp::McpError{mcp::kInternalError, "the op failed", std::nullopt});
  if (count_of(reply, "libraries_failed") > 0)
    return unexpected(mcp::McpError{mcp::kInternalError, "some libraries could not be written", std::nullopt});
  StepStat s;
  if (op.kind == "tag_apply") s = {count_of(reply, "target_files"), count_of(reply, "added"), count_of(reply, "auto_detached")};
  else if (op.kind == "tag_remove") s = {count_of(reply, "target_files"), count_of(reply, "removed"), 0};
  else if (op.kind == "rating_set") s = {count_of(reply, "target_files"), count_of(reply, "updated"), 0};
  else if (op.kind == "collection_add_items") s = {count_of(reply, "added"), count_of(reply, "added"), 0};
  else s = {count_of(reply, "removed"), count_of(reply, "removed"), 0};
  return s;
}

mcp::McpError step_failed(std::string_view message, int code, std::size_t step) {
  json::Json data = json::Json::object();
  data["input"] = std::to_string(step);
  return mcp::McpError{code, std::string(message), std::move(data)};
}

}  // namespace

mcp::BodyOutcome batch_body(const shell::AppHandle& app, mcp::McpHandler& handler, const BatchArgs& args) {
  auto ops = validate_batch_ops(args.ops);
  if (!ops) return unexpected(ops.error());
  auto db = required_db(app);
  if (!db) return unexpected(db.error());
  auto index = required_index(app);
  if (!index) return unexpected(index.error());
  auto history = shared_undo_history(app);
  if (auto resolved = resolve_batch_ops(app, *ops); !resolved) return unexpected(resolved.error());

  // The batch already holds the gate and counts as one change.
  auto inner_deps = std::make_shared<mcp::McpDeps>(handler.deps());
  inner_deps->gate.reset();
  inner_deps->monitor = std::make_shared<mcp::McpMonitor>();
  inner_deps->enter_mutation_state = nullptr;
  mcp::McpHandler inner(inner_deps);
  const mcp::Catalog& catalog = mcp::catalog_in_effect(handler.deps());

  ComposedChange change(**db, **index, *history);
  json::Json steps = json::Json::array();
  std::uint64_t changed = 0;
  for (std::size_t i = 0; i < ops->size(); ++i) {
    const ValidatedBatchOp& op = (*ops)[i];
    auto tool = catalog.find(op.tool);
    change.begin_part();
    mcp::ToolOutcome outcome =
        tool == catalog.end()
            ? mcp::ToolOutcome(unexpected(mcp::McpError{mcp::kInternalError, op.tool + " is not available", std::nullopt}))
            : tool->second.route(inner, &op.arguments);
    change.end_part();
    auto stat = step_outcome(op, outcome);
    if (!stat) {
      logging::record(logging::Level::Warn, "orvane::domain::mutation::batch_run",
                      "batch: ステップが失敗、適用済みを逆順に補償する",
                      logging::Fields{{"step", std::to_string(i)}, {"error", stat.error().message}});
      const bool complete = change.roll_back();
      broadcast_change(app, change.rollback_plan());
      const std::string code = std::string(complete ? "batch-step-failed" : "batch-partial-rollback-failed") +
                               " (step " + std::to_string(i) + ")";
      logging::record(logging::Level::Warn, kLog, "batch: 実行失敗 (適用済みは補償済み)", logging::Fields{{"code", code}});
      // Part of the change may remain: that is ours, never the caller's.
      if (!complete)
        return unexpected(step_failed("batch-partial-rollback-failed (some rollbacks failed; state may be partial)",
                                      mcp::kInternalError, i));
      // A refusal of the op itself (a bad handle, an unusable tag) is told as it is.
      if (stat.error().code == mcp::kInvalidParams) return unexpected(stat.error());
      return unexpected(step_failed("batch-step-failed (all applied steps were rolled back)", mcp::kInvalidParams, i));
    }
    json::Json entry = json::Json::object();
    entry["step"] = i;
    entry["target_files"] = stat->target_files;
    entry["changed"] = stat->changed;
    entry["auto_detached"] = stat->auto_detached;
    steps.push_back(std::move(entry));
    changed += stat->changed;
  }
  change.commit();
  json::Json reply = json::Json::object();
  reply["ops"] = std::move(steps);
  return mcp::BodyReply{std::move(reply), "ops=" + std::to_string(ops->size()) + " changed=" + std::to_string(changed)};
}

}  // namespace orvane::mcp_tools

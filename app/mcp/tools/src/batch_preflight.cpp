// The look-up pass of orvane_batch: the same helpers the single tools use,
// so a refusal here reads exactly as that tool's would.
#include "batch_preflight.h"

#include <algorithm>
#include <optional>

#include "collection_support.h"
#include "collection_tools_bodies.h"
#include "mcp/tool_args.h"
#include "mcp_support/selection_order.h"
#include "mcp_support/tag_checks.h"
#include "rating_tool.h"
#include "scope_index_refs.h"
#include "search_states.h"
#include "tag_tools.h"
#include "target_files.h"

namespace orvane::mcp_tools {

namespace {

using mcp::McpError;
using mcp_support::Selection;

McpError not_decodable(const std::string& text) {
  return McpError{mcp::kInternalError, "batch failed", json::Json(text)};
}

Result<void, McpError> resolve_tag_op(const shell::AppHandle& app, SearchStates& states, const ValidatedBatchOp& op) {
  constexpr std::string_view kFailed = "tag apply failed";
  auto args = decode_tag_apply_args(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  std::vector<std::uint32_t> tags = args->tag_ids;
  auto indexed = resolve_tag_index(app, args->tag_index, kFailed);
  if (!indexed) return unexpected(indexed.error());
  for (auto id : *indexed)
    if (std::find(tags.begin(), tags.end(), id) == tags.end()) tags.push_back(id);
  {
    auto access = states.index->read();
    if (!access) return unexpected(mcp::internal_error(kFailed, access.error()));
    auto tag_index = search_index::lock_internal(access->parts().tag_index);
    if (!tag_index) return unexpected(mcp::internal_error(kFailed, tag_index.error()));
    // Only ids given as ids are limited to the assistant's own and UCS tags.
    if (auto usable = mcp_support::check_tag_ids_usable(*states.own, **tag_index, args->tag_ids); !usable)
      return unexpected(usable.error());
    if (op.kind == "tag_apply") {
      for (auto id : tags) {
        const auto related = (*tag_index)->lineage_ids(id);
        for (auto other : tags) {
          if (other != id && std::find(related.begin(), related.end(), other) != related.end())
            return unexpected(mcp::invalid_params(
                "tag_ids must not contain both a tag and its ancestor/descendant (applying one auto-detaches the "
                "other)"));
        }
      }
    }
  }
  auto chosen = choose_target_files(states, TargetSpec{args->result_handle, args->collection_id, "a tag target"},
                                    Selection{args->take_top, args->order_by, args->order},
                                    "failed to resolve the tag targets");
  if (!chosen) return unexpected(chosen.error());
  return {};
}

Result<void, McpError> resolve_rating_op(const shell::AppHandle& app, SearchStates& states, const ValidatedBatchOp& op) {
  auto args = decode_rating_set_args(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  const Selection selection{args->take_top, args->order_by, args->order};
  if (!args->scope_index.empty()) {
    auto nodes = tree_scope_nodes(app, args->scope_index);
    if (!nodes) return unexpected(nodes.error());
    // The scope's sounds are read when the op runs; the ordering is judged now.
    std::vector<mcp_support::SelectedFile> none;
    return mcp_support::order_selection(*states.db, none, selection, false);
  }
  auto chosen = choose_target_files(states, TargetSpec{args->result_handle, args->collection_id, "a rating target"},
                                    selection, "rating set failed");
  if (!chosen) return unexpected(chosen.error());
  return {};
}

constexpr std::string_view kExactlyOneTarget = "pass exactly one of collection_id or collection_index";

Result<void, McpError> resolve_add_op(const shell::AppHandle& app, SearchStates& states, const ValidatedBatchOp& op) {
  auto args = decode_collection_add_items(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  // The items first, then the collection, as the tool looks them up.
  auto chosen = choose_target_files(states, TargetSpec{args->result_handle, std::nullopt, "the items to add"},
                                    args->selection, "failed to resolve items to add");
  if (!chosen) return unexpected(chosen.error());
  auto target_states = collection_states(app);
  if (!target_states) return unexpected(target_states.error());
  auto target = resolve_item_target(app, *target_states, args->collection_id, args->collection_index, kExactlyOneTarget);
  if (!target) return unexpected(target.error());
  return {};
}

Result<void, McpError> resolve_remove_op(const shell::AppHandle& app, const ValidatedBatchOp& op) {
  auto args = decode_collection_remove_items(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  auto target_states = collection_states(app);
  if (!target_states) return unexpected(target_states.error());
  // The positions are read against the collection when the op runs.
  auto target = resolve_item_target(app, *target_states, args->collection_id, args->collection_index, kExactlyOneTarget);
  if (!target) return unexpected(target.error());
  return {};
}

}  // namespace

Result<void, McpError> resolve_batch_ops(const shell::AppHandle& app, const std::vector<ValidatedBatchOp>& ops) {
  SearchStates states = search_states(app);
  if (!states.ready()) return unexpected(mcp::internal_error("batch failed", "catalogue or index not available"));
  // No rebuild swaps the index while the references are looked up; the lock
  // is given back before the ops run, since each takes it itself.
  auto rebuild = states.index->lock_rebuild();
  if (!rebuild) return unexpected(mcp::internal_error("batch failed", rebuild.error()));
  for (const auto& op : ops) {
    Result<void, McpError> resolved;
    if (op.kind == "tag_apply" || op.kind == "tag_remove") resolved = resolve_tag_op(app, states, op);
    else if (op.kind == "rating_set") resolved = resolve_rating_op(app, states, op);
    else if (op.kind == "collection_add_items") resolved = resolve_add_op(app, states, op);
    else resolved = resolve_remove_op(app, op);
    if (!resolved) return resolved;
  }
  return {};
}

}  // namespace orvane::mcp_tools

// The look-up pass of orvane_batch: the same helpers the single tools use,
// so a refusal here reads exactly as that tool's would.
#include "batch_preflight.h"

#include <algorithm>
#include <optional>

#include "collection_item_tools.h"
#include "collection_schemas.h"
#include "collection_support.h"
#include "collection_tools_bodies.h"
#include "mcp/tool_args.h"
#include "mcp_support/selection_order.h"
#include "mcp_support/tag_checks.h"
#include "search_index/live_reads.h"
#include "search_index/patches.h"
#include "rating_tool.h"
#include "scope_index_refs.h"
#include "search_states.h"
#include "tag_tools.h"
#include "target_files.h"

namespace orvane::mcp_tools {

namespace {

// A batch is all or nothing: one whose targets hold sounds of a library that
// cannot be read now is refused whole, as a write that meets the damage is.
Result<void, mcp::McpError> refuse_left_out(const std::vector<domain::search::UnreadLibrary>& left_out) {
  // An empty list passes. Otherwise a single unread library is enough to refuse, and the answer
  // carries the detail of the first entry alone, however many follow it.
  if (left_out.empty()) return {};
  return unexpected(from_mut_error(domain::mutation::mut_internal_error("batch targets left out", left_out.front().detail)));
}

// The same rule for sounds picked by choose_target_files. It reports unread libraries beside the
// files it did choose, not as an error, so its result has to be put through this test separately.
Result<void, mcp::McpError> refuse_left_out_of(const ChosenFiles& chosen) {
  if (chosen.left_out.empty()) return {};
  return unexpected(from_mut_error(domain::mutation::mut_internal_error("batch targets left out", chosen.left_out.front().detail)));
}

}  // namespace

namespace {

using mcp::McpError;
using mcp_support::Selection;

// An op's sounds that cannot be found answer in the batch's words, whatever
// the op.
constexpr std::string_view kTargetsFailed = "failed to resolve targets";

// Answers with the internal error code and puts the decoder's text in the data, where the single
// tools' routes answer a decode failure as invalid params. By this point validate_batch_ops has
// already accepted the op.
McpError not_decodable(const std::string& text) {
  return McpError{mcp::kInternalError, "batch failed", json::Json(text)};
}

// Gives the files chosen now as the fixed form of StepTargets. Ops that run earlier in the batch
// then cannot change which sounds this op works on, as they can when a plain collection's id is
// stored instead.
std::vector<domain::mutation::SoundTarget> fixed_files(const ChosenFiles& chosen) { return chosen.files; }

// Works in the order decode, tag numbers, tag checks, sounds, and the first failure is the answer.
// A bad tag is therefore reported ahead of a bad handle in the same op.
Result<ResolvedBatchOp, McpError> resolve_tag_op(const shell::AppHandle& app, SearchStates& states,
                                                 const ValidatedBatchOp& op) {
  constexpr std::string_view kFailed = "tag apply failed";
  auto args = tag_apply_args().decode(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  ResolvedBatchOp out;
  out.kind = op.kind;
  out.tag_ids = args->tag_ids;
  auto indexed = resolve_tag_index(app, args->tag_index, kFailed);
  ORVANE_TRY(indexed);
  // Tags given by number are appended to those given by id, leaving out ones already listed: ids 3
  // and 5 with numbers that resolve to 5 and 8 give 3, 5, 8.
  for (auto id : *indexed)
    if (std::find(out.tag_ids.begin(), out.tag_ids.end(), id) == out.tag_ids.end()) out.tag_ids.push_back(id);
  {
    auto access = states.index->read();
    if (!access) return unexpected(mcp::internal_error(kFailed, access.error()));
    // Only ids given as ids are limited to the assistant's own and UCS tags.
    Result<void, mcp::McpError> usable;
    // Two different failures can come out of this read: the tag tree could not be read, which is
    // in read, or a tag may not be used, which the callback leaves in usable. read is tested first
    // because usable means nothing unless the callback ran.
    auto read = search_index::read_tag_tree(*access, [&](const search_index::TagIndex& tags) {
      usable = mcp_support::check_tag_ids_usable(*states.own, tags, args->tag_ids);
    });
    if (!read) return unexpected(mcp::internal_error(kFailed, read.error()));
    ORVANE_TRY(usable);
    // Only applying a tag detaches others, so a tag_remove op skips the conflict test and goes on
    // with an empty lineage. It may name a tag together with its ancestor.
    if (op.kind == "tag_apply") {
      for (auto id : out.tag_ids) {
        auto related = search_index::tag_lineage(*access, id);
        if (!related) return unexpected(mcp::internal_error(kFailed, related.error()));
        // Compares ids, not places in the list, so a tag listed twice does not conflict with
        // itself. If 8 lies under 3 and both are given, the pass for 3 finds 8 among its relatives
        // and refuses the op.
        for (auto other : out.tag_ids) {
          if (other != id && std::find(related->begin(), related->end(), other) != related->end())
            return unexpected(mcp::invalid_params(
                "tag_ids must not contain both a tag and its ancestor/descendant (applying one auto-detaches the "
                "other)"));
        }
        // The relatives are moved out only after the loop above has finished searching them.
        // make_batch_step hands the map to the step.
        out.lineage[id] = std::move(*related);
      }
    }
  }
  // This runs for a plain collection as well, although its files are not stored: it is what turns
  // down a bad collection or an unreadable library, and it tells whether the collection is a smart
  // one.
  auto chosen = choose_target_files(states, TargetSpec{args->result_handle, args->collection_id, "a target"},
                                    Selection{args->take_top, args->order_by, args->order}, kTargetsFailed);
  ORVANE_TRY(chosen);
  ORVANE_TRY(refuse_left_out_of(*chosen));
  // A plain collection's members are read when the step runs, after the ops
  // before it; a smart collection's are what its rule matched here.
  if (args->collection_id && !chosen->smart_collection)
    out.targets = *args->collection_id;
  else out.targets = fixed_files(*chosen);
  return out;
}

Result<ResolvedBatchOp, McpError> resolve_rating_op(const shell::AppHandle& app, SearchStates& states,
                                                    const ValidatedBatchOp& op) {
  auto args = rating_set_args().decode(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  ResolvedBatchOp out;
  out.kind = op.kind;
  out.rating = args->rating;
  const Selection selection{args->take_top, args->order_by, args->order};
  // A non-empty scope_index decides the sounds alone; the handle and the collection id are not
  // looked at on this path. The sounds are fixed here, before the first op runs.
  if (!args->scope_index.empty()) {
    auto nodes = tree_scope_nodes(app, args->scope_index);
    ORVANE_TRY(nodes);
    auto chosen = choose_scope_files(states, *nodes, selection, kTargetsFailed);
    ORVANE_TRY(chosen);
    out.targets = fixed_files(*chosen);
    // What the scope left out travels with the op as warnings, which batch_body puts in that op's
    // entry of the reply.
    out.warnings = tree_scope_warnings(app, *nodes);
    return out;
  }
  auto chosen = choose_target_files(states, TargetSpec{args->result_handle, args->collection_id, "a target"},
                                    selection, kTargetsFailed);
  ORVANE_TRY(chosen);
  ORVANE_TRY(refuse_left_out_of(*chosen));
  if (args->collection_id && !chosen->smart_collection)
    out.targets = *args->collection_id;
  else out.targets = fixed_files(*chosen);
  return out;
}

constexpr std::string_view kExactlyOneTarget = "pass exactly one of collection_id or collection_index";

// The op aimed at the one unlocked plain collection its arguments name.
Result<ResolvedBatchOp, McpError> aimed_at_collection(const shell::AppHandle& app, SearchStates& states,
                                                      const ValidatedBatchOp& op,
                                                      const std::optional<std::uint32_t>& collection_id,
                                                      const std::optional<std::string>& collection_index) {
  // Shared by the add and remove ops. The collection is found by id or by number, and a locked one
  // is refused here, before the first op of the batch has run.
  ORVANE_TRY_ASSIGN(const auto target_states, collection_states(app));
  ORVANE_TRY_ASSIGN(const auto target,
                    resolve_item_target(app, target_states, collection_id, collection_index, kExactlyOneTarget));
  ORVANE_TRY(refuse_locked(*states.db, target.id));
  ResolvedBatchOp out;
  out.kind = op.kind;
  out.collection_id = target.id;
  out.collection_uuid = target.uuid;
  return out;
}

Result<ResolvedBatchOp, McpError> resolve_add_op(const shell::AppHandle& app, SearchStates& states,
                                                 const ValidatedBatchOp& op) {
  auto args = collection_add_items_args().decode(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  // The items first, then the collection, as the tool looks them up.
  std::vector<domain::search::UnreadLibrary> left_out;
  // Unread libraries come back through left_out, apart from the error result, so both have to be
  // tested. Either one ends the op before its collection is looked up.
  auto selected = items_to_add(states, args->result_handle, args->selection, &left_out);
  ORVANE_TRY(selected);
  ORVANE_TRY(refuse_left_out(left_out));
  ORVANE_TRY_ASSIGN(ResolvedBatchOp out, aimed_at_collection(app, states, op, args->collection_id, args->collection_index));
  for (const auto& [library, file] : *selected) out.items.emplace_back(library, file);
  return out;
}

Result<ResolvedBatchOp, McpError> resolve_remove_op(const shell::AppHandle& app, SearchStates& states,
                                                    const ValidatedBatchOp& op) {
  auto args = collection_remove_items_args().decode(mcp::ArgReader(&op.arguments));
  if (!args) return unexpected(not_decodable(args.error()));
  // The positions are read against the collection when the op runs.
  ORVANE_TRY_ASSIGN(ResolvedBatchOp out, aimed_at_collection(app, states, op, args->collection_id, args->collection_index));
  // Kept as given. An earlier op of the same batch that adds to or removes from this collection
  // can change which sound a position names.
  out.positions = args->positions;
  return out;
}

}  // namespace

Result<std::vector<ResolvedBatchOp>, McpError> resolve_batch_ops(const shell::AppHandle& app, SearchStates& states,
                                                                 const std::vector<ValidatedBatchOp>& ops) {
  std::vector<ResolvedBatchOp> out;
  for (const auto& op : ops) {
    // A placeholder error, replaced by whichever branch below runs.
    Result<ResolvedBatchOp, McpError> resolved = unexpected(McpError{});
    // The last branch takes every kind not named before it, and make_batch_step ends in the same
    // way. A new op kind needs its own branch in both, or it would be handled as a removal.
    if (op.kind == "tag_apply" || op.kind == "tag_remove") resolved = resolve_tag_op(app, states, op);
    else if (op.kind == "rating_set") resolved = resolve_rating_op(app, states, op);
    else if (op.kind == "collection_add_items") resolved = resolve_add_op(app, states, op);
    else resolved = resolve_remove_op(app, states, op);
    ORVANE_TRY(resolved);
    // The order of ops is kept, because batch_body matches kinds, file counts and records to steps
    // by index.
    out.push_back(std::move(*resolved));
  }
  return out;
}

}  // namespace orvane::mcp_tools

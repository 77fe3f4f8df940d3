// Checking handle arguments against the store and the current index.
#include "mcp_support/handle_check.h"

#include <set>

#include "domain_search/library_reach.h"
#include "mcp_support/query_evaluation.h"

namespace orvane::mcp_support {

namespace {

// Turns a handle's text into file keys that fit the current index. The store hands out a copy of
// the entry. If its generation is still current, the stored keys serve; an older search is run
// again and written back, and an older snapshot is refused, since it has no query to run. Sounds
// of libraries that cannot be read are then taken out of the reply. Resolving a selection
// population instead runs the search again each time and stores nothing.
Result<StoredResultHandle, mcp::McpError> find_handle(HandleContext& ctx, std::string_view text, HandleId& id) {
  auto parsed = parse_handle(text);
  if (!parsed) return unexpected(mcp::invalid_params_echo("invalid handle format", std::string(text)));
  id = *parsed;
  auto entry = ctx.store.lookup(id);
  if (!entry) return unexpected(mcp::invalid_params_echo("unknown or expired handle", std::string(text)));
  return std::move(*entry);
}

// Either list is enough, as both are resolved again when the query runs.
bool made_with_tree_numbers(const McpSearchQuery& query) {
  return !query.scope_nodes.empty() || !query.exclusion.nodes.empty();
}

Result<std::vector<FileKey>, mcp::McpError> rerun(HandleContext& ctx, const McpSearchQuery& query, EvalMode mode,
                                                  std::string_view context) {
  // Comes before the evaluation, so no tree node is resolved while the numbers are disabled. An
  // unset op_index_usable counts as disabled.
  if (made_with_tree_numbers(query) && !(ctx.op_index_usable && ctx.op_index_usable()))
    return unexpected(mcp::invalid_params(std::string(kOpIndexHandleDisabled)));
  auto evaluated = evaluate_search_query(ctx.db, ctx.index, query, ctx.home, mode, ctx.sources);
  // A re-run can hit the exclusion limits even if the first run did not, and the client gets the
  // same messages for them.
  if (!evaluated) return unexpected(check_exclusion_limits(context, evaluated.error()));
  // Row numbers hold only for the present index, so keys are what leaves this function.
  auto keys = keys_for_rows(ctx.index, evaluated->rows);
  if (!keys) return unexpected(mcp::internal_error(context, keys.error()));
  return std::move(*keys);
}

// The libraries of the handle's stored sounds whose catalogue cannot be read
// now, said by the one rule of every face; their sounds leave `keys`.
void leave_out_unreadable(HandleContext& ctx, const std::vector<FileKey>& stored, CheckedHandle& out) {
  // The libraries are taken from the stored keys, but the sounds are erased from out.keys.
  std::set<std::uint32_t> held;
  for (const auto& k : stored) held.insert(k.library_id);
  auto left_out = domain::search::libraries_out_of_reach(ctx.db, domain::search::LibraryReach::only(std::move(held)));
  if (left_out.empty()) return;
  std::set<std::uint32_t> ids;
  for (const auto& library : left_out) ids.insert(library.id);
  std::erase_if(out.keys, [&](const FileKey& k) { return ids.count(k.library_id) > 0; });
  out.left_out = std::move(left_out);
}

}  // namespace

Result<CheckedHandle, mcp::McpError> revalidate_result_handle(HandleContext& ctx, std::string_view text) {
  CheckedHandle out;
  auto entry = find_handle(ctx, text, out.id);
  ORVANE_TRY(entry);
  out.kind = entry->kind;
  // Read before the re-run. If the index moves on meanwhile, the entry keeps the older number and
  // is run again at its next use.
  std::uint64_t now = ctx.index.generation();
  if (entry->generation == now) {
    // Copied rather than moved, because the stored keys are read once more on the next line.
    out.keys = entry->keys;
    leave_out_unreadable(ctx, entry->keys, out);
    return out;
  }
  if (entry->kind == HandleKind::Snapshot) return unexpected(mcp::invalid_params(std::string(kSnapshotExpired)));
  auto keys = rerun(ctx, entry->query, EvalMode::Capped, "failed to revalidate handle");
  ORVANE_TRY(keys);
  // Stores the full list before unreadable libraries are left out, so their sounds return once the
  // library can be read. If the entry has vanished by now, the client still gets its keys.
  ctx.store.update(out.id, *keys, now);
  out.keys = std::move(*keys);
  out.revalidated = true;
  // Passes the keys from before the re-run, so an unreadable library is reported even when the new
  // run found nothing in it.
  leave_out_unreadable(ctx, entry->keys, out);
  return out;
}

// An empty optional is a success and means a snapshot, which has no wider population. A search
// that matches nothing gives an empty list instead.
Result<std::optional<std::vector<FileKey>>, mcp::McpError> resolve_selection_population(HandleContext& ctx,
                                                                                        std::string_view text) {
  HandleId id{};
  auto entry = find_handle(ctx, text, id);
  ORVANE_TRY(entry);
  if (entry->kind == HandleKind::Snapshot) return std::optional<std::vector<FileKey>>{};
  auto keys = rerun(ctx, entry->query, EvalMode::Population, "failed to resolve the selection population");
  ORVANE_TRY(keys);
  return std::optional<std::vector<FileKey>>(std::move(*keys));
}

}  // namespace orvane::mcp_support

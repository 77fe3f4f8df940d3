// orvane_rating_set.
#include "rating_tool.h"

#include "unavailable_scope.h"

#include <set>

#include "base/logging.h"
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/rating_change.h"
#include "domain_organize/mcp_error_map.h"
#include "mcp/list_bounds.h"
#include "mcp_support/handle_check.h"
#include "mcp_support/query_evaluation.h"
#include "mcp_support/selection_order.h"
#include "schema_fields.h"
#include "search_states.h"
#include "target_files.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using namespace mcp_support;
namespace mut = domain::mutation;

// The range of the rating, the single target and the need for take_top are promised here and
// enforced in rating_set_body, so a change to one has to be made in both.
const std::string_view kRatingSetDescription =
    "CONFIRM FIRST: get the user's explicit go-ahead before running this, and never in the same turn as the "
    "question that asks for it — ask, stop, and let them answer.\n"
    "MULTI-EDIT REQUESTS: if the user's request involves more than one mutation (e.g. remove items AND tag, tag "
    "AND rate), do NOT run this as a separate call — put all steps in ONE orvane_batch so the whole request "
    "becomes a single atomic undo unit.\n"
    "Set rating (0-5) on files, as user-instructed (only when the user explicitly asked — never rate on your own "
    "initiative).\n"
    "Target: pass exactly ONE of result_handle (an orvane_search / orvane_similar result), collection_id (an "
    "MCP-created collection) or scope_index (operation-index numbers the user quoted, e.g. tree='library' "
    "index='3-02'). scope_index rates EVERY file in the scope, and a collection-tree FOLDER number expands to "
    "every collection and smart collection underneath it (all levels), so read target_files in the reply and "
    "echo it to the user.\n"
    "0 = clear rating, 1-5 = stars.\n"
    "It overwrites any previous rating. BEFORE running, find out whether the target holds rated files and, if "
    "so, tell the user how many ratings would be overwritten and get their OK: for a result_handle target from "
    "the originating search summary's rating_distribution (approximate when take_top is used); for a scope_index "
    "target by an orvane_search with the same scope_index; for a collection_id target existing ratings cannot be "
    "read, so ask the user.\n"
    "Users who say \"rate these for me\" usually mean the UNRATED ones — do not silently replace ratings the user "
    "set by hand (searching with ratings:[0] lets you target only unrated files).\n"
    "Undo with orvane_undo. Returns { target_files, updated, libraries_failed }.\n"
    "Selection: take_top N picks the top N after ordering by order_by (\"name\" default | \"duration\" | \"size\" "
    "| \"sample_rate\" | \"channels\" | \"bit_depth\") with order (\"asc\" default | \"desc\") — e.g. shortest 30 = "
    "order_by duration + take_top 30. Similarity results keep score order unless order_by is given. take_top "
    "selects from the FULL match set even when total_count is capped (capped=true), so \"top N by size\" is "
    "exact. order_by/order need take_top here.\n"
    "Handles are intentionally opaque for confidentiality.";

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// three selection arguments are added as a group with a decoder of their own.
const ArgTable<RatingSetArgs>& rating_set_args() {
  using A = RatingSetArgs;
  static const auto table =
      ArgTable<A>("RatingSetArgs", "`orvane_rating_set` の入力。")
          .req("rating", &A::rating, "設定するレーティング (0 = 解除、1-5 = 星の数)。")
          .opt("result_handle", &A::result_handle, "対象: 結果ハンドルの音 (collection_id / scope_index とは排他)。")
          .opt("collection_id", &A::collection_id, "対象: MCP が作成したコレクションの音 (result_handle / scope_index とは排他)。")
          .scope_refs("scope_index", &A::scope_index, "対象: 操作インデックス番号で示すツリーノード配下の音 (複数は和集合。他の対象指定と排他)。スコープ内の**全ファイル**が対象になる。")
          .fields(schema::selection_fields(), [](const mcp::ArgReader& r, A& a) -> Result<void, std::string> {
            // The three fields are decoded together, and an error returns before any of them is
            // stored in the arguments.
            auto selection = decode_selection(r);
            ORVANE_TRY(selection);
            a.take_top = selection->take_top;
            a.order_by = std::move(selection->order_by);
            a.order = std::move(selection->order);
            return {};
          });
  return table;
}

// Turns the nodes into index rows, the rows into library and file ids, orders and cuts those if
// asked, and looks up the rows again for what remains. The caller must hold the rebuild lock,
// because the row numbers returned are used after the read access taken here has ended.
Result<ChosenFiles, McpError> choose_scope_files(SearchStates& states,
                                                 const std::vector<domain::search::QueryScope>& nodes,
                                                 const Selection& selection, std::string_view failure) {
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error(failure, access.error()));
  auto in_scope = states.scope_resolver()(nodes);
  if (!in_scope) return unexpected(mcp::internal_error(failure, in_scope.error()));
  std::vector<std::uint32_t> rows;
  rows.reserve(in_scope->cardinality());
  for (std::uint32_t row : *in_scope) rows.push_back(row);
  auto keys = keys_for_rows(*access, rows);
  if (!keys) return unexpected(mcp::internal_error(failure, keys.error()));
  // Ordering works on library and file ids, not on rows, and changes the list in place, so the
  // keys are filled anew from it. Without a selection they keep the order of the scope's rows.
  // With take_top 30 on 500 files, at most 30 keys go on.
  if (selection.take_top || selection.order_by) {
    std::vector<SelectedFile> files;
    for (const auto& k : *keys) {
      files.emplace_back(k.library_id, k.file_id);
    }
    auto ordered = order_selection(*states.db, files, selection, false);
    ORVANE_TRY(ordered);
    keys->clear();
    for (const auto& [lib, file] : files) keys->push_back({lib, file});
  }
  // The rows collected above no longer line up once the keys were ordered or cut, so they are
  // looked up again from the final list.
  auto chosen_rows = rows_for_keys(*access, *keys);
  if (!chosen_rows) return unexpected(mcp::internal_error(failure, chosen_rows.error()));
  // Keys just read off these rows: one row each, or the index changed under the lock.
  if (chosen_rows->size() != keys->size()) {
    return unexpected(mcp::internal_error(failure, "scope rows and keys disagree"));
  }
  ChosenFiles out;
  for (std::size_t i = 0; i < keys->size(); ++i) {
    const auto& k = (*keys)[i];
    out.files.push_back({k.library_id, k.file_id});
    out.rating_targets.push_back({k.file_id, k.library_id, (*chosen_rows)[i]});
  }
  // The keys come from a set of rows, where a file under two of the given nodes appears once, so
  // the length is already the distinct count.
  out.distinct = static_cast<std::uint32_t>(out.files.size());
  return out;
}

// Arguments are checked first, then the numbers are resolved, and only then is the rebuild lock
// taken for choosing the files and changing them. The reply adds what was written to what could
// not be reached.
mcp::BodyOutcome rating_set_body(const shell::AppHandle& app, mcp::McpHandler&, const RatingSetArgs& a) {
  constexpr std::string_view kFailed = "rating set failed";
  if (a.rating > 5) return unexpected(mcp::invalid_params("rating must be 0-5 (0 = unrated, 1-5 = stars)"));
  if (auto over = mcp::over_list_bound("scope_index", a.scope_index.size())) return unexpected(std::move(*over));
  // An empty scope_index counts as not given. A handle together with a collection makes 2 and no
  // target at all makes 0; both are refused.
  int forms = (a.result_handle ? 1 : 0) + (a.collection_id ? 1 : 0) + (a.scope_index.empty() ? 0 : 1);
  if (forms != 1) {
    return unexpected(mcp::invalid_params("pass exactly one of result_handle, collection_id, or scope_index as the target"));
  }
  // The numbers are read before any lock: a stale badge fails with the text sent.
  std::vector<domain::search::QueryScope> nodes;
  if (!a.scope_index.empty()) {
    auto resolved = tree_scope_nodes(app, a.scope_index);
    ORVANE_TRY(resolved);
    nodes = std::move(*resolved);
  }
  // Without take_top every file of the target is rated whatever the order, so an order alone is
  // refused instead of being silently ignored.
  if (!a.take_top && (a.order_by || a.order)) {
    return unexpected(mcp::invalid_params(
        "order_by/order require take_top here (ordering only affects which top-N files are selected)"));
  }
  SearchStates states = search_states(app);
  // The journal is required as well, since the change is recorded there as one that can be undone.
  if (!states.ready() || !states.history) return unexpected(mcp::internal_error(kFailed, "catalogue, index or journal not available"));
  std::string target = a.collection_id ? "collection " + std::to_string(*a.collection_id) : "handle/scope";

  // No rebuild may swap the index between choosing the rows and patching them.
  auto locked = states.index->lock_rebuild();
  if (!locked) return unexpected(mut_internal(kFailed, locked.error()));
  // The guard lives until the function returns, so the lock also covers the change itself and the
  // making of the reply.
  std::optional<PoisonableMutex<int>::Guard> rebuild(std::move(*locked));
  Selection selection{a.take_top, a.order_by, a.order};
  // nodes is filled only from scope_index, so an empty one leads to the handle or the collection.
  auto chosen = nodes.empty() ? choose_target_files(states, TargetSpec{a.result_handle, a.collection_id, "a rating target"},
                                                    selection, kFailed)
                              : choose_scope_files(states, nodes, selection, kFailed);
  ORVANE_TRY(chosen);

  // The number of files chosen, not of files changed; the changes are counted apart as updated.
  // With 10 files chosen and 7 changes made, the reply has target_files 10 and updated 7.
  std::uint32_t target_files = chosen->distinct;
  auto summary = [&](std::size_t updated) {
    return "rating=" + std::to_string(a.rating) + " target=" + target + " files=" + std::to_string(target_files) +
           " updated=" + std::to_string(updated);
  };
  domain::change_events::ProgramAnnouncer announcer(app);
  // The request carries the row of each file beside its ids, which is why the rows must still fit
  // the index at this point.
  mut::RatingChangeRequest request{chosen->rating_targets, a.rating, true, mut::UnreadableOldRatings::Refuse,
                                   &announcer};
  auto applied = mut::change_ratings(*states.db, *states.index, request,
                                     mut::RatingJournalling{mut::Journalling::own_change(*states.history), {}});
  // A failure of the whole change ends the call here. Failures of single libraries come back
  // inside the result instead and are reported in the reply.
  if (!applied) return unexpected(from_mut_error(applied.error().error));
  const auto& changes = applied->changes;
  // Nothing stored because another program held every library: the call may be sent again.
  if (changes.empty() && applied->written.written.empty())
    if (auto busy = every_library_busy(applied->written.failures)) return unexpected(std::move(*busy));
  json::Json reply = json::Json::object();
  reply["target_files"] = target_files;
  // Starts the list of warnings with those of the scope's nodes; a handle or a collection leaves
  // nodes empty, and its warnings are added further down.
  auto left_out = tree_scope_warnings(app, nodes);
  // The members of a collection in a library that cannot be read were not
  // changed: counted with the libraries that failed.
  auto unread_reach = unavailable_reach(*states.db, nodes, false, a.collection_id);
  // Those of a result handle's sounds, which the scope's warnings do not name.
  for (auto& library : chosen->left_out) {
    // The warning is copied before the next line moves the entry away; the other way round it
    // would be read from an emptied object.
    left_out.push_back(library.warning);
    unread_reach.push_back(std::move(library));
  }
  // Needs the complete list of unreachable libraries, so it comes after both sources have been
  // joined. If it yields an error, that replaces the reply built so far.
  if (auto none = nothing_reachable(target_files, unread_reach)) return unexpected(std::move(*none));
  // The scope's own warnings name those of its nodes already.
  if (a.collection_id)
    for (const auto& reach : unread_reach) left_out.push_back(reach.warning);
  if (!left_out.empty()) reply["warnings"] = std::move(left_out);
  reply["updated"] = static_cast<std::uint32_t>(changes.size());
  // Libraries whose write failed and libraries that could not be read go into one count, so the
  // caller sees a single figure for what was left unchanged. The reason is added only when there
  // is one.
  const LibrariesFailed failed = libraries_failed(applied->written.failures, unread_reach);
  reply["libraries_failed"] = failed.count;
  if (failed.reason) reply["libraries_failed_reason"] = *failed.reason;
  return mcp::BodyReply{std::move(reply), summary(changes.size())};
}

}  // namespace orvane::mcp_tools

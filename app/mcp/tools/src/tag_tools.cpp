// orvane_tag_apply and orvane_tag_remove.
#include "tag_tools.h"

#include <algorithm>
#include <unordered_set>

#include "base/logging.h"
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/tag_change.h"
#include "mcp_support/tag_checks.h"
#include "search_index/live_reads.h"
#include "schema_fields.h"
#include "mcp/list_bounds.h"
#include "scope_index_refs.h"
#include "search_states.h"
#include "target_files.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using namespace mcp_support;
namespace mut = domain::mutation;
namespace si = search_index;

namespace {

// Attaches tags to a set of files or removes them, through one body whose flag gives the
// direction. Tags come from ids and from tag-tree numbers, files from a search result or a
// collection, optionally cut to the top N. The tags are settled first and the files second, and
// one change then runs over both, so a refusal in either stage comes before anything is written.
// Libraries that could not be read are reported beside the counts.
constexpr std::string_view kMultiEdit =
    "MULTI-EDIT REQUESTS: if the user's request involves more than one mutation (e.g. remove items AND tag, tag "
    "AND rate), do NOT run this as a separate call — put all steps in ONE orvane_batch so the whole request "
    "becomes a single atomic undo unit.\n";
constexpr std::string_view kSelection =
    "Selection: take_top N picks the top N after ordering by order_by (\"name\" default | \"duration\" | \"size\" "
    "| \"sample_rate\" | \"channels\" | \"bit_depth\") with order (\"asc\" default | \"desc\") — e.g. shortest 30 = "
    "order_by duration + take_top 30. Similarity results keep score order unless order_by is given. take_top "
    "selects from the FULL match set even when total_count is capped (capped=true), so \"top N by size\" is "
    "exact.";

std::string joined_ids(const std::vector<std::uint32_t>& ids) {
  std::string out = "[";
  // Ids 3 and 7 give "[3, 7]", and an empty list gives "[]".
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
  return out + "]";
}

}  // namespace

// The text is a function-local static because the constant is only a view: a plain local string
// would be destroyed when the initialiser returns and leave the view dangling.
const std::string_view kTagApplyDescription = [] {
  static const std::string text =
      std::string(kMultiEdit) +
      "Bulk-apply tags to files, as user-instructed marking (only when the user asked for it — never classify on "
      "your own initiative).\n"
      "Target: pass exactly ONE of result_handle (a orvane_search/similar result) or collection_id (an "
      "MCP-created collection).\n"
      "Tags: tag_ids (only tags created via orvane_tag_create in this session and UCS tag ids; ALL ids validated "
      "first, nothing applied if any is invalid) and/or tag_index (tag-tree operation-index numbers the user "
      "quoted, e.g. '2-05' — the user's own tags are allowed this way).\n"
      "Applying a tag automatically detaches its direct ancestors/descendants on the same file (same as the app "
      "UI); those detachments are recorded for undo too.\n"
      "Returns { target_files, added, auto_detached, libraries_failed } — added counts only newly attached pairs "
      "(already-tagged files are no-ops).\n"
      "The most recent successful mutation can be reverted once with orvane_undo (running any newer mutation "
      "makes it permanent). To verify or reuse the marking, search with tag_ids.\n" +
      std::string(kSelection);
  return std::string_view(text);
}();

const std::string_view kTagRemoveDescription = [] {
  static const std::string text =
      std::string(kMultiEdit) +
      "Bulk-remove tags from files (user-instructed).\n"
      "Target: pass exactly ONE of result_handle (a orvane_search/similar result) or collection_id (an "
      "MCP-created collection).\n"
      "Tags: tag_ids (only tags created via orvane_tag_create in this session and UCS tag ids; ALL ids validated "
      "first, nothing removed if any is invalid) and/or tag_index (tag-tree operation-index numbers the user "
      "quoted, e.g. '2-05' — the user's own tags are allowed this way).\n"
      "Returns { target_files, removed, libraries_failed } — removed counts only pairs that actually changed. The "
      "most recent successful mutation can be reverted once with orvane_undo.\n" +
      std::string(kSelection);
  return std::string_view(text);
}();

// Built on the first call and shared from then on. Rules that span several arguments, such as
// exactly one target or at least one tag, are enforced in tag_apply_body.
const ArgTable<TagApplyArgs>& tag_apply_args() {
  using A = TagApplyArgs;
  static const auto table =
      ArgTable<A>("TagApplyArgs", "`orvane_tag_apply` / `orvane_tag_remove` の入力 (同形)。")
          .list_or_empty("tag_ids", &A::tag_ids,
                         "付与 / 解除するタグ id 群 (MCP 作成タグ + UCS タグのみ)。tag_index との併用可 (union)。")
          .opt("tag_index", &A::tag_index,
               "付与 / 解除するタグ = タグツリーの操作インデックス番号 (ユーザータグも可)。\ntag_ids との併用可 (union)。少なくともどちらか一方は必須。")
          .opt("result_handle", &A::result_handle, "対象 = 結果ハンドル (`orvane_search` 等の result_handle)。collection_id と排他。")
          .opt("collection_id", &A::collection_id, "対象 = MCP 作成コレクション id。result_handle と排他。")
          .opt("take_top", &A::take_top,
               "対象を並べ替えて上位 N 件だけに絞る (省略 = 全件)。order_by と組み合わせると、一時コレクションを経由せずに「短い順に N 件」などを指定できる。")
          .opt("order_by", &A::order_by,
               "選抜前の並べ替えキー (\"name\" | \"duration\" | \"size\" | \"sample_rate\" | \"channels\" |\n"
               "\"bit_depth\")。省略 = 名前順 (類似検索由来はスコア順)。")
          .opt("order", &A::order, "並べ替え方向 (\"asc\" 既定 / \"desc\")。");
  return table;
}

// With `apply` true the tags are attached, otherwise removed. Checks that need only the arguments
// mostly come first; the rebuild lock is then taken and kept until the return, so tag numbers,
// lineage and target files are resolved and the change is made within one hold.
mcp::BodyOutcome tag_apply_body(const shell::AppHandle& app, const TagApplyArgs& a, bool apply) {
  constexpr std::string_view kFailed = "tag apply failed";
  // Both lists are bounded before use, since the lineage check below compares the tags pairwise
  // and its cost grows with the square of their number.
  if (auto over = mcp::over_list_bound("tag_ids", a.tag_ids.size())) return unexpected(std::move(*over));
  if (auto over = mcp::over_list_bound("tag_index", a.tag_index.size())) return unexpected(std::move(*over));
  // Built from the ids as sent, repeats included; tags given by number do not appear in it.
  std::string detail_head = "tags=" + joined_ids(a.tag_ids) + " target=" +
                            (a.collection_id ? "collection " + std::to_string(*a.collection_id) : std::string("handle"));
  std::vector<std::uint32_t> tags;
  std::unordered_set<std::uint32_t> seen;
  // Repeats collapse in first-seen order: [5, 3, 5] becomes [5, 3]. `seen` is kept so that tags
  // given by number join the same set.
  for (auto id : a.tag_ids) {
    if (seen.insert(id).second) tags.push_back(id);
  }
  if (tags.empty() && a.tag_index.empty()) return unexpected(mcp::invalid_params("pass tag_ids and/or tag_index (at least one tag)"));
  // Neither target adds up to 0 and both to 2; only a sum of 1 passes.
  if ((a.result_handle ? 1 : 0) + (a.collection_id ? 1 : 0) != 1) {
    return unexpected(mcp::invalid_params("pass exactly one of result_handle or collection_id as the target"));
  }
  SearchStates states = search_states(app);
  // The states are dereferenced from here on, so an absent one has to end the call first.
  if (!states.ready() || !states.history) return unexpected(mcp::internal_error(kFailed, "catalogue, index or journal not available"));
  auto locked = states.index->lock_rebuild();
  if (!locked) return unexpected(mut_internal(kFailed, locked.error()));
  std::optional<PoisonableMutex<int>::Guard> rebuild(std::move(*locked));
  // Only ids given as ids are limited to the assistant's own and UCS tags;
  // a tag the user points at by its number may be any tag.
  const std::vector<std::uint32_t> given_ids = tags;
  // With tag_ids [5] and numbers that resolve to 5 and 8, `tags` becomes [5, 8] while given_ids
  // stays [5], so 8 skips the usability check.
  auto indexed = resolve_tag_index(app, a.tag_index, kFailed);
  ORVANE_TRY(indexed);
  for (auto id : *indexed) {
    if (seen.insert(id).second) tags.push_back(id);
  }
  mut::TagLineage lineage;
  {
    // The index access ends with this block, before files are chosen and the change is written;
    // only the rebuild lock stays held.
    auto access = states.index->read();
    if (!access) return unexpected(mcp::internal_error(kFailed, access.error()));
    auto checked = si::read_tag_tree(*access, [&](const si::TagIndex& tag_index) -> Result<mut::TagLineage, mcp::McpError> {
      auto usable = check_tag_ids_usable(*states.own, tag_index, given_ids);
      ORVANE_TRY(usable);
      mut::TagLineage found;
      // Only applying needs the lineage. A removal returns an empty map, and may therefore name a
      // tag together with its ancestor.
      if (!apply) return found;
      for (auto id : tags) {
        auto related = tag_index.lineage_ids(id);
        for (auto other : tags) {
          // Tags given by number are compared too, and each against all the others, so the order
          // given does not matter: if 3 is in the lineage of 8, both [8, 3] and [3, 8] are
          // refused.
          if (other != id && std::find(related.begin(), related.end(), other) != related.end()) {
            return unexpected(mcp::invalid_params(
                "tag_ids must not contain both a tag and its ancestor/descendant (applying one auto-detaches the other)"));
          }
        }
        found[id] = std::move(related);
      }
      return found;
    });
    // Two results are nested here: the outer one fails when the tree cannot be read, the inner one
    // carries the callback's own refusal, which is passed on unchanged.
    if (!checked) return unexpected(mcp::internal_error(kFailed, checked.error()));
    if (!*checked) return unexpected(checked->error());
    lineage = std::move(**checked);
  }
  // Without take_top every matching file is changed, so an order would have no effect; it is
  // refused rather than ignored.
  if (!a.take_top && (a.order_by || a.order)) {
    return unexpected(mcp::invalid_params(
        "order_by/order require take_top here (ordering only affects which top-N files are selected)"));
  }
  auto chosen = choose_target_files(states, TargetSpec{a.result_handle, a.collection_id, "a tag target"},
                                    Selection{a.take_top, a.order_by, a.order}, "failed to resolve the tag targets");
  ORVANE_TRY(chosen);

  json::Json reply = json::Json::object();
  reply["target_files"] = chosen->distinct;
  // An apply reports both counts, since attaching a tag can detach its relatives; a removal
  // reports only what was detached. `reply` is captured by reference and copied at the call, so
  // warnings must be set before this runs.
  auto finish_reply = [&](std::uint32_t attached, std::uint32_t detached, std::uint32_t failed,
                          std::optional<std::string> failed_reason = std::nullopt) {
    std::string detail = detail_head + " files=" + std::to_string(chosen->distinct);
    if (apply) {
      reply["added"] = attached;
      reply["auto_detached"] = detached;
      detail += " added=" + std::to_string(attached) + " auto_detached=" + std::to_string(detached);
    } else {
      reply["removed"] = detached;
      detail += " removed=" + std::to_string(detached);
    }
    reply["libraries_failed"] = failed;
    if (failed_reason) reply["libraries_failed_reason"] = *failed_reason;
    return mcp::BodyReply{reply, detail};
  };
  // Handed to the change by pointer, so it has to outlive that call.
  domain::change_events::ProgramAnnouncer announcer(app);
  auto changed = mut::change_tags(*states.db, *states.index,
                                  mut::TagChangeRequest{chosen->files, tags, lineage, apply, &announcer},
                                  mut::Journalling::own_change(*states.history));
  if (!changed) return unexpected(from_mut_error(changed.error().error));
  std::uint32_t attached = 0, detached = 0;
  // Each change falls on one side: two attachments and one detachment give 2 and 1, which an apply
  // reports as added 2 and auto_detached 1.
  for (const auto& c : changed->changes) (c.attached ? attached : detached) += 1;
  // The members of a collection in a library that cannot be read were not
  // changed: counted with the libraries that failed, as the rating tool counts them.
  std::vector<UnavailableReach> unread = chosen->left_out;
  // For a collection this list replaces what the selection left out; a result handle keeps the
  // selection's own list.
  if (a.collection_id) unread = unavailable_reach(*states.db, {}, false, a.collection_id);
  // Can turn the answer into an error instead of a success whose counts are all zero.
  if (auto none = nothing_reachable(chosen->distinct, unread)) return unexpected(std::move(*none));
  if (!unread.empty()) {
    json::Json warnings = json::Json::array();
    for (const auto& u : unread) warnings.push_back(u.warning);
    reply["warnings"] = std::move(warnings);
  }
  // Libraries that failed during the change and those never read go into one count and one reason.
  const LibrariesFailed failed = libraries_failed(changed->failures, unread);
  return finish_reply(attached, detached, failed.count, failed.reason);
}

}  // namespace orvane::mcp_tools

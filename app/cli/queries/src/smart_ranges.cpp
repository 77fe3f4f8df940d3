// Smart collections named as ranges: their stored rules run on the index, by
// the one evaluation of every face, before the evaluation takes its own index
// guard (a thread never holds the rebuild guard's shared side twice), and what
// they select is kept as rows of the generation they ran on; an evaluation
// that then reads another generation runs them again as sound keys.
#include <algorithm>

#include "cli_queries/tree_names.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/pinned_index.h"
#include "domain_search/smart_members.h"
#include "eval_context.h"

namespace orvane::cli::queries {
namespace {

namespace ds = domain::search;

// The collection and collection-folder ranges anywhere in the tree.
void collect_collection_ranges(const SelectExpr& node, std::vector<const RangeRef*>& out) {
  for (const auto& r : node.ranges)
    if (r.kind == RangeRef::Kind::Collection || r.kind == RangeRef::Kind::ColFolder) out.push_back(&r);
  for (const auto& child : node.children) collect_collection_ranges(child, out);
}

}  // namespace

Result<SmartMembers, CmdError> prefetch_smart_members(const QueryServices& services, const SelectExpr& tree,
                                                     bool by_keys) {
  SmartMembers out;
  std::vector<const RangeRef*> ranges;
  collect_collection_ranges(tree, ranges);
  if (ranges.empty()) return out;
  auto items = collection_lookup(*services.db);
  if (!items) return out;  // the evaluation reports it where the range stands
  std::vector<std::string> smart;
  auto add = [&](const TreeItem& item) {
    if (item.smart && std::find(smart.begin(), smart.end(), item.uuid) == smart.end()) smart.push_back(item.uuid);
  };
  std::optional<std::vector<TreeItem>> folders;
  for (const auto* range : ranges) {
    if (range->kind == RangeRef::Kind::Collection) {
      if (auto item = resolve_tree_name(*items, range->name, "collection")) add(*item);
      continue;
    }
    // A folder holds the smart collections below it as well as the plain ones.
    if (!folders) {
      auto read = collection_folder_lookup(*services.db);
      if (!read) return out;
      folders = std::move(*read);
    }
    if (auto folder = resolve_tree_name(*folders, range->name, "colfolder"))
      for (const auto* c : collections_in_folder(*items, *folder)) add(*c);
  }
  return smart_members_of(services, smart, by_keys);
}

std::vector<const TreeItem*> collections_in_folder(const std::vector<TreeItem>& collections, const TreeItem& folder) {
  std::vector<const TreeItem*> out;
  for (const auto& c : collections)
    if (c.path.size() > folder.path.size() && std::equal(folder.path.begin(), folder.path.end(), c.path.begin()))
      out.push_back(&c);
  return out;
}

Result<SmartMembers, CmdError> smart_members_of(const QueryServices& services, const std::vector<std::string>& smart,
                                                bool by_keys) {
  SmartMembers out;
  if (smart.empty()) return out;
  ds::LiveIndex live(*services.index);
  auto pinned = ds::PinnedIndex::pin(live);
  if (!pinned) return unexpected(internal_error(pinned.error()));
  ds::DbCatalogue catalogue(*services.db);
  const std::int64_t now_ms = services.now_seconds * 1000;
  ds::SmartDeps deps{*services.db, **pinned, catalogue, [now_ms] { return now_ms; }};
  auto lease = (*pinned)->read_lease();
  if (!lease) return unexpected(internal_error(lease.error()));
  for (const auto& uuid : smart) {
    auto outcome = ds::evaluate_smart_members(deps, uuid);
    if (!outcome) return unexpected(internal_error(outcome.error()));
    SmartSelection selection;
    selection.kind = outcome->kind;
    selection.generation = (*pinned)->generation();
    selection.by_keys = by_keys;
    if (outcome->selects() && !by_keys) {
      selection.rows = std::move(outcome->rows);
    } else if (outcome->selects()) {
      std::vector<std::uint32_t> rows(outcome->rows.begin(), outcome->rows.end());
      auto mapped = (*pinned)->keys_for_rows(**lease, rows);
      if (!mapped) return unexpected(internal_error(mapped.error()));
      for (const auto& k : *mapped)
        if (k) selection.keys.push_back({static_cast<std::int32_t>(k->library_id), k->file_id});
    }
    out.emplace(uuid, std::move(selection));
  }
  return out;
}

}  // namespace orvane::cli::queries

// Smart collections named as ranges: their stored rules run on the index
// before the evaluation takes its own index guard (a thread never holds the
// rebuild guard's shared side twice), and what they select is kept as sound
// keys, which the evaluation maps to rows of the index it then reads.
#include <algorithm>

#include "cli_queries/tree_names.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/pinned_index.h"
#include "domain_search/smart_evaluation.h"
#include "eval_context.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;
namespace ds = domain::search;

// The collection and collection-folder ranges anywhere in the tree.
void collect_collection_ranges(const SelectExpr& node, std::vector<const RangeRef*>& out) {
  for (const auto& r : node.ranges)
    if (r.kind == RangeRef::Kind::Collection || r.kind == RangeRef::Kind::ColFolder) out.push_back(&r);
  for (const auto& child : node.children) collect_collection_ranges(child, out);
}

Result<std::optional<std::string>, CmdError> stored_rule(dbns::Db& db, const std::string& uuid) {
  auto rule = dbns::db::with_core(db, [&](dbns::Connection& c) -> Result<std::optional<std::string>, dbns::DbError> {
    auto st = c.prepare("SELECT query FROM lists WHERE uuid = ?1 AND kind = 'smart'");
    if (!st) return unexpected(dbns::DbError(st.error()));
    if (auto b = st->bind(1, std::string_view(uuid)); !b) return unexpected(dbns::DbError(b.error()));
    auto more = st->step();
    if (!more) return unexpected(dbns::DbError(more.error()));
    if (!*more) return std::optional<std::string>{};
    auto text = st->get_opt_text(0);
    if (!text) return unexpected(dbns::DbError(text.error()));
    return *text;
  });
  if (!rule) return unexpected(internal_error(rule.error().display()));
  return *rule;
}

}  // namespace

Result<SmartMembers, CmdError> prefetch_smart_members(const QueryServices& services, const SelectExpr& tree) {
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
  return smart_members_of(services, smart);
}

std::vector<const TreeItem*> collections_in_folder(const std::vector<TreeItem>& collections, const TreeItem& folder) {
  std::vector<const TreeItem*> out;
  for (const auto& c : collections)
    if (c.path.size() > folder.path.size() && std::equal(folder.path.begin(), folder.path.end(), c.path.begin()))
      out.push_back(&c);
  return out;
}

Result<SmartMembers, CmdError> smart_members_of(const QueryServices& services, const std::vector<std::string>& smart) {
  SmartMembers out;
  if (smart.empty()) return out;
  ds::LiveIndex live(*services.index);
  auto pinned = ds::PinnedIndex::pin(live);
  if (!pinned) return unexpected(internal_error(pinned.error()));
  ds::DbCatalogue catalogue(*services.db);
  auto lease = (*pinned)->read_lease();
  if (!lease) return unexpected(internal_error(lease.error()));
  for (const auto& uuid : smart) {
    auto rule = stored_rule(*services.db, uuid);
    ORVANE_TRY(rule);
    SoundKeys keys;
    if (*rule) {
      auto outcome = ds::run_smart_query(**pinned, catalogue, **rule, false, services.now_seconds * 1000);
      if (auto* failed = std::get_if<std::string>(&outcome)) return unexpected(internal_error(*failed));
      if (auto* run = std::get_if<ds::SmartQueryRun>(&outcome)) {
        std::vector<std::uint32_t> rows(run->hits.begin(), run->hits.end());
        auto mapped = (*pinned)->keys_for_rows(**lease, rows);
        if (!mapped) return unexpected(internal_error(mapped.error()));
        for (const auto& k : *mapped)
          if (k) keys.push_back({static_cast<std::int32_t>(k->library_id), k->file_id});
      }
      // A broken rule selects nothing, as in the app.
    }
    out.emplace(uuid, std::move(keys));
  }
  return out;
}

}  // namespace orvane::cli::queries

// get collections over the stored collection tree and the index's counts.
#include "cli_verbs/collection_listing.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "cli_verbs/listing_errors.h"
#include "cli_queries/smart_selection.h"
#include "cli_queries/tree_names.h"
#include "cli_tree/list_rows.h"
#include "cli_tree/smart_read.h"
#include "cli_tree/tree_refs.h"
#include "database/collections.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/unread_libraries.h"

namespace orvane::cli_verbs {
namespace {

namespace dc = domain::collections;
using cli::SortedJson;

// Turns the stored folders and collections into JSON records, flat or nested, with sound counts
// and a warning wherever a count is absent or partial. collection_listing builds the counts and
// hands them to collection_records, which loads the rows, fills one record per row and lets
// TreeBuilder order them and add paths; flatten then undoes the nesting when it is not wanted.
// smart_rules_reply is a separate path that answers with the rules of one smart collection. The
// limit here only decides the capped flag: 5000 sounds give false, 5001 give true.
constexpr std::uint64_t kSmartShownLimit = 5000;

// Chosen when collection_records gets no counts at all; every folder and collection then carries
// it.
constexpr const char* kNotReady =
    "The number of sounds is not ready yet (the app may still be loading its search index). Run the command again "
    "in a moment (see: orvane get status).";
// Chosen when counts were given but hold no entry for this row, so one row can carry it while its
// neighbours have numbers.
constexpr const char* kThisTime =
    "Its sounds could not be counted this time (it may have just been changed, or reading it may have failed). Run "
    "the command again; if this keeps happening, check the app log.";
constexpr const char* kMissingReference = cli::queries::kSmartMissingReference;
constexpr const char* kUnreadableConditions = cli::queries::kSmartUnreadableConditions;

std::string folder_broken(std::uint32_t n) {
  return std::to_string(n) +
         " smart collection(s) in this folder could not be counted (their conditions or references may be broken); "
         "their sounds are not included in this number.";
}
// Here n is the tally collection_records makes of smart collections without an entry in the
// counts. It is worded apart from folder_broken because running the command again can help in this
// case.
std::string folder_this_time(std::uint32_t n) {
  return std::to_string(n) +
         " smart collection(s) in this folder could not be counted this time (they may have just been changed, or "
         "reading them may have failed); their sounds are not included in this number. Run the command again; if "
         "this keeps happening, check the app log.";
}

// A finished record together with the keys TreeBuilder sorts and links by, so that they need not
// be read back out of the JSON.
struct Node {
  SortedJson record;
  std::string name;
  std::optional<std::uint32_t> parent;
  std::uint32_t id = 0;
  std::uint32_t position = 0;
};

// Siblings by position as an unsigned number, then name byte by byte.
bool tree_order(const Node& a, const Node& b) {
  if (a.position != b.position) return a.position < b.position;
  return a.name < b.name;
}

// Links folders and lists by their index in the two sorted vectors, so these must not be reordered
// after the constructor. Good for one call of top(): placed_ is never cleared, and a second call
// would leave out the sub-folders.
class TreeBuilder {
 public:
  TreeBuilder(std::vector<Node> folders, std::vector<Node> lists) : folders_(std::move(folders)), lists_(std::move(lists)) {
    std::stable_sort(folders_.begin(), folders_.end(), tree_order);
    std::stable_sort(lists_.begin(), lists_.end(), tree_order);
    // Must be complete before the next two loops, because bucket() looks parents up in known_.
    for (std::size_t i = 0; i < folders_.size(); ++i) known_.insert(folders_[i].id);
    for (std::size_t i = 0; i < folders_.size(); ++i) sub_folders_[bucket(folders_[i].parent)].push_back(i);
    for (std::size_t i = 0; i < lists_.size(); ++i) sub_lists_[bucket(lists_[i].parent)].push_back(i);
  }

  // Folders come first, then lists, then what is left over. In a cycle where A's parent is B and
  // B's parent is A, the one that sorts first, say A, becomes the top entry with path "A", and B
  // appears once below it as "A/B".
  std::vector<SortedJson> top() {
    std::vector<SortedJson> out;
    for (auto i : sub_folders_[std::nullopt]) out.push_back(folder(i, ""));
    for (auto i : sub_lists_[std::nullopt]) out.push_back(list(i, ""));
    // Folders whose parents form a cycle are reachable from nowhere.
    for (std::size_t i = 0; i < folders_.size(); ++i)
      if (!placed_.count(i)) out.push_back(folder(i, ""));
    return out;
  }

 private:
  // A parent id that matches no loaded folder counts as no parent, so the row surfaces at the top
  // level instead of vanishing. The record's own "parent" field still shows the stored id.
  std::optional<std::uint32_t> bucket(const std::optional<std::uint32_t>& parent) const {
    return parent && known_.count(*parent) ? parent : std::nullopt;
  }
  static std::string path_of(const std::string& parent_path, const std::string& name) {
    return parent_path.empty() ? name : parent_path + "/" + name;
  }
  SortedJson folder(std::size_t i, const std::string& parent_path) {
    // Marked before the children are visited; otherwise a folder that is its own ancestor would
    // recurse without end.
    placed_.insert(i);
    SortedJson record = folders_[i].record;
    const std::string path = path_of(parent_path, folders_[i].name);
    SortedJson children = SortedJson::array();
    // The subscript adds an empty vector for a folder without sub-folders. The recursive call may
    // do the same while this loop runs, which is fine because inserting into a std::map leaves
    // references to its other elements valid.
    for (auto sub : sub_folders_[folders_[i].id])
      if (!placed_.count(sub)) children.push_back(folder(sub, path));
    for (auto sub : sub_lists_[folders_[i].id]) children.push_back(list(sub, path));
    record["path"] = path;
    record["children"] = std::move(children);
    return record;
  }
  SortedJson list(std::size_t i, const std::string& parent_path) {
    SortedJson record = lists_[i].record;
    record["path"] = path_of(parent_path, lists_[i].name);
    return record;
  }

  std::vector<Node> folders_;
  std::vector<Node> lists_;
  std::set<std::uint32_t> known_;
  std::map<std::optional<std::uint32_t>, std::vector<std::size_t>> sub_folders_;
  std::map<std::optional<std::uint32_t>, std::vector<std::size_t>> sub_lists_;
  // Indexes into folders_, not folder ids.
  std::set<std::size_t> placed_;
};

// Writes a record before its children, so parents precede children in the flat list. The
// "children" key is dropped, but "path" stays and still shows where each row belongs.
void flatten(SortedJson record, std::vector<SortedJson>& out) {
  SortedJson children = SortedJson::array();
  if (record.contains("children")) {
    children = std::move(record["children"]);
    record.erase("children");
  }
  out.push_back(std::move(record));
  for (auto& child : children) flatten(std::move(child), out);
}

SortedJson parent_json(const std::optional<std::uint32_t>& parent) {
  return parent ? SortedJson(*parent) : SortedJson(nullptr);
}

}  // namespace

// Fails only when the folders or the lists cannot be loaded. A count that is absent leaves "files"
// null and sets "warning", so the tree is still listed.
Result<std::vector<SortedJson>, cli::CmdError> collection_records(infra::database::Db& db, bool nested,
                                                                  const std::optional<dc::TreeCounts>& counts) {
  auto folder_rows = infra::database::load_collection_folders(db);
  if (!folder_rows) return unexpected(read_failure_error("the collection folders", folder_rows.error().display()));
  // Member counts are skipped here because the numbers come from `counts`.
  auto list_rows = cli::tree::load_all_lists(db, cli::tree::MemberCounts::Skip);
  if (!list_rows) return unexpected(read_failure_error("the collections", list_rows.error().display()));

  // Entries are keyed by id, and an id that is not found later means "not counted", which differs
  // from a count of 0.
  std::map<std::uint32_t, dc::SmartCount> smart;
  std::map<std::uint32_t, dc::CollectionCount> regular;
  std::map<std::uint32_t, dc::FolderCount> folder_counts;
  if (counts) {
    for (const auto& s : counts->smart) smart[s.id] = s;
    for (const auto& c : counts->collections) regular[c.id] = c;
    for (const auto& f : counts->folders) folder_counts[f.id] = f;
  }
  const char* missing = counts ? kThisTime : kNotReady;

  // Each folder learns how many uncounted smart collections lie anywhere
  // below it; a cycle of parents is walked once.
  std::map<std::uint32_t, std::optional<std::uint32_t>> parent_of;
  for (const auto& f : *folder_rows) parent_of[f.id] = f.parent_folder_id;
  std::map<std::uint32_t, std::uint32_t> uncounted;
  for (const auto& l : *list_rows) {
    // A smart collection that has an entry is left out even when the entry is marked broken;
    // folders report those through error_smart_count. One without a parent has no folder to
    // inform.
    if (l.kind != "smart" || smart.count(l.id) || !l.parent_folder_id) continue;
    std::set<std::uint32_t> visited;
    // Climbs from the direct parent to the root. With folder 3 inside folder 1, an uncounted smart
    // collection in 3 adds one to both. The climb ends at an unknown parent, or at a folder
    // already visited.
    for (std::optional<std::uint32_t> at = l.parent_folder_id; at && parent_of.count(*at) && visited.insert(*at).second;
         at = parent_of[*at])
      ++uncounted[*at];
  }

  std::vector<Node> folders;
  for (const auto& f : *folder_rows) {
    // All keys are set from the start, with null where a value does not apply, so folder and
    // collection records have the same fields.
    SortedJson record{{"kind", "folder"}, {"id", f.id}, {"name", f.name}, {"parent", parent_json(f.parent_folder_id)},
                      {"position", f.sort_order}, {"locked", nullptr}, {"smart", nullptr}, {"capped", nullptr},
                      {"files", nullptr}, {"warning", nullptr}};
    if (auto entry = folder_counts.find(f.id); entry != folder_counts.end()) {
      record["files"] = entry->second.count;
      std::string warning;
      // Both warnings can apply to one folder; they are joined with a space, and "files" keeps the
      // partial number.
      if (entry->second.error_smart_count > 0) warning = folder_broken(entry->second.error_smart_count);
      if (uncounted[f.id] > 0) warning += (warning.empty() ? "" : " ") + folder_this_time(uncounted[f.id]);
      if (!warning.empty()) record["warning"] = warning;
    } else {
      record["warning"] = missing;
    }
    folders.push_back({std::move(record), f.name, f.parent_folder_id, f.id, f.sort_order});
  }

  // Items of a library that cannot be read are not in the count: said.
  const auto unread = counts ? domain::search::unread_holdings(db) : decltype(domain::search::unread_holdings(db)){};
  std::vector<Node> lists;
  for (const auto& l : *list_rows) {
    const bool is_smart = l.kind == "smart";
    SortedJson record{{"kind", "collection"}, {"id", l.id}, {"name", l.name}, {"parent", parent_json(l.parent_folder_id)},
                      {"position", l.sort_order}, {"locked", l.locked}, {"smart", is_smart}, {"capped", nullptr},
                      {"files", nullptr}, {"warning", nullptr}};
    // Tested before reading, as smart[...] would otherwise create a zero entry and report 0 sounds
    // for a collection nobody counted.
    if (is_smart && smart.count(l.id)) {
      const auto& entry = smart[l.id];
      // Broken references take precedence when both flags are set. In either case "files" and
      // "capped" stay null, so the entry's count is not shown.
      if (entry.refs_broken) record["warning"] = kMissingReference;
      else if (entry.broken) record["warning"] = kUnreadableConditions;
      else {
        record["files"] = entry.count;
        record["capped"] = entry.count > kSmartShownLimit;
      }
    } else if (!is_smart && regular.count(l.id)) {
      record["files"] = regular[l.id].count;
      record["capped"] = false;
      // The count stays in "files" although it is incomplete; the warning names each unread
      // library and how many items it holds back.
      if (auto held = unread.find(l.id); held != unread.end()) {
        std::string warning;
        for (const auto& h : held->second)
          warning += (warning.empty() ? "" : " ") + std::to_string(h.items) + " of its items are in library " +
                     h.library.name + ", which could not be read (" + h.library.reason + "); they are not counted.";
        record["warning"] = warning;
      }
    } else {
      record["warning"] = missing;
    }
    // The cast serves the unsigned ordering in tree_order: a negative sort_order would wrap to a
    // large number and sort last, while "position" in the record keeps the stored value.
    lists.push_back({std::move(record), l.name, l.parent_folder_id, l.id, static_cast<std::uint32_t>(l.sort_order)});
  }

  // The rows are moved into the builder, so `folders` and `lists` must not be used after this.
  auto top = TreeBuilder(std::move(folders), std::move(lists)).top();
  if (nested) return top;
  std::vector<SortedJson> flat;
  for (auto& record : top) flatten(std::move(record), flat);
  return flat;
}

// A failure to build the counts fails the whole listing; it is not turned into warnings on the
// rows.
Result<std::vector<SortedJson>, cli::CmdError> collection_listing(infra::database::Db& db,
                                                                  search_index::SearchIndexState& index,
                                                                  const std::vector<std::uint32_t>& deleting,
                                                                  domain::search::UnionCache& cache,
                                                                  std::uint64_t epoch, bool nested) {
  domain::search::LiveIndex live(index);
  domain::search::DbCatalogue catalogue(db);
  // Rules with relative days ("the last 7 days") are dated from now.
  dc::UnionDeps deps{db, live, catalogue, [] {
                       return std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                           .count();
                     }};
  auto counts = dc::build_tree_counts(deps, cache, deleting, epoch);
  if (!counts) return unexpected(read_failure_error("the collection counts", counts.error()));
  return collection_records(db, nested, *counts);
}

// Checks run from the reference outwards: it must resolve, be a collection and be smart before any
// rules are read.
Result<SortedJson, cli::CmdError> smart_rules_reply(infra::database::Db& db, search_index::SearchIndexState& index,
                                                   const std::string& reference) {
  auto node = cli::tree::resolve_tree_ref(db, reference);
  ORVANE_TRY(node);
  if (node->kind != cli::tree::RefKind::Collection)
    return unexpected(cli::CmdError::make("badArgs", "--smart takes a smart collection (collection:<name> or "
                                                     "collection:#<id>), got: " + reference));
  auto items = cli::queries::collection_lookup(db);
  if (!items) return unexpected(read_failure_error("the smart collection", items.error().message));
  // The plain name is the fallback if the lookup has no item with this id; otherwise the path is
  // rebuilt from the item's parts, so "Ambience" and "Rain" give "Ambience/Rain".
  std::string path = node->name;
  for (const auto& item : *items)
    if (item.id == static_cast<std::int32_t>(node->id)) {
      path.clear();
      for (const auto& part : item.path) path += (path.empty() ? "" : "/") + part;
    }
  // Placed after the path is built because the message quotes it.
  if (!node->smart)
    return unexpected(cli::CmdError::make("badArgs", "\"" + path + "\" is a regular collection, not a smart collection")
                          .with_hint("its sounds are listed with: orvane search sounds --in collection:#<id>"));
  auto lists = cli::tree::load_all_lists(db, cli::tree::MemberCounts::Skip);
  if (!lists) return unexpected(read_failure_error("the smart collection", lists.error().display()));
  // The list is looked up again in a separate load, so it may be gone by now; the null row is then
  // passed on as a missing query.
  const auto* row = cli::tree::find_list_by_id(*lists, node->id);
  auto rules = cli::tree::read_smart_rules(db, index, row ? row->query : std::nullopt);
  if (!rules) return unexpected(read_failure_error("the smart collection", rules.error().message));
  return SortedJson{{"id", node->id},
                    {"name", node->name},
                    {"path", path},
                    {"select", rules->select},
                    {"q_fields", rules->q_fields},
                    {"sort", rules->sort ? SortedJson(*rules->sort) : SortedJson(nullptr)},
                    {"not_expressed", rules->not_expressed},
                    {"warnings", rules->warnings}};
}

// Only the combination is refused. A "smart" flag with an empty value passes, as does either flag
// alone.
std::optional<cli::CmdError> collection_options_error(const cli::FlagMap& flags) {
  const auto smart = flags.find("smart");
  if (smart != flags.end() && !smart->second.empty() && flags.count("tree"))
    return cli::CmdError::make("badArgs", "--smart returns one smart collection's rules; it does not combine with --tree");
  return std::nullopt;
}

}  // namespace orvane::cli_verbs

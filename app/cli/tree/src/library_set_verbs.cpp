// delete library-set.
#include <algorithm>
#include <set>

#include "cli_tree/library_set_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"

namespace orvane::cli::tree {
namespace {

namespace mut = domain::mutation;

CmdError set_read_error(const LibrarySetError& error) { return tree_read_error(library_set_error_text(error)); }

// The library uuids of the values of --add or --remove, first occurrence kept.
Result<std::vector<std::string>, CmdError> resolve_library_list(Db& db, const OptionMap& options, const std::string& flag) {
  // A flag that was not given yields an empty list, not an error. Otherwise the first value that
  // does not resolve, or is not a library, ends the whole call.
  std::vector<std::string> out;
  auto it = options.find(flag);
  if (it == options.end()) return out;
  for (const auto& value : it->second) {
    auto node = resolve_tree_ref(db, value);
    ORVANE_TRY(node);
    if (node->kind != RefKind::Library)
      return unexpected(wrong_kind_error("--" + flag, "a library (library:<name> or library:#<id>)", kind_word(node->kind)));
    // Compared by uuid, so a library given once by name and once by id counts once.
    if (std::find(out.begin(), out.end(), node->uuid) == out.end()) out.push_back(node->uuid);
  }
  return out;
}

// Both names go through name_key, so names count as equal when their keys are equal, not only when
// their texts are. An update passes the set's own uuid as the exception, so the set does not clash
// with itself.
std::vector<NameClash> sets_named(const std::vector<LibrarySetRow>& sets, std::string_view name, std::string_view except_uuid) {
  std::vector<NameClash> out;
  const std::string key = name_key(name);
  for (const auto& set : sets)
    if (set.uuid != except_uuid && name_key(set.name) == key) out.push_back({static_cast<std::uint32_t>(set.id), set.name});
  return out;
}

// The sort order for the placed set, and the changes the other sets need to make room for it.
struct Placed {
  std::vector<mut::OrderChange> reorders;
  std::int64_t sort_order = 0;
};

// The set at `position` among the others, every set numbered from 0 again.
Result<Placed, CmdError> position_library_set(const std::vector<LibrarySetRow>& sets, const std::string& uuid,
                                              std::uint32_t position) {
  // The set being placed is left out. A newly created set is not in the list yet, so there all the
  // rows are others.
  std::vector<const LibrarySetRow*> others;
  for (const auto& set : sets)
    if (set.uuid != uuid) others.push_back(&set);
  // Positions count from 1, and the last valid one is just behind all the others: with three other
  // sets, 4 is accepted and 5 refused.
  if (position > others.size() + 1) return unexpected(position_out_of_range_error("position", position, others.size() + 1));
  Placed placed;
  placed.sort_order = position - 1;
  for (std::size_t i = 0; i < others.size(); ++i) {
    // Others in front of the position keep their index, the rest move up by one. With A, B, C at
    // 0, 1, 2 and position 2, the placed set gets 1, A stays at 0, B goes to 2 and C to 3, so two
    // changes are recorded.
    const auto index = static_cast<std::int64_t>(i < position - 1 ? i : i + 1);
    // Compared with the stored number, so gaps are closed too: others at 0, 5, 9 with position 4
    // become 0, 1, 2.
    if (others[i]->sort_order != index) placed.reorders.emplace_back(others[i]->uuid, others[i]->sort_order, index);
  }
  return placed;
}

// The matched count is fixed at 1, since create and update each deal with one set.
SortedJson set_reply(std::uint64_t changed, bool dry_run, SortedJson id, const mut::LibrarySetSnap& set) {
  SortedJson reply = tree_result_json(1, changed, {}, dry_run);
  merge_result_fields(reply, SortedJson{{"id", std::move(id)}, {"uuid", set.uuid}, {"name", set.name}, {"libraries", set.members}});
  return reply;
}

}  // namespace

// Only plans: it reads, checks and returns the step to carry out. dry_run reaches the reply and
// does not alter the step.
Result<TreeChange, CmdError> create_library_set_cmd(Db& db, const OptionMap& options, bool dry_run) {
  auto name = read_name_option(options);
  ORVANE_TRY(name);
  if (!*name) return unexpected(bad_args_error("create library-set needs --name"));
  auto sets = load_library_sets(db);
  if (!sets) return unexpected(set_read_error(sets.error()));
  if (auto clashes = sets_named(*sets, **name, ""); !clashes.empty())
    return unexpected(name_taken_error("library-set", **name, clashes));
  auto members = resolve_library_list(db, options, "add");
  ORVANE_TRY(members);
  // The same sorted order in which library_set_by_uuid reads members back.
  std::sort(members->begin(), members->end());
  mut::LibrarySetSnap after{new_node_uuid(), **name, 0, std::move(*members), false};
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  std::vector<mut::OrderChange> reorders;
  if (*position) {
    auto placed = position_library_set(*sets, after.uuid, **position);
    ORVANE_TRY(placed);
    reorders = std::move(placed->reorders);
    after.sort_order = placed->sort_order;
  } else {
    // Without --position the set goes behind the highest sort order and no other set changes: 0,
    // 1, 4 gives 5, and with no sets it stays 0.
    for (const auto& set : *sets) after.sort_order = std::max(after.sort_order, set.sort_order + 1);
  }
  TreeChange change;
  change.summary = "created=1";
  change.created_node = CreatedNode{"library_set", after.uuid};
  // The id is null because the set has no row yet. The reply must be built before the next line
  // moves the snapshot away.
  change.reply = set_reply(1, dry_run, nullptr, after);
  // The step holds the state before and the state after: no before means a creation, no after a
  // deletion, and both an update.
  change.steps.push_back(op::LibrarySetChange{std::nullopt, std::move(after), std::move(reorders)});
  return change;
}

Result<TreeChange, CmdError> update_library_set_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                    bool dry_run) {
  if (refs.size() != 1) return unexpected(bad_args_error("update library-set takes one library set"));
  auto stored = resolve_library_set_ref(db, refs.front(), "update library-set");
  ORVANE_TRY(stored);
  auto name = read_name_option(options);
  ORVANE_TRY(name);
  auto added = resolve_library_list(db, options, "add");
  ORVANE_TRY(added);
  auto removed = resolve_library_list(db, options, "remove");
  ORVANE_TRY(removed);
  // Both lists hold resolved uuids, so the conflict is found even if the library is written
  // differently in the two options.
  for (const auto& uuid : *added)
    if (std::find(removed->begin(), removed->end(), uuid) != removed->end())
      return unexpected(bad_args_error("the same library is both added and removed (" + uuid + ")"));
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  // Tests what was asked for, not what it does: passing the current name gets through here and
  // ends as changed=0.
  if (!*name && added->empty() && removed->empty() && !*position)
    return unexpected(bad_args_error("nothing to change").with_hint("give --name, --add library:…, --remove library:… or --position"));
  auto sets = load_library_sets(db);
  if (!sets) return unexpected(set_read_error(sets.error()));

  mut::LibrarySetSnap after = *stored;
  if (*name && **name != stored->name) {
    if (auto clashes = sets_named(*sets, **name, stored->uuid); !clashes.empty())
      return unexpected(name_taken_error("library-set", **name, clashes));
    after.name = **name;
  }
  // The set absorbs additions that are already members and removals that are not, and it gives the
  // members back sorted, ready for the comparison with the stored snapshot.
  std::set<std::string> members(after.members.begin(), after.members.end());
  members.insert(added->begin(), added->end());
  for (const auto& uuid : *removed) members.erase(uuid);
  after.members.assign(members.begin(), members.end());
  std::vector<mut::OrderChange> reorders;
  if (*position) {
    auto placed = position_library_set(*sets, stored->uuid, **position);
    ORVANE_TRY(placed);
    reorders = std::move(placed->reorders);
    after.sort_order = placed->sort_order;
  }
  // Reorders count on their own. With A at 0 and B at 5, placing A at position 1 leaves A as it is
  // but moves B to 1, which is still a change to carry out.
  const bool changed = after != *stored || !reorders.empty();
  SortedJson id = nullptr;
  for (const auto& set : *sets)
    if (set.uuid == stored->uuid) id = set.id;
  TreeChange change;
  change.summary = std::string("changed=") + (changed ? "1" : "0");
  change.reply = set_reply(changed ? 1 : 0, dry_run, std::move(id), after);
  // The reply is complete by now, so both snapshots can be moved. Without a change there is no
  // step, only a reply with a changed count of 0.
  if (changed) change.steps.push_back(op::LibrarySetChange{std::move(*stored), std::move(after), std::move(reorders)});
  return change;
}

// Works in two reads: the reference gives a kind and a uuid, then the uuid gives the full
// snapshot. The kind is checked in between, so a reference to something else gets a message about
// its kind.
Result<domain::mutation::LibrarySetSnap, CmdError> resolve_library_set_ref(Db& db, std::string_view reference,
                                                                           std::string_view verb) {
  auto node = resolve_tree_ref(db, reference);
  ORVANE_TRY(node);
  if (node->kind != RefKind::LibrarySet)
    return unexpected(wrong_kind_error(verb, "a library set (library-set:<name> or library-set:#<id>)", kind_word(node->kind)));
  auto snap = library_set_by_uuid(db, node->uuid);
  if (!snap) return unexpected(tree_read_error(snap.error()));
  // Reached when the reference resolved but no row has that uuid at the second read.
  if (!*snap) return unexpected(CmdError::make("notFound", "no library set named " + std::string(reference)));
  return std::move(**snap);
}

// One bad reference fails the whole command, and no partial plan is returned.
Result<TreeChange, CmdError> delete_library_set_cmd(Db& db, const std::vector<std::string>& refs, bool dry_run) {
  if (refs.empty()) return unexpected(bad_args_error("give the library sets to delete (library-set:<name>)"));
  auto sets = load_library_sets(db);
  if (!sets) return unexpected(library_set_error_to_cmd(sets.error()));
  std::set<std::string> seen;
  TreeChange change;
  SortedJson deleted = SortedJson::array();
  for (const auto& ref : refs) {
    auto snap = resolve_library_set_ref(db, ref, "delete library-set");
    ORVANE_TRY(snap);
    // A set named twice is deleted once, so the counts below are of distinct sets.
    if (!seen.insert(snap->uuid).second) continue;
    SortedJson id = nullptr;
    for (const auto& row : *sets)
      if (row.uuid == snap->uuid) {
        id = row.id;
        break;
      }
    // Must come before the next line, which moves the snapshot into the step.
    deleted.push_back({{"kind", "library-set"}, {"id", id}, {"name", snap->name}, {"active", snap->active}});
    change.steps.push_back(op::LibrarySetChange{std::move(*snap), std::nullopt, {}});
  }
  const std::uint64_t n = change.steps.size();
  change.summary = "deleted=" + std::to_string(n);
  change.reply = tree_result_json(n, n, {}, dry_run);
  merge_result_fields(change.reply, SortedJson{{"deleted", std::move(deleted)}, {"children_moved_up", 0}});
  return change;
}

}  // namespace orvane::cli::tree

// delete library-set.
#include <set>

#include "cli_tree/library_set_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"

namespace orvane::cli::tree {

Result<domain::mutation::LibrarySetSnap, CmdError> resolve_library_set_ref(Db& db, std::string_view reference,
                                                                           std::string_view verb) {
  auto node = resolve_tree_ref(db, reference);
  if (!node) return unexpected(node.error());
  if (node->kind != RefKind::LibrarySet)
    return unexpected(wrong_kind_error(verb, "a library set (library-set:<name> or library-set:#<id>)", kind_word(node->kind)));
  auto snap = library_set_by_uuid(db, node->uuid);
  if (!snap) return unexpected(tree_read_error(snap.error()));
  if (!*snap) return unexpected(CmdError::make("notFound", "no library set named " + std::string(reference)));
  return std::move(**snap);
}

Result<TreeChange, CmdError> delete_library_set_cmd(Db& db, const std::vector<std::string>& refs, bool dry_run) {
  if (refs.empty()) return unexpected(bad_args_error("give the library sets to delete (library-set:<name>)"));
  auto sets = load_library_sets(db);
  if (!sets) return unexpected(library_set_error_to_cmd(sets.error()));
  std::set<std::string> seen;
  TreeChange change;
  SortedJson deleted = SortedJson::array();
  for (const auto& ref : refs) {
    auto snap = resolve_library_set_ref(db, ref, "delete library-set");
    if (!snap) return unexpected(snap.error());
    if (!seen.insert(snap->uuid).second) continue;
    SortedJson id = nullptr;
    for (const auto& row : *sets)
      if (row.uuid == snap->uuid) {
        id = row.id;
        break;
      }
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

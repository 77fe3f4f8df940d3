// delete folder, delete tag and delete collection: one deletion per distinct
// node, its children moving up to its parent.
#include <set>

#include "base/result.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"
#include "domain_tags/smart_rule_tags.h"
#include "domain_mutation/node_delete_preview.h"
#include "domain_mutation/node_kinds.h"

namespace orvane::cli::tree {
namespace {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

// Plans the deletion of folders, tags or collections as one DeleteNode step per distinct node, and
// builds the reply that goes with it. delete_nodes_cmd resolves each reference, checks its kind
// and gathers the facts to report: the lock state of a collection, or the children that move up
// from a folder or tag. An error on any reference ends the command with no plan returned. A dry
// run also previews the renames, and warnings name the smart collections affected.
Result<bool, CmdError> collection_locked(Db& database, std::uint32_t id) {
  auto locked = db::with_core(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT locked FROM lists WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    // An id with no row in lists reads as not locked; it is not treated as an error.
    if (!row) return false;
    ORVANE_TRY_ASSIGN(bool is_locked, stmt.get_bool(0));
    return is_locked;
  });
  // The inner lambda speaks in database errors, so a failure is translated here into the error
  // type of the commands.
  if (!locked) return unexpected(tree_change_error(locked.error()));
  return *locked;
}

// verb and expected go into the wrong-kind error, and none is the text for an empty list of
// references. The views point at string literals, so returning the struct by value leaves nothing
// dangling.
struct TargetWords {
  std::string_view verb, expected, none;
};

TargetWords words_of(DeleteTarget target) {
  switch (target) {
    case DeleteTarget::Folder:
      return {"delete folder", "a folder (colfolder:\u2026 in the collection tree, libfolder:\u2026 in the library tree)",
              "give the folders to delete (colfolder:<name> or libfolder:<name>)"};
    case DeleteTarget::Tag:
      return {"delete tag", "tags (tag:<path> or tag:#<id>)", "give the tags to delete (tag:<path> or tag:#<id>)"};
    case DeleteTarget::Collection:
      return {"delete collection", "collections (collection:\u2026)",
              "give the collections to delete (collection:<name> or collection:#<id>)"};
  }
  // Reached just for a value outside the enumerators above; the three views are then empty.
  return {};
}

bool kind_fits(DeleteTarget target, RefKind kind) {
  switch (target) {
    // Both trees are accepted, so one command may mix collection folders and library folders.
    case DeleteTarget::Folder: return kind == RefKind::ColFolder || kind == RefKind::LibFolder;
    case DeleteTarget::Tag: return kind == RefKind::Tag;
    case DeleteTarget::Collection: return kind == RefKind::Collection;
  }
  return false;
}

}  // namespace

Result<TreeChange, CmdError> delete_nodes_cmd(Db& database, DeleteTarget target, const std::vector<std::string>& refs,
                                              bool dry_run) {
  const TargetWords words = words_of(target);
  if (refs.empty()) return unexpected(bad_args_error(std::string(words.none)));
  std::set<std::string> seen;
  TreeChange change;
  SortedJson deleted = SortedJson::array();
  std::uint64_t moved_up = 0;
  // nodes, kinds and uuids grow together, one entry per accepted node, so index i means the same
  // node in all three. Later loops pair them by index; skipping a push on one would shift the
  // rest.
  std::vector<domain::mutation::NodeToDelete> nodes;
  std::vector<RefKind> kinds;
  std::vector<std::string> uuids;
  for (const auto& ref : refs) {
    const std::string text = trim_unicode(ref);
    // This is tested before the reference is resolved, so that a library gets its own explanation
    // and not the general wrong-kind error.
    if (target == DeleteTarget::Folder && text.starts_with("library:"))
      return unexpected(bad_args_error(text + ": a library cannot be deleted from the command line")
                            .with_hint("remove the library in the app (it is not undoable there either)"));
    auto node = resolve_tree_ref(database, text);
    ORVANE_TRY(node);
    if (!kind_fits(target, node->kind)) return unexpected(wrong_kind_error(words.verb, words.expected, kind_word(node->kind)));
    // Two references can name the same node, for example a tag by path and by id. The uuid is
    // inserted before anything is recorded, so the second one adds no step, no count and no reply
    // entry.
    if (!seen.insert(node->uuid).second) continue;
    const std::string kind(node_kind_of(node->kind));
    change.steps.push_back(op::DeleteNode{node->uuid, kind});
    nodes.push_back({kind, node->id});
    kinds.push_back(node->kind);
    uuids.push_back(node->uuid);
    SortedJson entry{{"kind", kind_word(node->kind)}, {"id", node->id}, {"name", node->path}};
    if (target == DeleteTarget::Collection) {
      auto locked = collection_locked(database, node->id);
      ORVANE_TRY(locked);
      // The lock is reported and does not block: the delete step was already added above.
      entry["locked"] = *locked;
    } else {
      // Children are counted in the tree that the node's own kind belongs to, since a folder
      // command can hold nodes of both trees.
      auto children = count_children_to_sort(database, domain::mutation::tree_of_kind(kind), node->uuid);
      ORVANE_TRY(children);
      moved_up += *children;
    }
    deleted.push_back(std::move(entry));
  }
  const std::uint64_t n = change.steps.size();
  change.summary = "deleted=" + std::to_string(n);
  // The summary leaves the moved-up count out for collections, while the reply below still has the
  // field, with the value 0.
  if (target != DeleteTarget::Collection) change.summary += " children_moved_up=" + std::to_string(moved_up);
  std::vector<SortedJson> renamed;
  // A real run reports the renames its own deletions made (the tree may
  // change in between); a dry run shows what that run would rename.
  if (dry_run && target != DeleteTarget::Collection) {
    auto previews = domain::mutation::preview_node_deletions(database, nodes);
    if (!previews) return unexpected(tree_change_error(previews.error()));
    std::vector<DeletionRenames> deletions;
    // The previews are matched to the uuids by position, so they have to come back in the order of
    // nodes.
    for (std::size_t i = 0; i < previews->size(); ++i) deletions.push_back({uuids[i], std::move((*previews)[i])});
    for (auto& entry : renamed_report(deletions)) renamed.push_back(std::move(entry));
  }
  change.reply = tree_result_json(n, n, renamed, dry_run);
  merge_result_fields(change.reply, SortedJson{{"deleted", std::move(deleted)}, {"children_moved_up", moved_up}});
  // The smart collections whose rules name a tag or a library folder deleted
  // here select nothing from then on: said, dry run or not.
  std::vector<std::int64_t> tags, library_folders;
  // Tags and library folders are kept in separate lists because each has its own lookup and
  // wording. Collection folders go into neither, and for collections both lists stay empty.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (target == DeleteTarget::Tag) tags.push_back(nodes[i].id);
    if (target == DeleteTarget::Folder && kinds[i] == RefKind::LibFolder) library_folders.push_back(nodes[i].id);
  }
  std::vector<std::string> warnings;
  for (const auto& name : domain::tags::smart_collections_naming_tags(database, tags))
    warnings.push_back(domain::tags::tag_deletion_smart_warning(name));
  for (const auto& name : domain::tags::smart_collections_naming_library_folders(database, library_folders))
    warnings.push_back(domain::tags::folder_deletion_smart_warning(name));
  // The warnings field is present only when there is something to warn about.
  if (!warnings.empty()) merge_result_fields(change.reply, SortedJson{{"warnings", std::move(warnings)}});
  // Asks for renames to be reported for folders and tags; the renamed list above is filled in a
  // dry run only.
  change.report_renames = target != DeleteTarget::Collection;
  return change;
}

}  // namespace orvane::cli::tree

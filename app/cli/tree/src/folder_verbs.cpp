// create folder and update folder.
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"
#include "domain_mutation/node_name_limit.h"

namespace orvane::cli::tree {
namespace {

// Plans the creation, renaming, moving and child sorting of folders in the collection tree and the
// library tree. Each command picks a TreeSpec, checks names and positions against the current
// siblings, and returns steps with a reply instead of applying them. update_folder_cmd adds its
// steps in the order sort, rename, move, and passes a call without a folder to sort_top_level. The
// specs are compared by address, so code here must keep pointers or references to the shared ones
// and not copies.
SortedJson id_or_null(std::optional<std::uint32_t> id) { return id ? SortedJson(*id) : SortedJson(nullptr); }

}  // namespace

Result<TreeChange, CmdError> create_folder_cmd(Db& db, const OptionMap& options, bool dry_run) {
  auto name = read_name_option(options);
  ORVANE_TRY(name);
  if (!*name) return unexpected(bad_args_error("create folder needs --name"));
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);

  const TreeSpec* tree = nullptr;
  std::optional<FolderRef> parent;
  // The tree follows from the parent folder when one is given; otherwise --top must name it. Each
  // branch that does not return sets tree, so it is not null below.
  if (auto parent_ref = first_option_value(options, "parent")) {
    auto folder = resolve_folder_ref(db, *parent_ref, "--parent");
    ORVANE_TRY(folder);
    tree = folder->tree;
    parent = std::move(*folder);
  } else if (auto top = first_option_value(options, "top")) {
    auto spec = tree_from_top_value(*top);
    ORVANE_TRY(spec);
    tree = *spec;
  } else {
    return unexpected(bad_args_error("say where to create the folder")
                          .with_hint("--parent colfolder:<name> / libfolder:<name>, or --top collections / --top libraries"));
  }

  // This length check is made for the collection tree only. It comes before the sibling lookup, so
  // an overlong name is refused before clashes are looked for.
  if (tree == &collection_tree()) {
    if (auto limit = domain::mutation::validate_node_name_length(**name); !limit)
      return unexpected(mut_error_to_cmd_error(limit.error()));
  }
  // No parent means the top level of the tree, both for the sibling list and for the steps below.
  const std::optional<std::uint32_t> parent_id = parent ? std::optional(parent->id) : std::nullopt;
  auto siblings = list_children(db, tree->folder_kind, parent_id);
  ORVANE_TRY(siblings);
  if (auto clashes = name_clashes(*siblings, **name); !clashes.empty())
    return unexpected(name_taken_error(tree->prefix, **name, clashes));
  // The new folder itself adds one place. With 4 siblings, last is 5, and --position 6 is refused.
  const std::uint64_t last = siblings->size() + 1;
  if (*position && **position > last) return unexpected(position_out_of_range_error("position", **position, last));

  TreeChange change;
  const std::string uuid = new_node_uuid();
  const std::optional<std::string> parent_uuid = parent ? std::optional(parent->uuid) : std::nullopt;
  change.steps.push_back(op::CreateNode{uuid, **name, parent_uuid, std::string(tree->folder_kind)});
  // The last place needs no step of its own. With 4 siblings, --position 2 gives a step with index
  // 1, and --position 5 gives none.
  if (*position && **position != last)
    change.steps.push_back(op::Position{uuid, std::string(tree->folder_kind), parent_uuid, **position - 1});
  change.summary = "created=1";
  change.created_node = CreatedNode{std::string(tree->folder_kind), uuid};
  change.reply = tree_result_json(1, 1, {}, dry_run);
  // The id is null since the folder has no database id yet; the reply names the tree through its
  // prefix.
  merge_result_fields(change.reply, SortedJson{{"id", nullptr}, {"name", **name}, {"kind", tree->prefix},
                                               {"parent", id_or_null(parent_id)}});
  return change;
}

namespace {

// Handles update folder without a reference. Here --top says whose top-level items to sort, not
// where to move something.
Result<TreeChange, CmdError> sort_top_level(Db& db, const OptionMap& options, bool dry_run) {
  auto top = first_option_value(options, "top");
  if (!top)
    return unexpected(bad_args_error("give the folder to change, or --top collections|libraries with --sort-children name"));
  auto tree = tree_from_top_value(*top);
  ORVANE_TRY(tree);
  // With no folder to apply them to, --name, --parent and --position are refused instead of being
  // dropped silently.
  if (!option_present(options, "sort-children") || option_present(options, "name") || option_present(options, "parent") ||
      option_present(options, "position"))
    return unexpected(bad_args_error("without a folder, update folder takes only --top \u2026 --sort-children name"));
  auto count = count_children_to_sort(db, (*tree)->item_kind, std::nullopt);
  ORVANE_TRY(count);
  TreeChange change;
  // An empty parent in the step stands for the top level. When the count is 0 no step is added,
  // and the reply then says that 0 of 1 targets changed.
  if (*count) change.steps.push_back(op::SortChildren{std::nullopt, std::string((*tree)->item_kind)});
  change.summary = "sorted=" + std::to_string(*count);
  change.reply = tree_result_json(1, *count ? 1 : 0, {}, dry_run);
  merge_result_fields(change.reply,
                      SortedJson{{"id", nullptr}, {"kind", "top"}, {"tree", *top}, {"children_sorted", *count}});
  return change;
}

}  // namespace

Result<TreeChange, CmdError> update_folder_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                               bool dry_run) {
  if (refs.empty()) return sort_top_level(db, options, dry_run);
  if (refs.size() > 1) return unexpected(bad_args_error("update folder takes one folder"));
  // Caught before the lookup so that a subfolder of a library gets its own error.
  if (refs.front().starts_with("dir:")) return unexpected(library_subfolder_error(refs.front()));
  auto folder = resolve_folder_ref(db, refs.front(), "update folder");
  ORVANE_TRY(folder);
  const TreeSpec& tree = *folder->tree;
  // The two trees read --name by different rules, so the folder has to be resolved first to know
  // which reader applies.
  auto name = &tree == &collection_tree() ? read_collection_name_option(options) : read_name_option(options);
  ORVANE_TRY(name);
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  bool move = option_present(options, "parent");
  if (auto top = first_option_value(options, "top")) {
    auto spec = tree_from_top_value(*top);
    ORVANE_TRY(spec);
    // A folder cannot change trees: --top is accepted only for the tree it is already in, where it
    // means a move to the top level.
    if (*spec != &tree)
      return unexpected(bad_args_error("--top must name the tree the folder is in (" + std::string(tree.top_word) + "), got: " + *top));
    move = true;
  }
  const bool sort = option_present(options, "sort-children");
  if (!sort && !*name && !move && !*position)
    return unexpected(bad_args_error("nothing to change").with_hint("give --name, --parent / --top, --position or --sort-children name"));

  TreeChange change;
  std::uint32_t sorted = 0;
  // Sorting concerns the folder's children, while the rename and move below concern the folder
  // itself.
  if (sort) {
    auto count = count_children_to_sort(db, tree.item_kind, folder->uuid);
    ORVANE_TRY(count);
    sorted = *count;
    if (sorted) change.steps.push_back(op::SortChildren{folder->uuid, std::string(tree.item_kind)});
  }
  std::string reported = folder->name;
  // Giving the name the folder already has is no change, so it skips the clash check and adds no
  // step.
  if (*name && **name != folder->name) {
    auto parent = parent_id_of(db, tree.folder_kind, folder->id);
    ORVANE_TRY(parent);
    auto siblings = list_children(db, tree.folder_kind, *parent);
    ORVANE_TRY(siblings);
    // The folder is left out of its own check. The siblings are those of the present parent,
    // because the rename step comes before any move.
    if (auto clashes = name_clashes_except(*siblings, folder->id, **name); !clashes.empty())
      return unexpected(name_taken_error(tree.prefix, **name, clashes));
    change.steps.push_back(op::Rename{folder->uuid, **name, std::string(tree.folder_kind)});
    reported = **name;
  }
  std::vector<SortedJson> renamed;
  if (move || *position) {
    // The request carries the name after the rename, so the move is planned with the name the
    // folder will have by then. The move flag separates a move to the top level, which has no
    // destination, from a plain reposition, which has none either.
    MoveRequest request{std::string(tree.folder_kind), folder->id, folder->uuid, reported, move, std::nullopt, *position};
    if (auto parent_ref = first_option_value(options, "parent")) {
      auto parent = resolve_parent_folder_same_tree(db, *parent_ref, tree);
      ORVANE_TRY(parent);
      request.destination = std::make_pair(parent->id, parent->uuid);
    }
    // The planner adds to the same step list, after the sort and rename, and fills renamed with
    // the name changes that the move brings.
    auto moved = plan_node_move(db, request, change.steps, renamed);
    ORVANE_TRY(moved);
    // A rename made by the move overrides the requested name, so the reply shows the name the
    // folder ends up with.
    if (!renamed.empty()) reported = renamed.back()["to"].get<std::string>();
  }
  // Whether anything changed is read from the steps. Passing just the current name is a valid
  // request that ends in changed=0.
  const bool changed = !change.steps.empty();
  change.summary = std::string("changed=") + (changed ? "1" : "0");
  change.reply = tree_result_json(1, changed ? 1 : 0, renamed, dry_run);
  merge_result_fields(change.reply,
                      SortedJson{{"id", folder->id}, {"name", reported}, {"kind", tree.prefix}, {"children_sorted", sorted}});
  return change;
}

}  // namespace orvane::cli::tree

// update collection: the name, folder and place of one collection.
#include "cli_tree/list_rows.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"

namespace orvane::cli::tree {

Result<TreeChange, CmdError> update_collection_tree_cmd(Db& db, const std::vector<std::string>& refs,
                                                        const OptionMap& options, bool dry_run) {
  if (refs.size() != 1)
    return unexpected(bad_args_error("update collection takes exactly one collection")
                          .with_hint("e.g. update collection collection:Ep03 --name Ep04"));
  auto node = resolve_tree_ref(db, refs.front());
  if (!node) return unexpected(node.error());
  if (node->kind == RefKind::Scratch)
    return unexpected(CmdError::make("internal", "update collection scratch: is not available in this version"));
  if (node->kind != RefKind::Collection)
    return unexpected(wrong_kind_error("update collection", "a collection (collection:\u2026)", kind_word(node->kind)));
  for (const char* flag : {"delete-source", "delete-source-dir"})
    if (option_present(options, flag))
      return unexpected(bad_args_error("--" + std::string(flag) + " applies only to scratch: --add <path>, not to a collection"));
  for (const char* flag : {"add", "remove", "keep", "move-item", "to-position", "sort-items", "smart", "q-fields", "sort"})
    if (option_present(options, flag))
      return unexpected(CmdError::make("internal", "update collection --" + std::string(flag) + " is not available in this version"));
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  auto name = read_name_option(options);
  if (!name) return unexpected(name.error());
  auto position = read_position_option(options, "position");
  if (!position) return unexpected(position.error());
  const bool move = option_present(options, "parent") || top_flag_set(options);
  if (!*name && !*position && !move)
    return unexpected(bad_args_error("nothing to change")
                          .with_hint("give --name, --parent / --top, --position, --add, --remove, --keep, --move-item \u2026 "
                                     "--to-position, --sort-items, or --smart (a smart collection's rules)"));
  auto lists = load_all_lists(db);
  if (!lists) return unexpected(tree_change_error(lists.error()));
  const ListRow* row = find_list_by_id(*lists, node->id);
  if (!row) return unexpected(CmdError::make("notFound", "no collection named " + refs.front()));

  TreeChange change;
  std::string reported = row->name;
  if (*name && **name != row->name) {
    std::vector<SiblingRow> all;
    for (const auto& l : *lists) all.push_back({l.uuid, l.id, l.name});
    if (auto clashes = name_clashes_except(all, row->id, **name); !clashes.empty())
      return unexpected(name_taken_error("collection", **name, clashes));
    change.steps.push_back(op::Rename{row->uuid, **name, "collection"});
    reported = **name;
  }
  if (move || *position) {
    MoveRequest request{"collection", row->id, row->uuid, reported, move, std::nullopt, *position};
    if (auto parent_ref = first_option_value(options, "parent")) {
      auto parent = resolve_parent_folder_same_tree(db, *parent_ref, collection_tree());
      if (!parent) return unexpected(parent.error());
      request.destination = std::make_pair(parent->id, parent->uuid);
    }
    std::vector<SortedJson> renamed;
    auto moved = plan_node_move(db, request, change.steps, renamed);
    if (!moved) return unexpected(moved.error());
  }
  const bool changed = !change.steps.empty();
  change.summary = std::string("changed=") + (changed ? "1" : "0");
  change.reply = tree_result_json(1, changed ? 1 : 0, {}, dry_run);
  merge_result_fields(change.reply, SortedJson{{"id", row->id},
                                               {"name", reported},
                                               {"items", row->item_count},
                                               {"removed", 0},
                                               {"removed_by_keep", 0},
                                               {"added", 0},
                                               {"limit_exceeded", false},
                                               {"item_moved", false},
                                               {"items_sorted", 0}});
  return change;
}

}  // namespace orvane::cli::tree

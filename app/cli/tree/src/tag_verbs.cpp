// create tag, update tag and update tags --top --sort-children.
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"
#include "domain_mutation/tag_paths.h"

namespace orvane::cli::tree {
namespace {

constexpr std::string_view kTagExpected = "a tag (tag:<path> or tag:#<id>)";

}  // namespace

// Plans a new tag and writes nothing itself: options, parent, limits, name clashes and position
// are checked in turn, and the first failure returns before a step exists. The returned TreeChange
// holds the steps and a reply for run_tree_change_steps to carry out and complete.
Result<TreeChange, CmdError> create_tag_cmd(Db& db, const OptionMap& options, bool dry_run) {
  auto name = read_tag_name_option(options);
  ORVANE_TRY(name);
  if (!*name) return unexpected(bad_args_error("create tag needs --name"));
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  std::optional<TreeNodeRef> parent;
  if (auto parent_ref = first_option_value(options, "parent")) {
    auto tag = resolve_parent_tag(db, *parent_ref);
    ORVANE_TRY(tag);
    parent = std::move(*tag);
  }
  // No parent id means the top level, both for the limit check and for the sibling list below.
  const std::optional<std::uint32_t> parent_id = parent ? std::optional(parent->id) : std::nullopt;
  if (auto limits = domain::mutation::validate_new_tag_limits(
          db, parent_id ? std::optional<std::int64_t>(*parent_id) : std::nullopt, **name);
      !limits)
    return unexpected(mut_error_to_cmd_error(limits.error()));
  auto siblings = list_children(db, "tag", parent_id);
  ORVANE_TRY(siblings);
  if (auto clashes = name_clashes(*siblings, **name); !clashes.empty()) return unexpected(name_taken_error("tag", **name, clashes));
  // Positions count from 1 and the new tag may go right after the last sibling. With 3 siblings, 1
  // to 4 are accepted and 5 is refused.
  const std::uint64_t last = siblings->size() + 1;
  if (*position && **position > last) return unexpected(position_out_of_range_error("position", **position, last));

  TreeChange change;
  // The uuid is made before the steps so that the create step, the position step and created_node
  // all name the same node, which has no id yet.
  const std::string uuid = new_node_uuid();
  const std::optional<std::string> parent_uuid = parent ? std::optional(parent->uuid) : std::nullopt;
  change.steps.push_back(op::CreateNode{uuid, **name, parent_uuid, "tag"});
  // Asking for the last place adds no step, just like giving no position. With 3 siblings,
  // position 2 becomes the zero-based index 1, while position 4 leaves the place to the create
  // step.
  if (*position && **position != last) change.steps.push_back(op::Position{uuid, "tag", parent_uuid, **position - 1});
  change.summary = "created=1";
  change.created_node = CreatedNode{"tag", uuid};
  change.reply = tree_result_json(1, 1, {}, dry_run);
  // The id stays null here because the row does not exist yet; run_tree_change_steps looks it up
  // through created_node after the run.
  merge_result_fields(change.reply, SortedJson{{"id", nullptr},
                                               {"name", **name},
                                               {"path", parent ? parent->path + "/" + **name : **name},
                                               {"parent", parent_id ? SortedJson(*parent_id) : SortedJson(nullptr)}});
  return change;
}

// Gathers up to three kinds of edit into one change, always in the order sort children, rename,
// move. The rename has to be planned before the move, since the move checks the destination
// against the new name.
Result<TreeChange, CmdError> update_tag_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                            bool dry_run) {
  if (refs.size() != 1) return unexpected(bad_args_error("update tag takes one tag (tag:<path> or tag:#<id>)"));
  auto tag = resolve_tree_ref(db, refs.front());
  ORVANE_TRY(tag);
  if (tag->kind != RefKind::Tag) return unexpected(wrong_kind_error("update tag", kTagExpected, kind_word(tag->kind)));
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  auto name = read_tag_name_option(options);
  ORVANE_TRY(name);
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  const bool sort = option_present(options, "sort-children");
  const bool move = option_present(options, "parent") || top_flag_set(options);
  // This refuses only a command that asks for nothing. A request that turns out to match the
  // present state passes and ends as changed=0.
  if (!sort && !move && !*position && !*name)
    return unexpected(bad_args_error("nothing to change").with_hint("give --name, --parent / --top, --position or --sort-children name"));

  auto stored = tag_name_by_uuid(db, tag->uuid);
  ORVANE_TRY(stored);
  // Follows the tag's name through the plan: the stored one first, then the one from --name, then
  // the numbered one if the move had to avoid a clash.
  std::string reported = stored->value_or("");
  TreeChange change;
  std::uint32_t sorted = 0;
  if (sort) {
    auto count = count_children_to_sort(db, "tag", tag->uuid);
    ORVANE_TRY(count);
    sorted = *count;
    if (sorted) change.steps.push_back(op::SortChildren{tag->uuid, "tag"});
  }
  // Giving the name the tag already has is no rename, so it skips the checks and adds no step.
  if (*name && **name != reported) {
    if (auto limits = domain::mutation::validate_tag_path_limits(**name); !limits)
      return unexpected(mut_error_to_cmd_error(limits.error()));
    // The clash check covers the present siblings even when the same command moves the tag,
    // because the rename runs while the tag is still under its old parent. The tag's own id is
    // left out so it cannot clash with itself.
    auto parent = parent_id_of(db, "tag", tag->id);
    ORVANE_TRY(parent);
    auto siblings = list_children(db, "tag", *parent);
    ORVANE_TRY(siblings);
    if (auto clashes = name_clashes_except(*siblings, tag->id, **name); !clashes.empty())
      return unexpected(name_taken_error("tag", **name, clashes));
    change.steps.push_back(op::Rename{tag->uuid, **name, "tag"});
    reported = **name;
  }
  std::vector<SortedJson> renamed;
  if (move || *position) {
    // With `move` set and no destination the tag goes to the top level, so --top needs no further
    // handling; with only a position it stays under its parent.
    MoveRequest request{"tag", tag->id, tag->uuid, reported, move, std::nullopt, *position};
    if (auto parent_ref = first_option_value(options, "parent")) {
      auto parent = resolve_parent_tag(db, *parent_ref);
      ORVANE_TRY(parent);
      request.destination = std::make_pair(parent->id, parent->uuid);
    }
    auto moved = plan_node_move(db, request, change.steps, renamed);
    ORVANE_TRY(moved);
    if (!renamed.empty()) reported = renamed.back()["to"].get<std::string>();
  }
  // The planned steps decide this, not the options: --position 2 on a tag that is already second
  // adds no step and reports changed=0.
  const bool changed = !change.steps.empty();
  change.summary = std::string("changed=") + (changed ? "1" : "0");
  change.reply = tree_result_json(1, changed ? 1 : 0, renamed, dry_run);
  merge_result_fields(change.reply,
                      SortedJson{{"id", tag->id}, {"name", reported}, {"path_before", tag->path}, {"children_sorted", sorted}});
  return change;
}

// Same sort as for one tag, with an empty parent standing for the top level.
Result<TreeChange, CmdError> sort_top_tags_cmd(Db& db, const OptionMap& options, bool dry_run) {
  if (!top_flag_set(options) || !option_present(options, "sort-children"))
    return unexpected(bad_args_error("update tags takes --top --sort-children name (sort the top-level tags)")
                          .with_hint("for one tag's children: update tag tag:<path> --sort-children name"));
  auto count = count_children_to_sort(db, "tag", std::nullopt);
  ORVANE_TRY(count);
  TreeChange change;
  if (*count) change.steps.push_back(op::SortChildren{std::nullopt, "tag"});
  // The summary carries the number of children to sort, the reply only whether there was a change:
  // a count of 5 gives sorted=5 and 1, a count of 0 gives sorted=0, 0 and no step.
  change.summary = "sorted=" + std::to_string(*count);
  change.reply = tree_result_json(1, *count ? 1 : 0, {}, dry_run);
  merge_result_fields(change.reply, SortedJson{{"children_sorted", *count}});
  return change;
}

}  // namespace orvane::cli::tree

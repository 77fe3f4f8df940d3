// create collection: one regular collection, filled with the matched sounds.
#include <set>

#include "base/logging.h"
#include "cli/ready_errors.h"
#include "cli_queries/evaluation.h"
#include "cli_tree/left_out_libraries.h"
#include "cli_tree/collection_verbs.h"
#include "cli_tree/list_rows.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"

namespace orvane::cli::tree {
namespace {

// Turns the options of a create command into a planned change: a list of steps and a reply, with
// no step carried out here. read_create_collection_args checks the options and builds the sound
// query; build_create_collection_change then checks the name, parent, members and position against
// the database. Most refusals come before the first step is added, so a failed check returns an
// error and no half-built plan. The new node is known by a uuid made here, which ties its steps
// together.
constexpr std::string_view kLog = "orvane::cli";

// Sort or paging options alone do not count as conditions. A query with neither a condition nor a
// similar_to entry is dropped by the caller, and the collection is then created empty.
bool has_conditions(const queries::SoundQuery& query) {
  return query.condition.has_value() || !query.similar_to.empty();
}

}  // namespace

// A collection's --parent: a collection folder, or wrongKind naming what it got.
Result<FolderRef, CmdError> resolve_collection_parent(Db& db, std::string_view reference) {
  auto node = resolve_tree_ref(db, reference);
  ORVANE_TRY(node);
  // A reference may resolve well and still be of the wrong kind, such as a tag or a library
  // folder, so the kind is tested after the lookup succeeds.
  if (node->kind != RefKind::ColFolder)
    return unexpected(wrong_kind_error("--parent", "a collection folder (colfolder:\u2026)", kind_word(node->kind)));
  return FolderRef{&collection_tree(), node->id, node->uuid, node->name};
}

Result<CreateCollectionArgs, CmdError> read_create_collection_args(const std::vector<std::string>& refs,
                                                                   const OptionMap& options) {
  CreateCollectionArgs args;
  auto name = read_collection_name_option(options);
  ORVANE_TRY(name);
  // The result has two layers: ORVANE_TRY has passed on a bad value, and an empty optional here
  // means that --name was not given.
  if (!*name)
    return unexpected(bad_args_error("create collection needs --name")
                          .with_hint("e.g. orvane create collection --name \"Ep03 Delivery\" --in result:<token>"));
  args.name = std::move(**name);
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  args.parent = first_option_value(options, "parent");
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  args.position = *position;
  auto query = queries::build_sound_query(refs, options);
  ORVANE_TRY(query);
  if (has_conditions(*query)) {
    // The whole match is asked for, not one page, so that --take and the size cap further on are
    // applied to the full set.
    query->paging.all = true;
    args.query = std::move(*query);
  }
  auto take = read_take_option(options);
  ORVANE_TRY(take);
  // Without conditions there is no matched set to cut down, so a --take on its own is refused
  // rather than ignored.
  if (*take && !args.query) return unexpected(bad_args_error("--take needs conditions (the sounds to put in the collection)"));
  args.take = *take;
  return args;
}

Result<TreeChange, CmdError> build_create_collection_change(Db& db, const CreateCollectionArgs& args,
                                                            const ConditionsResolver& resolve, bool dry_run) {
  std::optional<FolderRef> parent;
  if (args.parent) {
    auto folder = resolve_collection_parent(db, *args.parent);
    ORVANE_TRY(folder);
    parent = std::move(*folder);
  }
  // Member counts are skipped because the clash check needs just the uuid, id and name of each
  // list.
  auto lists = load_all_lists(db, MemberCounts::Skip);
  if (!lists) return unexpected(tree_change_error(lists.error()));
  std::vector<SiblingRow> all;
  for (const auto& l : *lists) all.push_back({l.uuid, l.id, l.name});
  // The name is compared with the loaded lists whatever folder they are in, not just with the
  // siblings under the chosen parent.
  if (auto clashes = name_clashes(all, args.name); !clashes.empty())
    return unexpected(name_taken_error("collection", args.name, clashes));

  std::vector<ItemKey> members;
  ResolvedConditions resolved;
  if (args.query) {
    // The resolver may be empty. That matters only when there are conditions, so a collection
    // without them can be planned with no resolver.
    if (!resolve) return unexpected(app_not_ready_reply());
    auto matched = resolve.evaluate("select", *args.query);
    ORVANE_TRY(matched);
    resolved = std::move(*matched);
    auto keys = member_keys_of(resolved.keys);
    ORVANE_TRY(keys);
    members = distinct_keys(*keys);
    // Duplicates are dropped before the cut. With matches A, A, B and --take 2, the collection
    // gets A and B; cutting first would leave A alone.
    if (args.take && members.size() > *args.take) members.resize(*args.take);
    // A set that lay only in libraries it could not read makes no empty collection.
    if (members.empty() && !resolved.left_out.empty()) return unexpected(nothing_reached_error(resolved.left_out));
  }
  // The cap is tested after --take has shortened the list, which is why the hint can offer --take
  // as a way under it.
  if (members.size() > kCollectionCap)
    return unexpected(CmdError::make("tooMany", "the conditions match " + std::to_string(members.size()) +
                                                    " sounds; a collection holds at most " + std::to_string(kCollectionCap))
                          .with_hint("narrow the conditions, or use --sort \u2026 --take 20000 (nothing was created)"));

  auto siblings = list_children(db, "collection", parent ? std::optional<std::uint32_t>(parent->id) : std::nullopt);
  ORVANE_TRY(siblings);
  const std::uint64_t count = siblings->size();
  // Positions count from 1, and one past the last sibling is allowed. With 3 siblings, 4 means the
  // end and 5 is refused.
  if (args.position && *args.position > count + 1)
    return unexpected(position_out_of_range_error("position", *args.position, count + 1));

  TreeChange change;
  const std::string uuid = new_node_uuid();
  std::optional<std::string> parent_uuid;
  if (parent) parent_uuid = parent->uuid;
  // The create step must stay first: the steps after it refer to the node by this uuid.
  change.steps.push_back(op::CreateNode{uuid, args.name, parent_uuid, "collection"});
  if (!members.empty()) change.steps.push_back(op::AddItems{uuid, members});
  // Position count + 1 is taken as where a new node lands anyway, so it needs no step. Other
  // values go from 1-based to 0-based: --position 2 becomes index 1.
  if (args.position && *args.position != count + 1)
    change.steps.push_back(op::Position{uuid, "collection", parent_uuid, *args.position - 1});
  change.created_node = CreatedNode{"collection", uuid};
  change.summary = "created=1 items=" + std::to_string(members.size());
  change.sound_count = members.size();
  change.reply = tree_result_json(1, 1, {}, dry_run);
  // The id is null because the node is only planned at this point; created_node carries the uuid
  // that identifies it.
  SortedJson extra{{"id", nullptr},
                   {"name", args.name},
                   {"parent", parent ? SortedJson(parent->id) : SortedJson(nullptr)},
                   {"items", members.size()}};
  if (!resolved.unmatched.empty()) {
    extra["unmatched"] = resolved.unmatched.size();
    // Just the number of unmatched references goes to the log, not the references themselves.
    logging::info(kLog, "CLI: create collection の参照の一部がどの音にも当たりませんでした (入れずに件数を返します) unmatched={}",
                  resolved.unmatched.size());
  }
  // What matched no sound is said, as every verb that acts on sounds says it.
  std::vector<std::string> warnings = resolved.warnings;
  for (auto& text : queries::unmatched_warnings(resolved.unmatched)) warnings.push_back(std::move(text));
  if (!warnings.empty()) extra["warnings"] = std::move(warnings);
  // Made without the sounds of the libraries the conditions could not read.
  if (!resolved.left_out.empty()) {
    extra["failed_libraries"] = left_out_library_entries(resolved.left_out);
    // This does not stop the change: the steps for the sounds that were reached are still
    // returned, with the partial error beside them.
    change.unreached = libraries_left_out_error(resolved.left_out, dry_run);
  }
  merge_result_fields(change.reply, extra);
  return change;
}

}  // namespace orvane::cli::tree

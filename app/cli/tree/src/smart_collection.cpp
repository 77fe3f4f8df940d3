// create collection --smart: a smart collection that keeps rules instead of
// members; and the rules part of update collection --smart.
#include "cli_tree/smart_collection.h"

#include "cli/ready_errors.h"
#include "cli_tree/list_rows.h"
#include "cli_tree/tree_reads.h"

namespace orvane::cli::tree {

// Plans the creation of a collection that keeps rules, and the replacement of the rules of an
// existing one. Creation checks the options first, then looks up the parent and the name, then
// converts the rules; a failure at one stage returns before the next begins. Its result is a
// TreeChange with ordered steps and a prepared reply, while the update returns the new query text
// with a changed flag. Both parse and convert through the same helpers, but creation passes no
// saved query and the update passes the current one.
Result<TreeChange, CmdError> create_smart_collection_cmd(Db& db, const std::vector<std::string>& refs,
                                                         const OptionMap& options, const SmartRulesContext& context,
                                                         bool dry_run) {
  if (auto refused = smart_conflict_check(refs, options)) return unexpected(std::move(*refused));
  auto name = read_collection_name_option(options);
  ORVANE_TRY(name);
  if (!*name)
    return unexpected(bad_args_error("create collection needs --name")
                          .with_hint("e.g. orvane create collection --name \"Long Rain\" --smart '{\"q\":\"rain\"}'"));
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  auto rules = parse_smart_value(first_option_value(options, "smart").value_or(""));
  ORVANE_TRY(rules);
  auto q_fields = smart_side_options(options);
  ORVANE_TRY(q_fields);

  std::optional<FolderRef> parent;
  if (auto parent_ref = first_option_value(options, "parent")) {
    auto folder = resolve_collection_parent(db, *parent_ref);
    ORVANE_TRY(folder);
    parent = std::move(*folder);
  }
  // The name is compared with all the lists returned here, whatever their parent, so a clash under
  // another parent still refuses it. Member counts are skipped because only uuid, id and name are
  // used.
  auto lists = load_all_lists(db, MemberCounts::Skip);
  if (!lists) return unexpected(tree_change_error(lists.error()));
  std::vector<SiblingRow> all;
  for (const auto& l : *lists) all.push_back({l.uuid, l.id, l.name});
  if (auto clashes = name_clashes(all, **name); !clashes.empty())
    return unexpected(name_taken_error("collection", **name, clashes));

  auto converted = smart_query_from_rules(context, *rules, *q_fields, std::nullopt);
  ORVANE_TRY(converted);

  auto siblings = list_children(db, "collection", parent ? std::optional<std::uint32_t>(parent->id) : std::nullopt);
  ORVANE_TRY(siblings);
  const std::uint64_t count = siblings->size();
  // Positions count from 1, and one past the last sibling is allowed: with 3 siblings, 4 is
  // accepted and 5 is refused.
  if (*position && **position > count + 1) return unexpected(position_out_of_range_error("position", **position, count + 1));

  TreeChange change;
  const std::string uuid = new_node_uuid();
  std::optional<std::string> parent_uuid;
  if (parent) parent_uuid = parent->uuid;
  change.steps.push_back(op::CreateSmartCollection{uuid, **name, parent_uuid, converted->query});
  // count + 1 is the end of the list and needs no step. Any other position becomes a zero-based
  // index, so 2 turns into 1. The step has to follow CreateSmartCollection because it refers to
  // the uuid introduced there.
  if (*position && **position != count + 1)
    change.steps.push_back(op::Position{uuid, "collection", parent_uuid, **position - 1});
  change.created_node = CreatedNode{"collection", uuid};
  change.summary = "created=1 smart=1 fixed=" + std::to_string(converted->fixed.size());
  change.reply = tree_result_json(1, 1, {}, dry_run);
  SortedJson extra{{"id", nullptr},
                   {"name", **name},
                   {"parent", parent ? SortedJson(parent->id) : SortedJson(nullptr)},
                   {"smart", true},
                   {"files", nullptr},
                   {"fixed", converted->fixed}};
  merge_result_fields(change.reply, extra);
  // A dry run counts at once from the converted query. A real run leaves files null here and hands
  // over the query with the same now_seconds, so a later count uses the same moment.
  if (dry_run)
    set_smart_files(change.reply, smart_rules_sound_count(db, *context.index, converted->query, context.now_seconds));
  else
    change.count_smart_after = TreeChange::SmartCount{converted->query, context.now_seconds};
  return change;
}

Result<SmartRulesChange, CmdError> plan_smart_rules(const ListRow& row, const OptionMap& options,
                                                    const SmartRulesContext* context) {
  if (row.kind != "smart")
    return unexpected(CmdError::make("wrongKind", "\"" + row.name + "\" is a regular collection: --smart changes the rules "
                                                                    "of a smart collection")
                          .with_hint("make a smart collection with: orvane create collection --name <name> --smart "
                                     "'<conditions>'"));
  auto rules = parse_smart_value(first_option_value(options, "smart").value_or(""));
  ORVANE_TRY(rules);
  auto q_fields = smart_side_options(options);
  ORVANE_TRY(q_fields);
  // Checked after parsing, so malformed rules are reported even when the context is absent or
  // lacks its database or index.
  if (!context || !context->db || !context->index) return unexpected(app_not_ready_reply());
  const std::string saved = row.query.value_or("");
  auto converted = smart_query_from_rules(*context, *rules, *q_fields, saved);
  ORVANE_TRY(converted);
  SmartRulesChange out;
  auto before = SortedJson::parse(saved, nullptr, false);
  auto after = SortedJson::parse(converted->query, nullptr, false);
  // Parsed values are compared, so a difference in whitespace alone is not a change. A saved query
  // that does not parse counts as changed, which lets broken rules be replaced.
  out.changed = before.is_discarded() || before != after;
  out.query = std::move(converted->query);
  out.fixed = std::move(converted->fixed);
  return out;
}

}  // namespace orvane::cli::tree

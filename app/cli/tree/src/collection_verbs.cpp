// update collection: one collection's members, name, folder and place.
#include <algorithm>
#include <set>

#include "cli_tree/collection_verbs.h"
#include "cli/ready_errors.h"
#include "cli_queries/evaluation.h"
#include "cli_tree/left_out_libraries.h"
#include "cli_tree/list_rows.h"
#include "cli_tree/smart_collection.h"
#include "cli_tree/tree_reads.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_verbs.h"

namespace orvane::cli::tree {
namespace {

// The sounds an option's conditions match; none when the option is absent.
Result<std::optional<ResolvedConditions>, CmdError> resolve_option(const OptionMap& options, std::string_view option,
                                                                   const ConditionsResolver& resolve) {
  // Answered before the resolver is looked at, so a command without this option does not need the
  // app to be ready.
  if (!option_present(options, option)) return std::optional<ResolvedConditions>{};
  queries::SoundQuery query;
  // With a prepared resolver the option's text is not read: evaluate gets an empty query, and the
  // option name alone tells which conditions are meant.
  if (!resolve.prepared) {
    auto read = read_conditions_option(options, option);
    ORVANE_TRY(read);
    // The inner optional is taken without a test, which relies on the option being present, as
    // checked above.
    query = std::move(**read);
  }
  // Tested after the parsing, so malformed conditions are reported even while the app is not
  // ready.
  if (!resolve) return unexpected(app_not_ready_reply());
  auto matched = resolve.evaluate(option, query);
  ORVANE_TRY(matched);
  return std::optional<ResolvedConditions>{std::move(*matched)};
}

// --to-position is not listed because update_collection_cmd accepts it only together with
// --move-item. A true result is what makes a smart or locked collection refuse the command.
bool any_item_option(const OptionMap& options) {
  for (const char* flag : {"add", "remove", "keep", "move-item", "sort-items"})
    if (option_present(options, flag)) return true;
  return false;
}

// The matched sounds of one option as the set of pairs a member can be; a
// sound whose id no member can hold is no member, so it changes nothing here.
Result<std::optional<std::set<ItemKey>>, CmdError> matched_set(const OptionMap& options, std::string_view option,
                                                               const ConditionsResolver& resolve,
                                                               std::vector<std::string>& warnings,
                                                               std::vector<domain::search::UnreadLibrary>& unread) {
  auto matched = resolve_option(options, option, resolve);
  ORVANE_TRY(matched);
  // No set and an empty set differ: without --keep nothing is dropped, while a --keep that matches
  // nothing drops all members except those of unread libraries.
  if (!*matched) return std::optional<std::set<ItemKey>>{};
  unread.insert(unread.end(), (*matched)->unread_libraries.begin(), (*matched)->unread_libraries.end());
  // A keep of a sound that is not there would drop every other member.
  if (option == "keep" && !(*matched)->unmatched.empty())
    return unexpected(queries::unmatched_reference_refusal((*matched)->unmatched.front()));
  for (auto& w : (*matched)->warnings) warnings.push_back(std::move(w));
  for (auto& text : queries::unmatched_warnings((*matched)->unmatched)) warnings.push_back(std::move(text));
  std::set<ItemKey> out;
  // Unlike --add, where member_keys_of refuses the whole command, ids outside the range are
  // skipped here.
  for (const auto& k : (*matched)->keys)
    if (k.library_id > 0 && k.file_id >= 0) out.emplace(static_cast<std::uint32_t>(k.library_id), k.file_id);
  return std::optional<std::set<ItemKey>>{std::move(out)};
}

// The sound --move-item names: <library_uuid>:<file_id>, or a path found
// among the registered sounds as a query finds it.
Result<ItemKey, CmdError> resolve_move_item(Db& db, const std::string& value, const ConditionsResolver& resolve) {
  auto ref = queries::parse_sound_ref(value);
  ORVANE_TRY(ref);
  if (const auto* file = std::get_if<queries::FileRef>(&*ref)) {
    // Members are keyed by the library's row id, so the uuid has to be looked up first. This form
    // needs no resolver.
    auto library = node_id_by_uuid(db, "library", file->library_uuid);
    ORVANE_TRY(library);
    if (!*library) return unexpected(CmdError::make("notFound", "no library with the uuid in " + value));
    // 4294967295 is the largest 32-bit unsigned value; 0 is accepted.
    if (file->file_id < 0 || file->file_id > 4294967295) return unexpected(bad_args_error("file id out of range: " + value));
    return ItemKey{**library, file->file_id};
  }
  if (!std::holds_alternative<queries::PathRef>(*ref))
    return unexpected(bad_args_error("--move-item takes one sound (<library_uuid>:<file_id> or a path), got: " + value));
  // A path can only be found by evaluating a query built here, so a missing resolver and a
  // prepared one are both turned down.
  if (!resolve || resolve.prepared) return unexpected(app_not_ready_reply());
  queries::SoundQuery query;
  queries::SelectExpr leaf;
  leaf.kind = queries::SelectExpr::Kind::Refs;
  leaf.refs.push_back(*ref);
  query.condition = std::move(leaf);
  query.paging.all = true;
  auto found = resolve.evaluate("move-item", query);
  ORVANE_TRY(found);
  // The same sound found more than once counts as one, so only different sounds make the path
  // ambiguous.
  std::set<queries::SoundKey> distinct(found->keys.begin(), found->keys.end());
  if (distinct.empty()) return unexpected(CmdError::make("notFound", "no registered sound at: " + std::get<queries::PathRef>(*ref).path));
  if (distinct.size() > 1)
    return unexpected(CmdError::make("ambiguous", value + " matches several sounds")
                          .with_hint("give the sound's id (<library_uuid>:<file_id>) instead"));
  // Goes through member_keys_of so that a scratch sound gets its usual error. One key in gives one
  // key out, so front is valid.
  auto keys = member_keys_of({*distinct.begin()});
  ORVANE_TRY(keys);
  return keys->front();
}

// What plan_members worked out, before anything becomes a step. The two kinds of removal are kept
// apart for the counts in the reply, though they end up in one RemoveItems step. A shuffle sets no
// order, only its flag.
struct MemberChange {
  std::vector<ItemKey> removed, removed_by_keep, added;
  // Never judged by --remove or --keep, or whose sounds --add could not read.
  std::vector<domain::search::UnreadLibrary> left_alone;
  std::uint64_t left_out = 0;  // new sounds the cap kept out
  std::size_t items = 0;
  bool shuffled = false;
  bool sorted = false;  // --sort-items changes the order (always, for random with two or more)
  std::optional<std::vector<ItemKey>> order;  // the whole list after --move-item or a sort by a key
};

// --remove, then --keep, then --add (appended up to the cap), then the order.
Result<MemberChange, CmdError> plan_members(Db& db, const ListRow& row, const std::vector<ItemKey>& current,
                                            const OptionMap& options, const ConditionsResolver& resolve,
                                            std::vector<std::string>& warnings) {
  MemberChange out;
  // Each option works on what the one before it left, so positions and the cap refer to the list
  // after removals and additions, not to the stored one.
  std::vector<ItemKey> working = current;
  std::vector<domain::search::UnreadLibrary> unread_now;
  auto remove = matched_set(options, "remove", resolve, warnings, unread_now);
  ORVANE_TRY(remove);
  auto keep = matched_set(options, "keep", resolve, warnings, unread_now);
  ORVANE_TRY(keep);
  // Members of a library whose catalogue cannot be read are neither matched
  // nor unmatched: a remove or a keep leaves them where they are.
  std::set<std::uint32_t> unread;
  for (const auto& library : unread_now) {
    const auto held = std::count_if(current.begin(), current.end(), [&](const ItemKey& k) { return k.first == library.id; });
    // A library without members here is skipped before the insert. One that neither --remove nor
    // --keep could read is warned about once, because the second insert fails.
    if (held == 0 || !unread.insert(library.id).second) continue;
    warnings.push_back(domain::search::unread_library_warning(library, static_cast<std::size_t>(held)));
    out.left_alone.push_back(library);
  }
  if (*remove) {
    // The predicate also records what it removes. This works because erase_if calls it exactly
    // once per element, in list order.
    std::erase_if(working, [&](const ItemKey& k) {
      if (unread.count(k.first) || !(*remove)->count(k)) return false;
      out.removed.push_back(k);
      return true;
    });
  }
  if (*keep) {
    // Sees only what --remove left, so no member is counted in both lists. With members A, B, C,
    // --remove A and --keep B give removed A and removed_by_keep C.
    std::erase_if(working, [&](const ItemKey& k) {
      if (unread.count(k.first) || (*keep)->count(k)) return false;
      out.removed_by_keep.push_back(k);
      return true;
    });
  }
  auto add = resolve_option(options, "add", resolve);
  ORVANE_TRY(add);
  // Comes after the removals, so a sound that was just removed and is matched here returns at the
  // end of the list.
  if (*add) {
    for (auto& w : (*add)->warnings) warnings.push_back(std::move(w));
    for (auto& text : queries::unmatched_warnings((*add)->unmatched)) warnings.push_back(std::move(text));
    // The sounds of a library the conditions could not read are not added.
    add_left_out(out.left_alone, (*add)->left_out);
    auto keys = member_keys_of((*add)->keys);
    ORVANE_TRY(keys);
    // Filters out existing members and repeated matches in one go: a key becomes a candidate only
    // if its insert succeeds.
    std::set<ItemKey> present(working.begin(), working.end());
    std::vector<ItemKey> candidates;
    for (const auto& k : *keys)
      if (present.insert(k).second) candidates.push_back(k);
    // The comparison guards the unsigned subtraction, which would wrap to a huge room if the list
    // were already over the cap. With room for 3 and 5 candidates, the first 3 are added and
    // left_out is 2.
    const std::size_t room = working.size() >= kCollectionCap ? 0 : kCollectionCap - working.size();
    const std::size_t taken = std::min(room, candidates.size());
    out.added.assign(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(taken));
    out.left_out = candidates.size() - taken;
    working.insert(working.end(), out.added.begin(), out.added.end());
  }
  // Placed after the additions, so a sound added by the same command can be moved too.
  if (auto moving = first_option_value(options, "move-item")) {
    auto key = resolve_move_item(db, *moving, resolve);
    ORVANE_TRY(key);
    auto at = std::find(working.begin(), working.end(), *key);
    if (at == working.end())
      return unexpected(CmdError::make("notFound", *moving + " is not in the collection \"" + row.name + "\""));
    auto to = read_position_option(options, "to-position");
    ORVANE_TRY(to);
    // read_position_option gives no value below 1, so place - 1 cannot wrap. The upper limit is
    // the length of the list after removals and additions.
    const std::uint64_t place = **to;
    if (place > working.size()) return unexpected(position_out_of_range_error("to-position", place, working.size()));
    const auto from = static_cast<std::size_t>(at - working.begin());
    // A move to the place the sound already has leaves order unset and so makes no step.
    if (from != place - 1) {
      // Copied first, because erase invalidates the iterator. Inserting at place - 1 in the
      // shortened list gives the wanted place in both directions: A, B, C, D with A to place 3
      // becomes B, C, D and then B, C, A, D.
      const ItemKey moved = *at;
      working.erase(at);
      working.insert(working.begin() + static_cast<std::ptrdiff_t>(place - 1), moved);
      out.order = working;
    }
  }
  if (auto sort = first_option_value(options, "sort-items")) {
    auto parsed = parse_sort_items(*sort);
    ORVANE_TRY(parsed);
    // Needs neither the resolver nor a direction: a ":desc" after random has no effect. No order
    // is recorded, since the shuffling is left to its own step.
    if (parsed->key == "random") {
      // A shuffle is a change whenever there is anything to shuffle.
      out.shuffled = working.size() >= 2;
      out.sorted = out.shuffled;
    } else {
      if (!resolve.sort_members) return unexpected(app_not_ready_reply());
      auto sorted = resolve.sort_members(working, *parsed);
      ORVANE_TRY(sorted);
      // A list already in the wanted order counts as unchanged, so sorting twice by the same key
      // plans no second step.
      if (*sorted != working) {
        working = std::move(*sorted);
        out.order = working;
        out.sorted = true;
      }
    }
  }
  out.items = working.size();
  return out;
}

}  // namespace

Result<TreeChange, CmdError> update_collection_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                   const ConditionsResolver& resolve, bool dry_run,
                                                   const SmartRulesContext* smart) {
  if (refs.size() != 1)
    return unexpected(bad_args_error("update collection takes exactly one collection")
                          .with_hint("e.g. update collection collection:Ep03 --name Ep04"));
  auto node = resolve_tree_ref(db, refs.front());
  ORVANE_TRY(node);
  if (node->kind == RefKind::Scratch)
    return unexpected(CmdError::make("internal", "update collection scratch: is not available in this version"));
  if (node->kind != RefKind::Collection)
    return unexpected(wrong_kind_error("update collection", "a collection (collection:\u2026)", kind_word(node->kind)));
  for (const char* flag : {"delete-source", "delete-source-dir"})
    if (option_present(options, flag))
      return unexpected(bad_args_error("--" + std::string(flag) + " applies only to scratch: --add <path>, not to a collection"));
  if (auto e = check_parent_or_top(options)) return unexpected(std::move(*e));
  auto name = read_collection_name_option(options);
  ORVANE_TRY(name);
  auto position = read_position_option(options, "position");
  ORVANE_TRY(position);
  // Read here only so that a bad value is refused before the lists and members are read;
  // plan_members reads the option again for its value.
  auto to_position = read_position_option(options, "to-position");
  ORVANE_TRY(to_position);
  // True when exactly one of the two is given. plan_members relies on this pairing when it takes
  // the value of --to-position without a test.
  if (option_present(options, "move-item") != option_present(options, "to-position"))
    return unexpected(bad_args_error("--move-item and --to-position go together (one pair)"));
  if (option_present(options, "move-item") && option_present(options, "sort-items"))
    return unexpected(bad_args_error("give either --move-item or --sort-items, not both"));
  const bool rules = option_present(options, "smart");
  const bool move = option_present(options, "parent") || top_flag_set(options);
  const bool items = any_item_option(options);
  if (!rules && (option_present(options, "q-fields") || option_present(options, "sort")))
    return unexpected(bad_args_error("--q-fields and --sort change a smart collection's rules, so they go with --smart")
                          .with_hint("read the rules with orvane get collections --smart <collection>, then pass them back: "
                                     "update collection <collection> --smart '<rules>' --q-fields \u2026 --sort \u2026"));
  if (!rules && !*name && !*position && !move && !items)
    return unexpected(bad_args_error("nothing to change")
                          .with_hint("give --name, --parent / --top, --position, --add, --remove, --keep, --move-item \u2026 "
                                     "--to-position, --sort-items, or --smart (a smart collection's rules)"));
  // Loads all collections, not just the siblings, because a new name is compared with all of them.
  // Member counts are not used here and are left out.
  auto lists = load_all_lists(db, MemberCounts::Skip);
  if (!lists) return unexpected(tree_change_error(lists.error()));
  const ListRow* row = find_list_by_id(*lists, node->id);
  if (!row) return unexpected(CmdError::make("notFound", "no collection named " + refs.front()));
  // Tied to the item options only, so a smart collection can still be renamed, moved or given new
  // rules; the locked test below works the same way.
  if (items && row->kind == "smart")
    return unexpected(CmdError::make("wrongKind", "\"" + row->name + "\" is a smart collection: its sounds come from its conditions")
                          .with_hint("change its conditions in the app, or use a regular collection"));
  if (items && row->locked) return unexpected(collection_locked_error(row->name));
  std::optional<SmartRulesChange> new_rules;
  if (rules) {
    // Once new_rules is set, the end of this method reads through smart without a test, so a
    // request with --smart needs a context that is not null.
    auto planned = plan_smart_rules(*row, options, smart);
    ORVANE_TRY(planned);
    new_rules = std::move(*planned);
  }

  // Read even when no item option is given: plan_members then changes nothing but still counts the
  // members for the reply.
  auto current = collection_member_keys(db, row->id);
  ORVANE_TRY(current);
  std::vector<std::string> warnings;
  auto members = plan_members(db, *row, *current, options, resolve, warnings);
  ORVANE_TRY(members);

  TreeChange change;
  if (new_rules && new_rules->changed) change.steps.push_back(op::SmartRules{row->uuid, new_rules->query});
  std::vector<ItemKey> removed = members->removed;
  removed.insert(removed.end(), members->removed_by_keep.begin(), members->removed_by_keep.end());
  // The steps keep the order of planning. Removals come before additions, so that a sound removed
  // and added again survives, and ItemOrder comes after both because it lists the complete final
  // membership.
  if (!removed.empty()) change.steps.push_back(op::RemoveItems{row->uuid, removed});
  if (!members->added.empty()) change.steps.push_back(op::AddItems{row->uuid, members->added});
  if (members->order) change.steps.push_back(op::ItemOrder{row->uuid, *members->order});
  if (members->shuffled) change.steps.push_back(op::ShuffleItems{row->uuid});

  std::string reported = row->name;
  // The comparison is exact, so a change of letter case alone is still a rename;
  // name_clashes_except keeps the collection from clashing with itself.
  if (*name && **name != row->name) {
    std::vector<SiblingRow> all;
    // Names are unique across all collections, whatever folder they are in.
    for (const auto& l : *lists) all.push_back({l.uuid, l.id, l.name});
    if (auto clashes = name_clashes_except(all, row->id, **name); !clashes.empty())
      return unexpected(name_taken_error("collection", **name, clashes));
    change.steps.push_back(op::Rename{row->uuid, **name, "collection"});
    reported = **name;
  }
  if (move || *position) {
    // The move flag tells two cases without a destination apart: --top moves to the top level,
    // while --position alone stays under the same parent. The name passed on is the new one if
    // there is a rename.
    MoveRequest request{"collection", row->id, row->uuid, reported, move, std::nullopt, *position};
    if (auto parent_ref = first_option_value(options, "parent")) {
      auto parent = resolve_collection_parent(db, *parent_ref);
      ORVANE_TRY(parent);
      request.destination = std::make_pair(parent->id, parent->uuid);
    }
    std::vector<SortedJson> renamed;
    auto moved = plan_node_move(db, request, change.steps, renamed);
    ORVANE_TRY(moved);
  }
  // Has to wait until all steps are planned. An empty list is a success that reports matched 1 and
  // changed 0.
  const bool changed = !change.steps.empty();
  const bool limit_exceeded = members->left_out > 0;
  change.summary = "removed=" + std::to_string(members->removed.size()) +
                   " removed_by_keep=" + std::to_string(members->removed_by_keep.size()) +
                   " added=" + std::to_string(members->added.size()) + " changed=" + (changed ? "1" : "0");
  if (new_rules) change.summary += std::string(" rules_changed=") + (new_rules->changed ? "true" : "false");
  // A sound removed and added again by one command counts twice. Moving or sorting alone gives 0.
  const std::uint64_t sounds = removed.size() + members->added.size();
  if (items) change.sound_count = sounds;
  if (limit_exceeded) change.partial = collection_full_error(members->left_out);
  change.reply = tree_result_json(1, changed ? 1 : 0, {}, dry_run);
  // Both --move-item and a sort by key set order, but never in one command, so the sorted flag
  // tells them apart. A sort that changes nothing reports 0 items_sorted, and a shuffle of two or
  // more reports the whole list.
  SortedJson extra{{"id", row->id},
                   {"name", reported},
                   {"items", members->items},
                   {"removed", members->removed.size()},
                   {"removed_by_keep", members->removed_by_keep.size()},
                   {"added", members->added.size()},
                   {"limit_exceeded", limit_exceeded},
                   {"item_moved", members->order.has_value() && !members->sorted},
                   {"items_sorted", members->sorted ? members->items : 0}};
  if (!warnings.empty()) extra["warnings"] = warnings;
  if (!members->left_alone.empty()) {
    extra["failed_libraries"] = left_out_library_entries(members->left_alone);
    // Kept apart from partial: a full collection and unread libraries can occur together, and a
    // dry run then reports the full collection.
    change.unreached = libraries_left_out_error(members->left_alone, dry_run);
  }
  if (new_rules) {
    extra["smart"] = true;
    extra["rules_changed"] = new_rules->changed;
    extra["locked"] = row->locked;
    extra["files"] = nullptr;
    extra["fixed"] = new_rules->fixed;
  }
  // Done before the count is filled in, because extra carries files as null and would overwrite a
  // number already in the reply.
  merge_result_fields(change.reply, extra);
  if (new_rules) {
    // A dry run or unchanged rules have no later write to wait for, so the sounds are counted now.
    // Otherwise the query travels with the change to be counted afterwards, together with the time
    // the request was planned with.
    if (dry_run || !new_rules->changed)
      set_smart_files(change.reply, smart_rules_sound_count(db, *smart->index, new_rules->query, smart->now_seconds));
    else
      change.count_smart_after = TreeChange::SmartCount{new_rules->query, smart->now_seconds};
  }
  return change;
}

}  // namespace orvane::cli::tree

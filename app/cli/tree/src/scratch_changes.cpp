// The Scratch tab's list changed by update collection scratch:.
#include "cli_tree/scratch_changes.h"

#include <algorithm>
#include <set>
#include <variant>

#include "cli_queries/refs.h"
#include "domain_mutation/tree_change.h"
#include "domain_organize/scratch_order.h"

namespace orvane::cli::tree {
namespace {

using Value = std::variant<std::monostate, std::string, std::int64_t>;

// Changes only A to Z. All other bytes stay as they are, so non-ASCII UTF-8 characters pass
// through whole.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The value the Scratch tab sorts an item by; none for keys scratch items
// have no value for.
Value sort_value(const queries::ScratchSound& item, const std::string& key) {
  if (key == "file_name") return item.file_name;
  if (key == "format") {
    // Takes the text after the last dot: "kick.old.WAV" gives "wav". A name without a dot, or with
    // an extension outside the list, has no format value.
    const auto dot = item.file_name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : lower(item.file_name.substr(dot + 1));
    static const std::set<std::string> kAudio{"wav", "aif", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
    if (kAudio.count(ext)) return ext;
    return {};
  }
  // Widens an optional number to 64 bits and keeps a missing one as no value, so it is not
  // mistaken for a measured 0.
  auto number = [](const auto& v) -> Value {
    if (v) return static_cast<std::int64_t>(*v);
    return {};
  };
  if (key == "duration") return number(item.duration_ms);
  if (key == "file_size") return item.size_bytes;
  if (key == "modified_at") return item.modified_at;
  if (key == "sample_rate") return number(item.sample_rate);
  if (key == "bit_rate") return number(item.bit_rate);
  if (key == "channels") return number(item.channels);
  if (key == "bit_depth") return number(item.bit_depth);
  // Sounds with a loop first, as the tab and the library lists sort them.
  if (key == "has_loop") return std::int64_t{item.has_loop ? 0 : 1};
  return {};
}

constexpr const char* kOneChangeAtATime =
    "scratch: takes one change at a time: --move-item \u2026 --to-position n, --sort-items <key> or --remove <conditions> --yes";

CmdError scratch_not_found(const std::string& reference, std::size_t count) {
  return CmdError::make("notFound", "no " + reference + " in the Scratch tab (it has " + std::to_string(count) + " sounds)");
}

}  // namespace

// Looks at the first reference only, with surrounding white space removed. A reference to a single
// sound, such as scratch:#3, does not match.
bool names_scratch(const std::vector<std::string>& refs) { return !refs.empty() && trim_unicode(refs.front()) == "scratch:"; }

// Returns the ids in the new order and writes nothing. A random sort shuffles the keys, any other
// goes through a text or number per item.
Result<std::vector<std::uint32_t>, CmdError> sort_scratch_items(Db& db, const std::vector<queries::ScratchSound>& items,
                                                                const SortItems& by) {
  std::vector<std::uint32_t> ids;
  if (by.key == "random") {
    std::vector<ItemKey> keys;
    // Scratch items use library id 0 in a key; only the item id is taken back out after the
    // shuffle.
    for (const auto& item : items) keys.emplace_back(0, item.id);
    auto shuffled = domain::mutation::shuffle_item_keys(db, std::move(keys));
    if (!shuffled) return unexpected(tree_read_error(shuffled.error()));
    for (const auto& k : *shuffled) ids.push_back(k.second);
    return ids;
  }
  // The order every face sorts the tab in (texts in natural order).
  std::vector<domain::organize::ScratchItem> keyed;
  keyed.reserve(items.size());
  for (const auto& item : items) {
    domain::organize::ScratchItem one;
    one.id = item.id;
    const Value value = sort_value(item, by.key);
    // At most one of the two fields is set. An item without a value keeps the defaults of both.
    if (const auto* text = std::get_if<std::string>(&value)) one.sort_text = *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) one.sort_number = static_cast<double>(*number);
    keyed.push_back(std::move(one));
  }
  for (const auto id : domain::organize::scratch_sort_order(keyed, by.descending)) ids.push_back(static_cast<std::uint32_t>(id));
  return ids;
}

// Returns the error for the first conflicting option in the list, or none when --add stands
// without them.
std::optional<CmdError> check_scratch_add_alone(const OptionMap& options) {
  for (const char* other : {"name", "parent", "top", "position", "move-item", "to-position", "sort-items", "remove", "keep"})
    if (option_present(options, other))
      return bad_args_error("scratch: --add <path> does not combine with --" + std::string(other))
          .with_hint("run the import and the other change as two commands");
  return std::nullopt;
}

// Goes from refusing options, to reading the list, to planning exactly one of sort, move or
// removal, to the reply. The options are refused first, so a wrong command line fails without
// reading the list.
Result<TreeChange, CmdError> update_scratch_cmd(Db& db, const OptionMap& options, const ScratchListSource& list,
                                                const ConditionsResolver& resolve, bool dry_run) {
  if (!list) return unexpected(CmdError::make("notReady", "the Scratch tab is not available"));
  // Only the exact text "scratch:" copies a file in; spelled otherwise, --add
  // is no change of the list this command makes.
  if (option_present(options, "add")) {
    // With another change beside it, --add gets the message about combining; alone, it gets the
    // list of changes possible here.
    if (auto refused = check_scratch_add_alone(options)) return unexpected(std::move(*refused));
    return unexpected(bad_args_error(kOneChangeAtATime));
  }
  for (const char* flag : {"delete-source", "delete-source-dir"})
    if (option_present(options, flag))
      return unexpected(bad_args_error("--" + std::string(flag) + " applies only to scratch: --add <path>, not to reordering or removing in scratch:"));
  // The smart-collection options mean nothing to the Scratch tab: refused
  // rather than ignored.
  for (const char* other : {"name", "parent", "top", "position", "keep", "smart", "q-fields", "sort"})
    if (option_present(options, other))
      return unexpected(bad_args_error("scratch: does not take --" + std::string(other))
                            .with_hint("scratch: takes --add <path>, --move-item \u2026 --to-position n, --sort-items <key> or --remove <conditions> --yes"));
  auto items = list();
  if (!items) return unexpected(tree_read_error(items.error().message));
  auto to = read_position_option(options, "to-position");
  ORVANE_TRY(to);
  const bool moving = option_present(options, "move-item") || option_present(options, "to-position");
  // Counts the kinds of change asked for, with the move options as one kind. No option gives 0 and
  // --move-item with --remove gives 2; both are refused.
  if (int(moving) + int(option_present(options, "sort-items")) + int(option_present(options, "remove")) != 1)
    return unexpected(bad_args_error(kOneChangeAtATime));
  // The count above accepts one half of the pair. This check makes sure that the position is there
  // when the move branch reads it.
  if (option_present(options, "move-item") != option_present(options, "to-position"))
    return unexpected(bad_args_error("--move-item and --to-position go together (one pair)"));
  std::vector<std::uint32_t> current;
  for (const auto& item : *items) current.push_back(item.id);

  TreeChange change;
  // Starts as a copy of the current order. The branches change it, and comparing the two at the
  // end tells whether anything moved.
  std::vector<std::uint32_t> order = current;
  std::vector<std::uint32_t> removed;
  std::vector<std::string> warnings;
  std::uint64_t matched = 0;
  SortedJson extra{{"name", "scratch:"}, {"removed_by_keep", 0}, {"added", 0}, {"limit_exceeded", false},
                   {"item_moved", false}, {"items_sorted", 0}, {"removed", 0}};
  if (auto sort = first_option_value(options, "sort-items")) {
    auto by = parse_sort_items(*sort);
    ORVANE_TRY(by);
    auto sorted = sort_scratch_items(db, *items, *by);
    ORVANE_TRY(sorted);
    order = std::move(*sorted);
    matched = current.size();
    // A sort that changes nothing reports 0 here, while the summary and matched still cover the
    // full list: five sounds already in order give "sorted=5" with items_sorted 0.
    extra["items_sorted"] = order != current ? current.size() : 0;
    change.summary = "sorted=" + std::to_string(current.size());
  } else if (auto moving_ref = first_option_value(options, "move-item")) {
    auto ref = queries::parse_sound_ref(*moving_ref);
    ORVANE_TRY(ref);
    if (!std::holds_alternative<queries::ScratchRef>(*ref))
      return unexpected(bad_args_error("in scratch:, --move-item takes scratch:#<n>, got: " + *moving_ref));
    // Evaluated as a query, so a position from an older list is refused as stale.
    auto query = queries::build_sound_query({*moving_ref}, {});
    ORVANE_TRY(query);
    if (!resolve) return unexpected(CmdError::make("internal", "the conditions cannot be evaluated here"));
    auto found = resolve.evaluate("move-item", *query);
    ORVANE_TRY(found);
    if (found->keys.empty()) return unexpected(scratch_not_found(*moving_ref, current.size()));
    // The list and the query are read separately, so the sound found by the query is looked up in
    // the list again before it is moved.
    const auto at = std::find(order.begin(), order.end(), static_cast<std::uint32_t>(found->keys.front().file_id));
    if (at == order.end()) return unexpected(scratch_not_found(*moving_ref, current.size()));
    const std::uint64_t place = **to;
    // The highest place is the list size, with none added, because the moved sound is already one
    // of the list.
    if (place > order.size()) return unexpected(position_out_of_range_error("to-position", place, order.size()));
    // Copied out first, since erasing invalidates the iterator.
    const std::uint32_t id = *at;
    order.erase(at);
    // The place is the one the sound has afterwards. Moving 20 to place 3 in 10, 20, 30, 40 leaves
    // 10, 30, 40 after the erase, and the insert at index 2 gives 10, 30, 20, 40.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(place - 1), id);
    matched = 1;
    extra["item_moved"] = order != current;
    change.summary = "moved=1";
  } else {
    // A plan evaluated its conditions when it started and sends "{}".
    queries::SoundQuery conditions;
    // With a prepared resolver the value of --remove is not parsed, and the conditions are passed
    // on empty.
    if (!resolve.prepared) {
      auto query = read_conditions_option(options, "remove");
      ORVANE_TRY(query);
      if (*query) conditions = std::move(**query);
    }
    if (!resolve) return unexpected(CmdError::make("internal", "the conditions cannot be evaluated here"));
    auto found = resolve.evaluate("remove", conditions);
    ORVANE_TRY(found);
    const std::set<std::uint32_t> present(current.begin(), current.end());
    std::set<std::uint32_t> taken;
    // Keeps a key only if it has library id 0, fits 32 bits before the cast, is in the list and
    // was not taken before. With 7 and 8 in the list, the keys (0,7), (0,7), (3,7) and (0,9)
    // remove just 7.
    for (const auto& k : found->keys)
      if (k.library_id == 0 && k.file_id >= 0 && k.file_id <= 4294967295LL && present.count(static_cast<std::uint32_t>(k.file_id)) &&
          taken.insert(static_cast<std::uint32_t>(k.file_id)).second)
        removed.push_back(static_cast<std::uint32_t>(k.file_id));
    warnings = found->warnings;
    matched = removed.size();
    extra["removed"] = removed.size();
    change.summary = "removed=" + std::to_string(removed.size());
  }
  // A removal that matches nothing leaves the order equal to the current one, so neither branch
  // below runs and the change keeps its default kind.
  const bool reordered = removed.empty() && order != current;
  if (reordered) {
    change.kind = TreeChange::Kind::ScratchReorder;
    change.scratch_items = order;
  } else if (!removed.empty()) {
    change.kind = TreeChange::Kind::ScratchRemoval;
    change.scratch_items = removed;
  }
  // Every sound the command reached counts as matched; a sort or a removal
  // changes each of them, a move only the one.
  const std::uint64_t changed = !removed.empty() ? removed.size() : !reordered ? 0 : matched;
  change.reply = tree_result_json(matched, changed, {}, dry_run);
  // The number of sounds left afterwards. It cannot go below zero, because removed holds distinct
  // ids taken from the list.
  extra["items"] = current.size() - removed.size();
  // The field is present only when the evaluation gave warnings.
  if (!warnings.empty()) extra["warnings"] = warnings;
  merge_result_fields(change.reply, extra);
  return change;
}

}  // namespace orvane::cli::tree

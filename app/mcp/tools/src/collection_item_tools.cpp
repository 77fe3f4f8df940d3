// Adding, removing and reordering a collection's members: each call that
// changes something is one journalled change and so one undo step; a call
// that changes nothing leaves the previous undo step in place. Reordering the
// Scratch tab rewrites its own order, which the journal does not cover.
#include <set>
#include <unordered_set>

#include "base/logging.h"
#include "collection_item_tools.h"
#include "collection_support.h"
#include "collection_system.h"
#include "collection_tools_bodies.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/program_announcer.h"
#include "domain_change_events/scratch_list_changes.h"
#include "domain_mutation/collection_items.h"
#include "domain_mutation/collection_items_change.h"
#include "domain_mutation/tree_change.h"
#include "domain_search/library_reach.h"
#include "domain_scratch/scratch_store.h"
#include "domain_scratch/store_ops.h"
#include "mcp_support/handle_check.h"
#include "search_states.h"
#include "tree_support_args.h"
#include "domain_change_events/scratch_changed.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;
using namespace mcp_support;

namespace {

// Handed to resolve_item_target by the add and remove tools, which accept an operation index
// number besides an id. Reordering does not and has its own text below.
constexpr std::string_view kExactlyOneTarget = "pass exactly one of collection_id or collection_index";
constexpr std::string_view kReorderTargets =
    "pass exactly ONE of collection_id (a collection you created in this session) or system_collection: "
    "\"scratch\" (the Scratch tab). To order the items of one of the user's own collections use "
    "orvane_collection_organize's sort_items op with its operation index number";
constexpr std::string_view kOnlyScratchReorders =
    "only system_collection \"scratch\" can be reordered. Checked and Play history are ordered by when the user "
    "checked or played each sound, so they have no manual order to change. To work with a particular arrangement "
    "of those, narrow them with orvane_collection_filter and put the resulting handle into a collection with "
    "orvane_collection_add_items";

// Tells listeners that collections may have changed, for calls that succeed without writing
// anything and so have no change request to announce them.
void collections_changed(const shell::AppHandle& app) {
  domain::change_events::broadcast_data_changed(app, {domain::change_events::DataDomain::Collections});
}

}  // namespace

// Returns success for an unlocked collection and otherwise separates two failures. A lock is the
// caller's problem and gets an invalid-params error; anything else is logged and reported as an
// internal error.
Result<void, mcp::McpError> refuse_locked(infra::database::Db& db, std::uint32_t list_id) {
  auto unlocked = infra::database::db::with_core(
      db, [&](infra::database::Connection& c) { return mut::check_collection_unlocked(c, list_id); });
  if (unlocked) return {};
  const auto* rejected = unlocked.error().rejected();
  // rejected() yields a null pointer when the failure was not a rejection, so it has to be tested
  // before the reason is read.
  if (rejected && rejected->reason == infra::database::RejectReason::Locked)
    return unexpected(mcp::invalid_params(std::string(kCollectionLocked)));
  logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: コレクション状態の取得に失敗",
                  logging::Fields{{"error", unlocked.error().display()}});
  // The caller gets a general message; the detailed database error goes only to the log record
  // above.
  return unexpected(mcp::McpError{mcp::kInternalError, "failed to inspect collection state", std::nullopt});
}

// Turns a result handle and a selection into files in their final order. The handle is revalidated
// against the index as it is now, so the keys come from that check and not directly from the
// stored entry. left_out may be null when the caller has no use for the libraries that were
// skipped.
Result<std::vector<SelectedFile>, mcp::McpError> handle_selection(SearchStates& states, const std::string& handle,
                                                                  const Selection& selection,
                                                                  std::vector<domain::search::UnreadLibrary>* left_out) {
  // True for snapshot handles, such as those made by filtering a system collection, whose stored
  // order carries meaning. A handle that cannot be parsed or found leaves it false, and the
  // revalidation below still runs on it.
  bool own_order = false;
  if (auto id = parse_handle(handle)) {
    if (auto entry = states.handles->lookup(*id)) own_order = entry->kind == HandleKind::Snapshot;
  }
  // Held until the function returns, because the handle context is built on this access and is
  // used for both the check and the population.
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error("failed to resolve items to add", access.error()));
  HandleContext ctx = states.handle_context(*access);
  auto checked = revalidate_result_handle(ctx, handle);
  ORVANE_TRY(checked);
  std::vector<FileKey> keys = std::move(checked->keys);
  // Filled before the take_top step, so it reports what the revalidation skipped even if the keys
  // are replaced afterwards.
  if (left_out) *left_out = std::move(checked->left_out);
  // Taking the top items needs the population to choose from. If one is resolved it replaces the
  // revalidated keys; if none is, those keys stay in use.
  if (selection.take_top) {
    auto population = resolve_selection_population(ctx, handle);
    ORVANE_TRY(population);
    if (*population) keys = std::move(**population);
  }
  std::vector<SelectedFile> files;
  files.reserve(keys.size());
  for (const auto& k : keys) {
    files.emplace_back(k.library_id, k.file_id);
  }
  // order_selection works on files in place. Its return value is checked only for an error, and
  // the reworked vector is what the caller receives.
  auto ordered = order_selection(*states.db, files, selection, own_order);
  ORVANE_TRY(ordered);
  return files;
}

// Adds one rule to handle_selection: scratch sounds cannot become members of a collection.
Result<std::vector<SelectedFile>, mcp::McpError> items_to_add(SearchStates& states, const std::string& handle,
                                                              const Selection& selection,
                                                              std::vector<domain::search::UnreadLibrary>* left_out) {
  auto selected = handle_selection(states, handle, selection, left_out);
  ORVANE_TRY(selected);
  for (const auto& [library, file] : *selected) {
    // Library id 0 is the mark narrow_scratch gives to scratch sounds. One such key refuses the
    // whole selection, so a mixed handle is never added in part.
    if (library == 0) return unexpected(mcp::invalid_params(std::string(kScratchInHandle)));
  }
  return selected;
}

namespace {

// Checks what can be judged without knowing the list's length. The range test follows in
// zero_based, once the items have been read.
Result<void, mcp::McpError> check_reorder_positions(const CollectionReorderArgs& args) {
  if (args.from_positions.empty()) return unexpected(mcp::invalid_params("from_positions must not be empty"));
  if (has_duplicates(args.from_positions)) return unexpected(mcp::invalid_params(std::string(kPositionsDuplicated)));
  // The anchor has to stay in place while the others move around it. An anchor that is itself
  // being moved would leave no fixed point to insert before.
  if (args.before_position) {
    for (auto p : args.from_positions) {
      if (p == *args.before_position) {
        return unexpected(mcp::invalid_params(
            "before_position must not be one of from_positions (cannot insert before an item being moved)"));
      }
    }
  }
  return {};
}

// The 0-based moved positions and anchor, all within 1..count.
Result<std::pair<std::vector<std::size_t>, std::optional<std::size_t>>, mcp::McpError> zero_based(
    const CollectionReorderArgs& args, std::size_t count) {
  // With 5 items, from_positions [4, 2] and before_position 3 become {3, 1} and 2. The caller's
  // order is kept here; each reorder path decides whether it matters.
  std::vector<std::size_t> moved;
  for (auto p : args.from_positions) {
    // Zero must be refused before the subtraction, as positions are counted from 1. Passing this
    // test is what makes the later indexing by these values valid.
    if (p == 0 || p > count) return unexpected(mcp::invalid_params(std::string(kPositionOutOfRange)));
    moved.push_back(p - 1);
  }
  // Stays empty when no anchor is given, which reordered_positions takes to mean "move to the
  // end".
  std::optional<std::size_t> before;
  if (args.before_position) {
    if (*args.before_position == 0 || *args.before_position > count)
      return unexpected(mcp::invalid_params(std::string(kPositionOutOfRange)));
    before = *args.before_position - 1;
  }
  return std::pair{std::move(moved), before};
}

// Reads the scratch list, computes the new order and writes the complete list of ids. The
// positions are checked against the same list that is then rearranged.
mcp::BodyOutcome reorder_scratch(const shell::AppHandle& app, const CollectionReorderArgs& args) {
  auto items = read_system_collection_items(app, "変更系: スクラッチ一覧の取得に失敗");
  ORVANE_TRY(items);
  auto positions = zero_based(args, items->size());
  ORVANE_TRY(positions);
  // The Scratch tab places the moved items in the order the call lists them.
  auto order = reordered_positions(items->size(), positions->first, positions->second);
  // Becomes true at the first slot whose item differs from before. Moving item 2 in front of item
  // 3 gives the identity order, so nothing is written and the undo history is kept.
  bool changed = false;
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // order[i] is the old index of the item that now belongs in slot i, so ids comes out in the
    // new display order and holds every item once.
    ids.push_back((*items)[order[i]].id);
    changed = changed || order[i] != i;
  }
  if (changed) {
    auto written = domain::change_events::reorder_scratch(app, ids);
    if (!written) {
      logging::record(logging::Level::Warn, "orvane::scratch", "変更系: スクラッチの並べ替えに失敗",
                      logging::Fields{{"error", written.error()}});
      return unexpected(mcp::McpError{mcp::kInternalError, "failed to reorder the Scratch tab", std::nullopt});
    }
    // The journal does not cover the Scratch order, so an older step must not
    // be undone over it.
    shared_undo_history(app)->clear();
  } else {
    // The order is already as requested. Listeners are still notified and the call succeeds.
    domain::change_events::notify_scratch_changed(app);
  }
  json::Json reply = json::Json::object();
  // Counts the positions that were passed in, not the slots that changed, so it is above zero even
  // when the order stayed the same.
  reply["reordered"] = args.from_positions.size();
  return mcp::BodyReply{std::move(reply),
                        "collection=system:scratch reordered=" + std::to_string(args.from_positions.size())};
}

}  // namespace

// Returns a permutation in which entry i is the old index of the item for slot i. For count 5,
// moved {3, 1} and before 2, the rest is {0, 2, 4} and the result is {0, 3, 1, 2, 4}. Indexes must
// be below count and moved must hold no duplicates; the callers ensure both.
std::vector<std::size_t> reordered_positions(std::size_t count, const std::vector<std::size_t>& moved,
                                             std::optional<std::size_t> before) {
  std::vector<bool> is_moved(count, false);
  for (auto m : moved) is_moved[m] = true;
  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_moved[i]) rest.push_back(i);
  }
  // The default inserts after all the items that stay, which is the result when no anchor is
  // given.
  std::size_t insert_at = rest.size();
  if (before && !is_moved[*before]) {
    // The insertion point is a position within rest, not within the original list. In the example
    // above, anchor 2 sits at index 1 of rest, because item 1 has been taken out ahead of it.
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == *before) insert_at = i;
    }
  }
  std::vector<std::size_t> order(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(insert_at));
  // The moved items go in exactly as listed, so a caller that wants them in display order has to
  // sort them first.
  order.insert(order.end(), moved.begin(), moved.end());
  order.insert(order.end(), rest.begin() + static_cast<std::ptrdiff_t>(insert_at), rest.end());
  return order;
}

// Resolves the handle to files first, then picks the collection and writes the addition under the
// rebuild lock. Items that are already members are skipped, and the reply counts only the ones
// added.
mcp::BodyOutcome collection_add_items_body(const shell::AppHandle& app, const CollectionAddItemsArgs& args) {
  // Used only in the text that goes with the reply. A collection chosen by index number appears as
  // "index".
  const std::string label = args.collection_id ? std::to_string(*args.collection_id) : std::string("index");
  SearchStates search = search_states(app);
  if (!search.ready()) {
    return unexpected(mcp::internal_error("failed to resolve items to add", "catalogue or index not available"));
  }
  std::vector<domain::search::UnreadLibrary> left_out;
  auto selected = items_to_add(search, args.result_handle, args.selection, &left_out);
  ORVANE_TRY(selected);

  auto states = collection_states(app);
  ORVANE_TRY(states);
  // The index's rebuild lock is held from choosing the collection until the
  // change is written.
  domain::change_events::ProgramAnnouncer announcer(app);
  // Set only after the change has been carried out. It decides whether the plain broadcast after
  // the lambda is still needed.
  bool announced = false;
  // The lambda sets the lifetime of the rebuild lock: every return inside it, failed or not,
  // releases the lock before the reply is built.
  auto added = [&]() -> Result<mut::AddOutcome, mcp::McpError> {
    auto rebuild = states->index->lock_rebuild();
    if (!rebuild) return unexpected(to_mcp_error(mut::mut_internal_error("failed to add items", rebuild.error())));
    auto target = resolve_item_target(app, *states, args.collection_id, args.collection_index, kExactlyOneTarget);
    ORVANE_TRY(target);
    // Tested before the members are read, so a locked collection is refused even if the call would
    // have added nothing.
    if (auto unlocked = refuse_locked(*states->db, target->id); !unlocked) return unexpected(unlocked.error());
    auto members = read_collection_members(*states->db, target->id);
    ORVANE_TRY(members);
    const auto fresh = mut::new_unique_item_keys(*selected, {members->begin(), members->end()});
    mut::AddOutcome outcome;
    // Preset to the current size, so both early returns below report the true total.
    outcome.total = static_cast<std::uint32_t>(members->size());
    if (fresh.empty()) return outcome;  // nothing new: nothing written, the previous undo step stays
    // A full collection is answered without attempting a change. Below the cap the change runs and
    // reports through limit_exceeded itself, so the reply can hold both an added count and that
    // flag.
    if (members->size() >= mut::kCollectionMemberCap) {
      outcome.limit_exceeded = true;  // nothing fits
      return outcome;
    }
    mut::MemberChangeRequest request{mut::MemberChangeKind::Add, target->id, fresh, {}, {}, {}, &announcer,
                                     "failed to add items to the collection"};
    auto ran = mut::change_collection_items(*states->db, request, mut::Journalling::own_change(*states->history));
    if (!ran) return unexpected(to_mcp_error(ran.error().error));
    announced = true;
    return mut::AddOutcome{ran->added, ran->total, ran->limit_exceeded};
  }();
  // An error leaves the function here, ahead of the broadcast, so a failed call is not announced
  // as a change.
  ORVANE_TRY(added);
  const mut::AddOutcome& outcome = *added;
  if (!announced) collections_changed(app);  // nothing was added: the call is still told

  json::Json reply = json::Json::object();
  reply["added"] = outcome.added;
  reply["total"] = outcome.total;
  reply["limit_exceeded"] = outcome.limit_exceeded;
  // The handle's sounds of a library that cannot be read were not added.
  if (!left_out.empty()) {
    json::Json warnings = json::Json::array();
    for (const auto& library : left_out) warnings.push_back(domain::search::left_out_warning_for_assistant(library));
    reply["warnings"] = std::move(warnings);
  }
  return mcp::BodyReply{std::move(reply), "collection=" + label + " added=" + std::to_string(outcome.added) +
                                              " total=" + std::to_string(outcome.total)};
}

// Works by positions as the caller saw them, counted within the collection. They are turned into
// item keys before the removal, so taking out one item does not shift the meaning of the other
// positions.
mcp::BodyOutcome collection_remove_items_body(const shell::AppHandle& app, const CollectionRemoveItemsArgs& args) {
  const std::string label = args.collection_id ? std::to_string(*args.collection_id) : std::string("index");
  if (args.positions.empty()) return unexpected(mcp::invalid_params("positions must not be empty"));
  // A repeated position would name the same item twice, so the request is refused before any state
  // is fetched.
  if (has_duplicates(args.positions)) return unexpected(mcp::invalid_params(std::string(kPositionsDuplicated)));
  auto states = collection_states(app);
  ORVANE_TRY(states);
  struct Removal {
    std::size_t before = 0;
    std::uint32_t removed = 0;
  };
  auto removal = [&]() -> Result<Removal, mcp::McpError> {
    // Taken before the target is resolved and held until the removal is written, so that choosing
    // the collection, reading its members and changing them all happen under one lock.
    auto rebuild = states->index->lock_rebuild();
    if (!rebuild) return unexpected(to_mcp_error(mut::mut_internal_error("failed to remove items", rebuild.error())));
    auto target = resolve_item_target(app, *states, args.collection_id, args.collection_index, kExactlyOneTarget);
    ORVANE_TRY(target);
    auto members = read_collection_members(*states->db, target->id);
    ORVANE_TRY(members);
    // Has to use the list read just above. A position only has meaning relative to that order.
    auto keys = keys_at_positions(*members, args.positions);
    ORVANE_TRY(keys);
    if (auto unlocked = refuse_locked(*states->db, target->id); !unlocked) return unexpected(unlocked.error());
    domain::change_events::ProgramAnnouncer announcer(app);
    mut::MemberChangeRequest request{mut::MemberChangeKind::Remove, target->id, *keys, {}, {}, {}, &announcer,
                                     "failed to remove items from the collection"};
    auto removed = mut::change_collection_items(*states->db, request, mut::Journalling::own_change(*states->history));
    if (!removed) return unexpected(to_mcp_error(removed.error().error));
    // Carries the size from before the removal out of the lambda, where the member list itself
    // goes out of scope.
    return Removal{members->size(), removed->removed};
  }();
  ORVANE_TRY(removal);
  const std::uint32_t before = static_cast<std::uint32_t>(std::min<std::size_t>(removal->before, 0xFFFFFFFFu));
  // Ten members with 3 removed leave 7. The comparison stops the unsigned subtraction from
  // wrapping to a huge number if removed were ever the larger.
  const std::uint32_t remaining = before > removal->removed ? before - removal->removed : 0;

  json::Json reply = json::Json::object();
  reply["removed"] = removal->removed;
  reply["remaining"] = remaining;
  return mcp::BodyReply{std::move(reply), "collection=" + label + " removed=" + std::to_string(removal->removed) +
                                              " remaining=" + std::to_string(remaining)};
}

// Scratch and own collections take separate paths because they keep their order in different
// places and treat the order of from_positions differently.
mcp::BodyOutcome collection_reorder_body(const shell::AppHandle& app, const CollectionReorderArgs& args) {
  // Equal flags mean both targets or neither. Beyond this point exactly one is set, which the
  // dereferences below depend on.
  if (args.collection_id.has_value() == args.system_collection.has_value()) {
    return unexpected(mcp::invalid_params(std::string(kReorderTargets)));
  }
  if (args.system_collection) {
    auto which = system_collection_from_name(*args.system_collection);
    if (!which) return unexpected(mcp::invalid_params_echo(std::string(kSystemCollectionNames), *args.system_collection));
    // Checked and Play history are valid names but cannot be reordered, so they get an explanation
    // and not the unknown-name error.
    if (*which != SystemCollection::Scratch) return unexpected(mcp::invalid_params(std::string(kOnlyScratchReorders)));
    if (auto checked = check_reorder_positions(args); !checked) return unexpected(checked.error());
    return reorder_scratch(app, args);
  }

  auto states = collection_states(app);
  ORVANE_TRY(states);
  const std::uint32_t id = *args.collection_id;
  // Ownership and the smart-collection rule are tested before the positions, so a collection that
  // cannot be reordered is reported first.
  if (!states->own->is_own_collection(id))
    return unexpected(refuse_unrecorded_node(*states->db, NodeWord::Collection, id, kNotOwnId));
  if (states->own->is_own_smart_collection(id)) return unexpected(mcp::invalid_params(std::string(kSmartRuleDriven)));
  if (auto checked = check_reorder_positions(args); !checked) return unexpected(checked.error());
  auto target = check_collection_editable(*states->db, *states->own, id);
  ORVANE_TRY(target);
  auto members = read_collection_members(*states->db, id);
  ORVANE_TRY(members);
  // Converted against the member list just read, which is also the list that the new order indexes
  // into.
  auto positions = zero_based(args, members->size());
  ORVANE_TRY(positions);
  // A collection's moved items keep their display order, whatever the order
  // of from_positions.
  std::vector<std::size_t> moved = positions->first;
  // With from_positions [4, 2] and before_position 3 in a list of 5, sorting gives {1, 3} and the
  // order {0, 1, 3, 2, 4}. The Scratch tab would give {0, 3, 1, 2, 4} for the same call.
  std::sort(moved.begin(), moved.end());
  auto order = reordered_positions(members->size(), moved, positions->second);
  bool changed = false;
  std::vector<mut::ItemKey> keys;
  keys.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The request receives every member in its new order and not just the moved ones, so keys must
    // cover the whole collection.
    keys.push_back((*members)[order[i]]);
    changed = changed || order[i] != i;
  }
  // An order equal to the present one is not written, so no undo step is added for a call without
  // effect.
  if (changed) {
    domain::change_events::ProgramAnnouncer announcer(app);
    mut::MemberChangeRequest request{mut::MemberChangeKind::Order, id, std::move(keys), {}, {}, {}, &announcer,
                                     "failed to reorder the collection"};
    auto ran = mut::change_collection_items(*states->db, request, mut::Journalling::own_change(*states->history));
    if (!ran) return unexpected(to_mcp_error(ran.error().error));
  } else {
    collections_changed(app);  // already in that order: the call is still told
  }
  json::Json reply = json::Json::object();
  reply["reordered"] = args.from_positions.size();
  return mcp::BodyReply{std::move(reply), "collection=" + std::to_string(id) +
                                              " reordered=" + std::to_string(args.from_positions.size())};
}

}  // namespace orvane::mcp_tools

// orvane_collection_filter: search conditions evaluated over one collection's
// members. An own collection keeps or loses the matching members as one
// journalled change; a system collection is never changed and is narrowed
// into a result handle instead.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "collection_support.h"
#include "collection_system.h"
#include "collection_tools_bodies.h"
#include "domain_change_events/data_changed.h"
#include "domain_mutation/tree_change.h"
#include "domain_search/unread_libraries.h"
#include "mcp/list_bounds.h"
#include "mcp_support/arg_values.h"
#include "mcp_support/query_evaluation.h"
#include "mcp_support/result_handles.h"
#include "mcp_support/result_summary.h"
#include "condition_axes.h"
#include "search_states.h"
#include "tree_support_args.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;
using namespace mcp_support;

namespace {

// KeepMatching turns the indexed members that fail the conditions into the removal list, and
// RemoveMatching does so with the ones that pass. Members the index lacks are outside both.
enum class FilterAction { KeepMatching, RemoveMatching };

// Returned when both targets are given and when neither is, so the text has to explain the choice
// as well as name the two arguments.
constexpr std::string_view kExactlyOne =
    "pass exactly ONE of collection_id (a collection you created in this session) or system_collection "
    "(\"scratch\" = the Scratch tab, \"check\" = Checked, \"history\" = Play history); a collection of the "
    "user's is filtered with orvane_collection_organize's keep_matching / remove_matching ops by its operation "
    "index number";
// Only the own-collection path returns this. The system path accepts a missing action because its
// result is a handle and not a change.
constexpr std::string_view kActionRequired =
    "action is required when filtering a collection: \"keep_matching\" (keep only the matching items) or "
    "\"remove_matching\" (remove the matching items). It is optional only for system_collection, which is never "
    "modified — there the call just returns a handle for the matching sounds";
// Returned for remove_matching on a system collection. keep_matching gets past that check and
// gives the same result as leaving action out.
constexpr std::string_view kSystemUnchangeable =
    "system collections cannot be modified from here: the Scratch tab, Checked and Play history are records of "
    "what the user themselves did, so this tool never removes anything from them. Omit action (or pass "
    "\"keep_matching\") to get an opaque result_handle for the matching sounds instead, then use "
    "orvane_collection_add_items to save them into a collection";
constexpr std::string_view kNoConditionCollection =
    "at least one condition is required (queries / ucs_categories / format axes / duration / rating / "
    "library_scope); refusing to filter a collection with no conditions";
constexpr std::string_view kNoConditionSystem =
    "at least one condition is required (queries / ucs_categories / format axes / duration / rating / "
    "library_scope); refusing to filter a system collection with no conditions";
// Followed by the entry, and kUcsCategoryHow.
constexpr std::string_view kUcsCategoryUnknown = "ucs_categories entry not in the UCS vocabulary (nothing was changed): ";
constexpr std::string_view kUcsCategoryHow = "; write a category name or a subcategory's cat_id as orvane_vocab_ucs lists them";
constexpr std::string_view kScratchNoText =
    "the Scratch tab has no text, tags, ratings or UCS categories — those sounds are temporary copies kept outside "
    "the user's library, so only the file's own metadata is known about them. Narrow them with formats, "
    "sample_rates, bit_depths, channels or min/max_duration_sec instead";
constexpr std::string_view kScratchNoScope = "library_scope does not apply to the Scratch tab: those sounds live outside every library";
// The Scratch tab has its own wording because it accepts fewer axes than the two messages above
// list. Text, categories, rating and scope are refused earlier in narrow_scratch.
constexpr std::string_view kNoConditionScratch =
    "at least one condition is required (formats / sample_rates / bit_depths / channels / min_duration_sec / "
    "max_duration_sec); refusing to filter the Scratch tab with no conditions";

// Folds only the letters A to Z, independent of locale. Other bytes, including those of multi-byte
// characters, pass through unchanged.
std::string ascii_lower(std::string text) {
  for (auto& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return text;
}

// Surrounding blanks and letter case are ignored, so " Keep_Matching " is accepted. The error
// echoes the text as it was given, not the normalised word.
Result<FilterAction, mcp::McpError> parse_filter_action(const std::string& text) {
  const std::string word = ascii_lower(trim_text(text));
  if (word == "keep_matching") return FilterAction::KeepMatching;
  if (word == "remove_matching") return FilterAction::RemoveMatching;
  return unexpected(mcp::invalid_params_echo("invalid action (use \"keep_matching\" or \"remove_matching\")", text));
}

// An empty list counts as blank too, since all_of is true over no elements. Both [] and ["", "  "]
// therefore mean that no text condition was given.
bool blank_queries(const std::vector<std::string>& queries) {
  return std::all_of(queries.begin(), queries.end(), [](const std::string& q) { return trim_text(q).empty(); });
}

// The search tool's axes, read the way the search tool reads them.
Result<McpSearchQuery, mcp::McpError> conditions_from(const CollectionFilterArgs& a, const SearchStates& states) {
  // The query starts with no restriction and each argument narrows it. No base population is set
  // here; evaluate_in_population adds it once the members are known.
  McpSearchQuery q;
  q.queries = a.queries;
  // The axes are written straight into q, so a failure here abandons the half-filled query and
  // returns the error.
  if (auto axes = read_condition_axes(a, q); !axes) return unexpected(axes.error());
  q.has_loop = a.has_loop;
  q.min_rating = a.min_rating;
  auto scope = parse_library_scope(a.library_scope);
  ORVANE_TRY(scope);
  q.library_scope = *scope;
  // The searched fields come from shared application state when it is present, so the same text
  // can match different members as that state changes. File names are then switched on regardless,
  // which keeps at least one field searchable.
  if (states.fields) q.fields = states.fields->get();
  q.fields.file_name = true;
  return q;
}

// Guards against a query that restricts nothing. Under keep_matching or remove_matching such a
// query would act on the whole collection. A library scope of All narrows nothing and so does not
// count, while any other scope is enough by itself.
bool has_any_condition(const McpSearchQuery& q) {
  return has_text_term(q) || !q.ucs_values.empty() || !q.formats.empty() || !q.sample_rates.empty() ||
         !q.bit_depths.empty() || !q.channels.empty() || q.has_loop || q.min_length_ms || q.max_length_ms ||
         q.min_rating || q.library_scope != LibraryScope::All;
}

// The members among `population` (in its order) that the conditions keep,
// and those the index holds at all.
struct Matching {
  // With members A, B and C, an index holding A and C, and conditions that pass C, indexed is {A,
  // C} and matching is {C}. B appears in neither list, which is how callers tell "failed the
  // conditions" from "could not be judged".
  std::vector<FileKey> indexed;   // population order
  std::vector<FileKey> matching;  // population order
  // Runs parallel to matching: entry i is the index row of matching[i]. The row numbers belong to
  // the index access they were read through, so use them while that access is still held.
  std::vector<std::uint32_t> matching_rows;
};

// Evaluates the query over the given members, then walks those members again in their own order
// and marks the ones that matched. The second walk restores the population order, so nothing
// depends on the order in which the evaluation returns its rows. The query is taken by value
// because the base is written into it.
Result<Matching, std::string> evaluate_in_population(SearchStates& states, search_index::IndexAccess& access,
                                                     McpSearchQuery query, const std::vector<FileKey>& population,
                                                     const domain::search::HomeScope& home) {
  // The flag is set even when the population is empty, so a collection without members stays
  // distinct from a query with no base at all.
  query.base_given = true;
  query.base_keys = population;
  auto evaluated = evaluate_search_query(*states.db, access, query, home, EvalMode::Population);
  ORVANE_TRY(evaluated);
  // A set makes the membership test in the loop below cheap; scanning the row list for each member
  // would grow with members times matches.
  std::unordered_set<std::uint32_t> matched(evaluated->rows.begin(), evaluated->rows.end());
  // Rows can be fewer than the population, because members unknown to the index have none. From
  // here on, work with rows and the keys read back from them, never with positions in population.
  auto rows = rows_for_keys(access, population);
  ORVANE_TRY(rows);
  auto keys = keys_for_rows(access, *rows);
  ORVANE_TRY(keys);
  // The loop pairs rows and keys by position. With different lengths a key would be paired with
  // another member's row and the wrong item could be removed, so the evaluation fails instead.
  if (keys->size() != rows->size()) return unexpected(std::string("index rows and keys disagree"));
  Matching out;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    out.indexed.push_back((*keys)[i]);
    if (matched.count((*rows)[i])) {
      out.matching.push_back((*keys)[i]);
      out.matching_rows.push_back((*rows)[i]);
    }
  }
  return out;
}

// Saturates at 4294967295 instead of wrapping, so an oversized count is never reported as a small
// one.
std::uint32_t capped(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); }

// Checks the request, judges the members against the index, turns the result into a removal list
// and writes that list in one journalled call. Every refusal up to the removal returns before the
// collection has been touched. The caller guarantees that collection_id is set.
mcp::BodyOutcome filter_own_collection(const shell::AppHandle& app, const CollectionFilterArgs& args,
                                       const std::string& detail_head) {
  if (!args.action) return unexpected(mcp::invalid_params(std::string(kActionRequired)));
  // Parsed before any state is fetched, so a misspelt action is reported whatever the collection
  // id is.
  auto action = parse_filter_action(*args.action);
  ORVANE_TRY(action);
  auto states = collection_states(app);
  ORVANE_TRY(states);
  const std::uint32_t id = *args.collection_id;
  // The id must be one recorded as created in this session. For any other id
  // refuse_unrecorded_node builds the error, with the database at hand.
  if (!states->own->is_own_collection(id))
    return unexpected(refuse_unrecorded_node(*states->db, NodeWord::Collection, id, kNotOwnId));
  // A smart collection's contents follow from its rules, so removing single members by hand is
  // refused.
  if (states->own->is_own_smart_collection(id)) return unexpected(mcp::invalid_params(std::string(kSmartRuleDriven)));
  SearchStates search = search_states(app);
  if (!search.ready()) return unexpected(mcp::internal_error("collection filter failed", "catalogue or index missing"));
  auto query = conditions_from(args, search);
  ORVANE_TRY(query);
  // Must come after the query is built, since the test looks at the parsed axes and not at the raw
  // arguments.
  if (!has_any_condition(*query)) return unexpected(mcp::invalid_params(std::string(kNoConditionCollection)));
  // A category outside the vocabulary names nothing: keeping by it would keep
  // nothing of what was meant, removing by it nothing. Refused, named.
  if (args.ucs_categories)
    if (auto unknown = ucs_categories_outside_vocabulary(*args.ucs_categories); !unknown.empty())
      return unexpected(mcp::invalid_params_echo(
          std::string(kUcsCategoryUnknown) + "\"" + unknown.front() + "\"" + std::string(kUcsCategoryHow), unknown.front()));
  // A copy of the home scope is taken before the index is opened, and the evaluation works with
  // that one value throughout.
  const auto home = search.home_copy();

  auto target = check_collection_editable(*states->db, *states->own, id);
  ORVANE_TRY(target);
  // This list serves three purposes: the population to judge, the count of members held by
  // unreadable libraries, and the remaining count when nothing is removed.
  auto members = read_collection_members(*states->db, id);
  ORVANE_TRY(members);
  std::vector<FileKey> population;
  population.reserve(members->size());
  for (const auto& [library, file] : *members) population.push_back({library, file});

  Matching matching;
  {
    // The block limits how long the index read access lives. It is released before the removal is
    // written, and only the copied keys and rows leave the block.
    auto access = search.index->read();
    if (!access) return unexpected(mcp::internal_error("collection filter failed", access.error()));
    auto evaluated = evaluate_in_population(search, *access, std::move(*query), population, home);
    if (!evaluated) return unexpected(mcp::internal_error("collection filter failed", evaluated.error()));
    matching = std::move(*evaluated);
  }
  // Members the index does not hold are in neither set: they always stay.
  std::vector<mut::ItemKey> removal;
  // Matching members are the removal list as they stand. With 8 indexed members of which 3 match,
  // this branch lists 3 and the other branch lists the remaining 5.
  if (*action == FilterAction::RemoveMatching) {
    for (const auto& k : matching.matching) removal.emplace_back(k.library_id, k.file_id);
  } else {
    // Items are compared by library id and file id together; a file id alone does not identify a
    // member.
    std::set<std::pair<std::uint32_t, std::int64_t>> keep;
    for (const auto& k : matching.matching) keep.insert({k.library_id, k.file_id});
    // Runs over the indexed members and not over the full member list. Using the full list would
    // remove members that the index could not judge.
    for (const auto& k : matching.indexed) {
      if (!keep.count({k.library_id, k.file_id}))
        removal.emplace_back(k.library_id, k.file_id);
    }
  }
  // Members of a library whose catalogue cannot be read are never judged.
  std::vector<std::string> warnings;
  // Conditions that hold no member (a query that finds nothing, a format or
  // a category no member has, another library's scope) are the empty set
  // they are: said, since a keep then removes every member.
  if (matching.matching.empty() && !matching.indexed.empty())
    warnings.push_back(*action == FilterAction::KeepMatching
                           ? "the conditions match no item of the collection, so keep_matching removed every item it could judge"
                           : "the conditions match no item of the collection, so nothing was removed");
  // Runs after the removal list is complete, so it protects these members under both actions.
  // Under keep_matching they may have been listed simply for not matching.
  for (const auto& library : domain::search::unreadable_libraries(*states->db)) {
    const auto held = std::count_if(members->begin(), members->end(), [&](const auto& m) { return m.first == library.id; });
    // An unreadable library that holds no member of this collection has no effect on the result,
    // so no warning is added for it.
    if (held == 0) continue;
    warnings.push_back(domain::search::unread_library_warning_for_assistant(static_cast<std::size_t>(held)));
    std::erase_if(removal, [&](const mut::ItemKey& k) { return k.first == library.id; });
  }
  // Starts as the answer for "nothing removed": 0 removed and the full member count remaining. An
  // empty removal list then skips the write and adds no undo step.
  mut::RemovalOutcome removed{0, capped(members->size())};
  if (!removal.empty()) {
    // The whole list goes into a single call. Splitting it would turn one filter into several
    // journalled changes, each undone separately.
    auto done = mut::remove_items_journaled(*states->db, *states->history, id, removal);
    if (!done) {
      // A lock found at write time is reported as a refusal of the request, with the shared
      // wording for locked collections. Other errors keep their own translation.
      if (done.error().kind == mut::MutErrorKind::Locked)
        return unexpected(mcp::invalid_params(std::string(kCollectionLocked)));
      return unexpected(to_mcp_error(done.error()));
    }
    removed = *done;
  }
  // Sent on every successful call, including one that removed nothing.
  domain::change_events::broadcast_data_changed(app, {domain::change_events::DataDomain::Collections});

  // matched counts the members that pass the conditions under either action, so it equals removed
  // only for some remove_matching calls. Keeping 3 of 8 indexed members gives matched 3, removed 5
  // and remaining 3.
  const std::uint32_t matched = capped(matching.matching.size());
  json::Json reply = json::Json::object();
  reply["matched"] = matched;
  reply["removed"] = removed.removed;
  reply["remaining"] = removed.remaining;
  if (!warnings.empty()) reply["warnings"] = warnings;
  return mcp::BodyReply{std::move(reply), detail_head + " matched=" + std::to_string(matched) +
                                              " removed=" + std::to_string(removed.removed) +
                                              " remaining=" + std::to_string(removed.remaining)};
}

// The scratch item's own metadata against the axes given; a missing value
// fails its axis.
bool scratch_item_matches(const domain::scratch::ScratchItem& item, const std::vector<std::string>& formats,
                          const std::vector<std::string>& bit_depths, const CollectionFilterArgs& args,
                          std::optional<std::uint32_t> min_ms, std::optional<std::uint32_t> max_ms) {
  // The format is judged by the file name's extension, as a scratch item has no catalogue entry to
  // ask. "Kick.WAV" yields "wav".
  if (!formats.empty()) {
    auto dot = item.file_name.rfind('.');
    // A name without a dot, or whose only dot is its first character, has no extension. A name
    // such as ".wav" therefore fails every format condition.
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = ascii_lower(item.file_name.substr(dot + 1));
    static const std::set<std::string> known{"wav", "aif", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
    // An extension outside this set fails even if the request names it, so asking for a format not
    // listed here finds nothing.
    if (!known.count(ext)) return false;
    if (std::find(formats.begin(), formats.end(), ext) == formats.end()) return false;
  }
  if (!bit_depths.empty()) {
    if (!item.bit_depth) return false;
    // Builds the label to compare with the parsed request: an integer depth of 24 gives "24" and a
    // float depth of 32 gives "32f". Integer and float files of equal depth thus stay distinct.
    const std::string label = std::to_string(*item.bit_depth) + (item.is_float ? "f" : "");
    if (std::find(bit_depths.begin(), bit_depths.end(), label) == bit_depths.end()) return false;
  }
  // An empty list means the same as an absent one, no restriction on this axis. Within one list
  // any value may match, while all the given axes must pass.
  if (args.sample_rates && !args.sample_rates->empty()) {
    if (!item.sample_rate) return false;
    if (std::find(args.sample_rates->begin(), args.sample_rates->end(), *item.sample_rate) == args.sample_rates->end())
      return false;
  }
  if (args.channels && !args.channels->empty()) {
    // The upper bound protects the narrowing cast below. Without it 257 channels would become 1
    // and match a request for mono files.
    if (!item.channels || *item.channels > 255) return false;
    if (std::find(args.channels->begin(), args.channels->end(), static_cast<std::uint8_t>(*item.channels)) ==
        args.channels->end())
      return false;
  }
  // Both bounds are inclusive: with 1000 and 2000 ms, items of exactly 1000 ms and 2000 ms pass.
  // Comparing in 64 bits keeps large unsigned limits from turning negative.
  if (min_ms || max_ms) {
    if (!item.duration_ms) return false;
    if (min_ms && *item.duration_ms < static_cast<std::int64_t>(*min_ms)) return false;
    if (max_ms && *item.duration_ms > static_cast<std::int64_t>(*max_ms)) return false;
  }
  return true;
}

// Scratch sounds are outside the index, so their own metadata is compared item by item. Returns
// the matching keys in list order, with the index generation that the stored handle needs.
// Conditions that need library data are refused up front; ignoring them would widen the result
// without a word.
Result<std::pair<std::vector<FileKey>, std::uint64_t>, mcp::McpError> narrow_scratch(const shell::AppHandle& app,
                                                                                     const CollectionFilterArgs& args,
                                                                                     SearchStates& search) {
  const bool text = !blank_queries(args.queries);
  if (text || (args.ucs_categories && !args.ucs_categories->empty()) || args.min_rating)
    return unexpected(mcp::invalid_params(std::string(kScratchNoText)));
  std::vector<std::string> formats;
  if (args.formats) {
    // Requested formats are normalised in the same way as the file's extension, because the later
    // comparison is an exact string match.
    for (const auto& f : *args.formats) formats.push_back(ascii_lower(trim_text(f)));
  }
  std::vector<std::string> bit_depths;
  if (args.bit_depths) {
    auto parsed = parse_bit_depths(*args.bit_depths);
    ORVANE_TRY(parsed);
    bit_depths = std::move(*parsed);
  }
  std::optional<std::uint32_t> min_ms, max_ms;
  if (args.min_duration_sec) min_ms = seconds_to_ms(*args.min_duration_sec);
  if (args.max_duration_sec) max_ms = seconds_to_ms(*args.max_duration_sec);
  if (args.library_scope) {
    const std::string scope = ascii_lower(trim_text(*args.library_scope));
    // A blank scope and "all" are let through since they narrow nothing. Any other value is
    // refused, as scratch items belong to no library.
    if (!scope.empty() && scope != "all") return unexpected(mcp::invalid_params(std::string(kScratchNoScope)));
  }
  // A duration bound counts as soon as it is present, even with the value 0. The test looks at
  // whether the optional is set, not at its size.
  const bool any = !formats.empty() || !bit_depths.empty() || (args.sample_rates && !args.sample_rates->empty()) ||
                   (args.channels && !args.channels->empty()) || min_ms || max_ms;
  if (!any) return unexpected(mcp::invalid_params(std::string(kNoConditionScratch)));
  auto items = read_system_collection_items(app);
  ORVANE_TRY(items);
  std::vector<FileKey> matches;
  for (const auto& item : *items) {
    // Library id 0 marks a key as a scratch sound. items_to_add relies on that mark to refuse such
    // keys when a handle is put into a collection.
    if (scratch_item_matches(item, formats, bit_depths, args, min_ms, max_ms)) matches.push_back({0, item.id});
  }
  // The index is opened only for its generation number; no scratch item is looked up in it.
  auto access = search.index->read();
  if (!access) return unexpected(mcp::internal_error("system collection filter failed", access.error()));
  return std::pair{std::move(matches), access->generation()};
}

// Common result of both narrowing paths. The scratch path fills keys and generation and leaves
// summary at its default.
struct Narrowed {
  std::vector<FileKey> keys;
  std::uint64_t generation = 0;
  ResultSummary summary;
};

// Uses the same query building and evaluation as an own collection, with the system list as
// population. The list's order carries through to the returned keys.
Result<Narrowed, mcp::McpError> narrow_checked_or_history(const shell::AppHandle& app, const CollectionFilterArgs& args,
                                                          SearchStates& search, SystemCollection which) {
  auto query = conditions_from(args, search);
  ORVANE_TRY(query);
  if (!has_any_condition(*query)) return unexpected(mcp::invalid_params(std::string(kNoConditionSystem)));
  const auto home = search.home_copy();
  auto items = resolve_system_collection(app, *search.db, which);
  ORVANE_TRY(items);
  std::vector<FileKey> population;
  for (const auto& [library, file] : *items) population.push_back({library, file});
  // This access stays open to the end of the function. The matched rows, the summary built from
  // them and the generation must all describe the same state of the index.
  auto access = search.index->read();
  if (!access) return unexpected(mcp::internal_error("system collection filter failed", access.error()));
  auto matching = evaluate_in_population(search, *access, std::move(*query), population, home);
  if (!matching) return unexpected(mcp::internal_error("system collection filter failed", matching.error()));
  auto summary = build_result_summary(*search.db, *access, matching->matching_rows, matching->matching);
  if (!summary) return unexpected(mcp::internal_error("system collection filter failed", summary.error()));
  return Narrowed{std::move(matching->matching), access->generation(), std::move(*summary)};
}

// Never writes to the collection. It validates the request, narrows the list along one of two
// paths and stores the matching keys behind a handle, which the reply carries. The caller
// guarantees that system_collection is set.
mcp::BodyOutcome filter_system_collection(const shell::AppHandle& app, mcp::McpHandler& handler,
                                          const CollectionFilterArgs& args, const std::string& detail_head) {
  auto which = system_collection_from_name(*args.system_collection);
  if (!which) return unexpected(mcp::invalid_params_echo(std::string(kSystemCollectionNames), *args.system_collection));
  if (args.action) {
    auto action = parse_filter_action(*args.action);
    // The action is still parsed although it changes nothing here, so a misspelt word is an error
    // and is not taken for an omitted one.
    ORVANE_TRY(action);
    if (*action == FilterAction::RemoveMatching) return unexpected(mcp::invalid_params(std::string(kSystemUnchangeable)));
  }
  SearchStates search = search_states(app);
  if (!search.ready()) {
    return unexpected(mcp::internal_error("system collection filter failed", "catalogue or index missing"));
  }
  Narrowed narrowed;
  if (*which == SystemCollection::Scratch) {
    auto scratch = narrow_scratch(app, args, search);
    ORVANE_TRY(scratch);
    narrowed.keys = std::move(scratch->first);
    narrowed.generation = scratch->second;
  } else {
    auto found = narrow_checked_or_history(app, args, search, *which);
    ORVANE_TRY(found);
    narrowed = std::move(*found);
  }
  SearchReply reply;
  // Must be taken before the keys are moved into the handle store below; afterwards the vector can
  // no longer be relied on for its size.
  reply.total_count = capped(narrowed.keys.size());
  reply.summary = std::move(narrowed.summary);
  // A snapshot keeps the list's own order (Scratch's # order, or most recent first).
  reply.handle = search.handles->store(McpSearchQuery{}, std::move(narrowed.keys), {}, narrowed.generation,
                                       HandleKind::Snapshot);
  reply.rules_reminder = rules_reminder_text(handler.deps().data_folder, handler.rules_loaded());
  const std::uint32_t total = reply.total_count;
  json::Json shown = search_reply_json(reply);
  if (*which == SystemCollection::Scratch) {
    // Scratch sounds have no length band, rating or UCS value in the index:
    // their summary is empty rather than a row of zeros.
    for (const char* key : {"duration_histogram", "rating_distribution", "top_ucs_categories"})
      shown["summary"][key] = json::Json::array();
  }
  return mcp::BodyReply{std::move(shown), detail_head + " selected=" + std::to_string(total)};
}

}  // namespace

// Entry point of the tool. It bounds the list arguments, builds the text prefix shared by both
// paths, and sends the call to the own or the system filter.
mcp::BodyOutcome collection_filter_body(const shell::AppHandle& app, mcp::McpHandler& handler,
                                        const CollectionFilterArgs& args) {
  // List lengths are checked before any parsing or evaluation, so an oversized request costs
  // little. The first list over its bound decides the error.
  for (const auto& [field, given] :
       {std::pair<std::string_view, std::size_t>{"queries", args.queries.size()},
        {"ucs_categories", mcp::items_in(args.ucs_categories)}, {"formats", mcp::items_in(args.formats)},
        {"channels", mcp::items_in(args.channels)}, {"bit_depths", mcp::items_in(args.bit_depths)},
        {"sample_rates", mcp::items_in(args.sample_rates)}}) {
    if (auto over = mcp::over_list_bound(field, given)) return unexpected(std::move(*over));
  }
  // The default stands for a call that names no target. An unknown system name becomes
  // "system:invalid", which keeps the caller's raw text out of this part.
  std::string target = "system:-";
  if (args.collection_id) {
    target = std::to_string(*args.collection_id);
  } else if (args.system_collection) {
    auto which = system_collection_from_name(*args.system_collection);
    target = "system:" + std::string(which ? system_collection_name(*which) : "invalid");
  }
  // For collection 12 this gives "collection=12 action=keep_matching", and the chosen filter
  // appends its counts, such as " matched=3 removed=5 remaining=3".
  const std::string detail_head = "collection=" + target + " action=" + (args.action ? *args.action : "-");
  // The two flags are equal when both targets are given or neither is, so one comparison covers
  // both errors. Past this line exactly one target can be dereferenced.
  if (args.collection_id.has_value() == args.system_collection.has_value()) {
    return unexpected(mcp::invalid_params(std::string(kExactlyOne)));
  }
  if (args.collection_id) return filter_own_collection(app, args, detail_head);
  return filter_system_collection(app, handler, args, detail_head);
}

}  // namespace orvane::mcp_tools

// orvane_search: a query record from the arguments, evaluated into a search
// handle answered with counts and a summary, never names.
#include "search_tool.h"

#include <algorithm>

#include "unavailable_scope.h"

#include "condition_axes.h"
#include "mcp_support/arg_values.h"
#include "mcp_support/handle_check.h"
#include "mcp_support/query_evaluation.h"
#include "mcp_support/result_summary.h"
#include "mcp_support/search_query.h"
#include "mcp_support/tag_checks.h"
#include "mcp_tools/own_registry.h"
#include "domain_search/library_reach.h"
#include "domain_search/text_util.h"
#include "domain_similarity/index_loader.h"
#include "mcp_support/acoustic_exclusion.h"
#include "mcp_support/similarity_support.h"
#include "search_index/live_reads.h"
#include "collection_system.h"
#include "scope_index_refs.h"
#include "scratch_seeds.h"
#include "search_states.h"
#include "similar_seeds.h"
#include "target_files.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using namespace mcp_support;

namespace {

// Used for the detail text only, not for matching: the queries kick and snare become "kick |
// snare", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& queries) {
  std::string out;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    if (i) out += " | ";
    out += queries[i];
  }
  return out;
}

// Exactly one reference form, and `indexes` only with a handle.
Result<void, McpError> check_exclusion_form(const ExclusionArgs& e) {
  // Has to come before the count below, which leaves this field out: scope_index sent together
  // with collection_id would count as one form and pass, and the intended tree numbers would be
  // dropped.
  if (e.scope_index) {
    return unexpected(mcp::invalid_params(
        "exclude_similar_to.scope_index is not accepted — inside exclude_similar_to the tree-number field is "
        "called reference_index, and scope_index now names only the top-level SEARCH scope. Send the same { tree, "
        "index } entries as exclude_similar_to.reference_index instead. This is rejected even when you also "
        "passed collection_id or result_handle, so that an exclusion you meant to apply never goes missing "
        "without a word"));
  }
  // Each field that is present adds 1, so no form gives 0 and collection_id with result_handle
  // gives 2, and both are refused. An empty list counts as present and gets its own message
  // further down.
  int forms = int(e.collection_id.has_value()) + int(e.result_handle.has_value()) +
              int(e.reference_index.has_value()) + int(e.scratch_index.has_value()) +
              int(e.system_collection.has_value());
  if (forms != 1) {
    return unexpected(mcp::invalid_params(
        "exclude_similar_to needs exactly one of collection_id, result_handle, reference_index, scratch_index, or "
        "system_collection (the tree-number form inside exclude_similar_to is called reference_index, not "
        "scope_index — scope_index is the top-level search scope; scratch_index names the user's scratch sounds "
        "(temporary copies kept outside the library) by the # column of that tab, and system_collection names a "
        "whole system collection: \"scratch\", \"check\" or \"history\")"));
  }
  // Positions have a meaning only within the item list of a handle, so the other four forms share
  // this refusal and differ only in the wording.
  auto indexes_refused = [&](std::string_view form, std::string_view why) -> Result<void, McpError> {
    return unexpected(mcp::invalid_params("exclude_similar_to.indexes only applies to result_handle; omit it when "
                                          "excluding by " + std::string(form) + std::string(why)));
  };
  if (e.system_collection) {
    if (e.indexes) return indexes_refused("system_collection", " (it already means every sound in that collection)");
    if (parse_system_collection(e.system_collection) == "invalid") {
      return unexpected(mcp::invalid_params_echo(
          std::string(kSystemCollectionNames), std::string(domain::search::trim_unicode_whitespace(*e.system_collection))));
    }
  }
  if (e.scratch_index) {
    if (e.indexes) return indexes_refused("scratch_index", " (scratch sounds are named by their own # numbers)");
    if (e.scratch_index->empty()) {
      return unexpected(mcp::invalid_params(
          "exclude_similar_to.scratch_index is empty — an empty list is not \"no exclusion\": it means you intended "
          "to name scratch sounds but sent none. Pass the # numbers from the Scratch tab (1-based), or drop "
          "exclude_similar_to entirely if you did not mean to exclude anything"));
    }
  }
  if (e.reference_index) {
    if (e.indexes) return indexes_refused("reference_index", "");
    if (e.reference_index->empty()) {
      return unexpected(mcp::invalid_params(
          "exclude_similar_to.reference_index is empty — an empty list is not \"no exclusion\": it means you "
          "intended to name tree nodes but sent none. Pass the { tree, index } entries the user gave you, or drop "
          "exclude_similar_to entirely if you did not mean to exclude anything"));
    }
  }
  if (e.collection_id && e.indexes) return indexes_refused("collection_id", "");
  return {};
}

// The reference sounds of the one form given, as fixed keys.
Result<std::vector<FileKey>, McpError> exclusion_keys(const shell::AppHandle& app, SearchStates& states,
                                                      HandleContext& ctx,
                                                      const ExclusionArgs& e,
                                                      const std::vector<domain::search::QueryScope>& nodes) {
  constexpr std::string_view kFailed = "exclusion seed resolution failed";
  std::vector<FileKey> keys;
  // Relies on check_exclusion_form having passed: the branches look at the forms in turn, and the
  // last one takes the tree-number form for granted without testing it.
  if (e.result_handle) {
    std::vector<FileKey> items;
    auto id = parse_handle(*e.result_handle);
    auto entry = id ? states.handles->lookup(*id) : std::nullopt;
    // An entry that carries extra items is read from those just as they were stored. Text that
    // does not parse as a handle, an entry that is not found and one without extra items all go
    // through revalidate_result_handle, whose error is passed on.
    if (entry && !entry->extra_items.empty()) {
      items = entry->extra_items;
    } else {
      auto checked = revalidate_result_handle(ctx, *e.result_handle);
      ORVANE_TRY(checked);
      items = std::move(checked->keys);
    }
    if (!e.indexes) {
      keys = std::move(items);
    } else {
      // Keys come out in the order of the positions, and a position given twice adds its key
      // twice. An empty list picks nothing and ends at the refusal for 0 items below.
      for (auto position : *e.indexes) {
        // Positions start at 0: with three items, 2 is the last one accepted and 3 is refused. One
        // bad position fails the whole call, so no exclusion runs with part of its references.
        if (position >= items.size()) {
          return unexpected(mcp::invalid_params(
              "exclude_similar_to.indexes contains a position outside that result handle (positions are 0-based, "
              "same as orvane_similar's index)"));
        }
        keys.push_back(items[position]);
      }
    }
  } else if (e.scratch_index) {
    auto seeds = resolve_scratch_seeds(states.scratch.get(), *e.scratch_index);
    ORVANE_TRY(seeds);
    keys = std::move(*seeds);
  } else if (e.system_collection) {
    auto which = system_collection_from_name(*e.system_collection);  // the form check read the name
    if (!which) return unexpected(mcp::invalid_params(std::string(kSystemCollectionNames)));
    auto items = resolve_system_collection(app, *states.db, *which);
    ORVANE_TRY(items);
    for (const auto& [library, file] : *items) keys.push_back({library, std::int64_t{file}});
  } else if (e.collection_id) {
    auto registry = shared_own_registry(app);
    // An own smart collection goes through seed_source_members, which is given its uuid beside the
    // id. Any other id, whether the registry knows it or not, goes to own_collection_members.
    auto members = registry->is_own_smart_collection(*e.collection_id)
                       ? seed_source_members(app, states,
                                             SeedSource{SeedSource::Kind::OwnCollection, *e.collection_id,
                                                        SystemCollection::Scratch, true,
                                                        registry->own_collection_uuid(*e.collection_id).value_or("")})
                       : own_collection_members(states, *e.collection_id, "exclusion references", kFailed);
    ORVANE_TRY(members);
    keys = std::move(*members);
  } else {
    // The nodes were already looked up by query_from. They are turned into keys here so that the
    // limits and the embedding check apply to this form too, although the keys themselves are not
    // kept for it.
    auto found = check_exclusion_seeds(ctx.index, nodes, ctx.sources.scope);
    if (!found) return unexpected(check_exclusion_limits(kFailed, found.error()));
    keys = std::move(*found);
  }
  // Both limits hold for whichever form was used and are tested after indexes has made its choice,
  // so a few positions from a very large handle are accepted. Exactly kMaxExclusionSeeds keys
  // still pass.
  if (keys.empty()) {
    return unexpected(mcp::invalid_params("exclude_similar_to resolved to 0 items - there is nothing to exclude by"));
  }
  if (keys.size() > kMaxExclusionSeeds) return unexpected(mcp::invalid_params(std::string(kTooManySeedsMessage)));
  return keys;
}

// At least one reference must have an embedding now; later runs skip the
// ones without silently.
Result<void, McpError> check_reference_embeddings(SearchStates& states, const std::vector<FileKey>& keys) {
  // The loading comes first because the lookups below read the same similarity state. The caller
  // must have checked that this state exists, as it is dereferenced here.
  if (auto loaded = domain::similarity::load_similarity_index(*states.db, *states.similarity); !loaded) {
    return unexpected(mcp::internal_error("exclusion seed resolution failed", loaded.error().display()));
  }
  // Stops at the first reference that has an embedding: if the third of fifty has one, three
  // lookups are made. The error is reached only when none has.
  for (const auto& k : keys) {
    if (domain::similarity::seed_embedding(*states.db, *states.similarity, states.scratch_seeds.get(), k.library_id,
                                           k.file_id)) {
      return {};
    }
  }
  return unexpected(mcp::invalid_params(std::string(kSeedsUnavailableMessage)));
}

// The argument checks, in the order the caller hears about them.
Result<McpSearchQuery, McpError> query_from(const shell::AppHandle& app, const SearchArgs& a,
                                            const SearchStates& states) {
  // The order decides which message is heard: an empty ratings list sent together with min_rating
  // is told about the empty list, not about the clash.
  if (a.ratings) {
    if (a.ratings->empty()) {
      return unexpected(mcp::invalid_params(
          "ratings must contain one or more values in 0-5 (0 = unrated); omit it to skip rating filtering"));
    }
    if (a.min_rating) {
      return unexpected(mcp::invalid_params("pass either ratings (exact set) or min_rating (at least), not both"));
    }
    for (auto r : *a.ratings) {
      if (r > 5) return unexpected(mcp::invalid_params("ratings values must be in 0-5 (0 = unrated)"));
    }
  }
  McpSearchQuery q;
  q.queries = a.queries;
  if (auto axes = read_condition_axes(a, q); !axes) return unexpected(axes.error());
  auto tag_mode = parse_tag_mode_and(a.tag_mode);
  ORVANE_TRY(tag_mode);
  q.tag_mode_and = *tag_mode;
  auto scope = parse_library_scope(a.library_scope);
  ORVANE_TRY(scope);
  q.library_scope = *scope;
  // An empty scope_index counts as not given, so the search is not narrowed by nodes. This differs
  // from reference_index, where an empty list is refused.
  if (a.scope_index && !a.scope_index->empty()) {
    auto nodes = tree_scope_nodes(app, *a.scope_index);
    ORVANE_TRY(nodes);
    q.scope_nodes = std::move(*nodes);
  }
  if (states.fields) q.fields = states.fields->get();
  // File names are searched whatever the settings say. This has to follow the line above, which
  // replaces all the fields at once.
  q.fields.file_name = true;
  if (a.ratings) q.ratings = *a.ratings;
  if (a.tag_ids) q.tag_ids = *a.tag_ids;
  q.min_rating = a.min_rating;
  q.has_loop = a.has_loop;
  if (a.exclusion) {
    // Strength is read before the form is checked, so a call that is wrong in both hears about the
    // strength first.
    auto threshold = exclusion_threshold(a.exclusion->strength);
    if (!threshold) {
      return unexpected(mcp::invalid_params_echo("invalid strength (use \"high\", \"medium\", or \"low\")",
                                                 std::string(domain::search::trim_unicode_whitespace(*a.exclusion->strength))));
    }
    if (auto form = check_exclusion_form(*a.exclusion); !form) return unexpected(form.error());
    if (a.exclusion->reference_index) {
      // A bad number fails before anything is searched.
      auto nodes = tree_scope_nodes(app, *a.exclusion->reference_index);
      ORVANE_TRY(nodes);
      q.exclusion.nodes = std::move(*nodes);
    }
    // Needs the conditions above to be in the query already. The base handle is looked up in the
    // arguments because the query receives it only in run_search_core, so an exclusion with
    // nothing but a base_handle passes.
    if (!has_selecting_condition(q) && !has_narrowing_condition(q) && !a.base_handle && q.scope_nodes.empty()) {
      return unexpected(mcp::invalid_params(
          "exclude_similar_to cannot be the only condition - it removes sounds from a result, it does not produce "
          "one. Add at least one narrowing condition (queries, ucs_categories, a format/duration/rating filter, "
          "library_scope, scope_index, or base_handle) and pass exclude_similar_to alongside it"));
    }
    // Set only after the refusals above. The reference keys are still missing at this point:
    // run_search_core fills them in for the forms that are not tree nodes.
    q.exclusion.given = true;
    q.exclusion.threshold = *threshold;
  }
  return q;
}

// What one run hands back. The keys, the summary and the generation belong together, so a second
// run replaces the whole object and not single fields.
struct CoreResult {
  std::vector<FileKey> keys;
  bool capped = false;
  bool revalidated = false;
  std::uint32_t excluded = 0;
  std::uint64_t generation = 0;
  ResultSummary summary;
};

// Fills the exclusion and base keys into the caller's query, which is later stored with the
// handle. They are assigned and not appended, so search_body can run this twice on the same query.
Result<CoreResult, McpError> run_search_core(const shell::AppHandle& app, SearchStates& states,
                                             McpSearchQuery& query,
                                             const std::optional<std::string>& base_handle,
                                             const std::optional<ExclusionArgs>& exclusion) {
  // One access serves every step from the tag check to the generation. The rows found by the
  // evaluation are turned into keys and summed up through that same access, so it should not be
  // fetched anew in between.
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error("search failed", access.error()));
  if (!query.tag_ids.empty()) {
    // The verdict on the tags leaves the callback through this variable, while the returned value
    // tells only whether the tag tree could be read. That is tested first, since without a reading
    // there is no verdict.
    Result<void, McpError> usable;
    auto read = search_index::read_tag_tree(*access, [&](const search_index::TagIndex& tags) {
      usable = check_tag_ids_usable(*states.own, tags, query.tag_ids);
    });
    if (!read) return unexpected(mcp::internal_error("search failed", read.error()));
    ORVANE_TRY(usable);
  }
  CoreResult out;
  HandleContext ctx = states.handle_context(*access);
  if (exclusion) {
    // Similarity is not part of ready(), because a search without an exclusion works without it.
    // It is tested here, before check_reference_embeddings dereferences it.
    if (!states.similarity) return unexpected(mcp::internal_error("exclusion seed resolution failed", "no similarity state"));
    // Made for all forms, so that bad references fail before the search. Whether they are then
    // kept depends on the node list being empty, which is how the tree form is told from the
    // others.
    auto keys = exclusion_keys(app, states, ctx, *exclusion, query.exclusion.nodes);
    ORVANE_TRY(keys);
    if (auto usable = check_reference_embeddings(states, *keys); !usable) return unexpected(usable.error());
    // Tree nodes are read again at every evaluation; the other forms stay fixed.
    if (query.exclusion.nodes.empty()) query.exclusion.keys = std::move(*keys);
  }
  if (base_handle) {
    // The revalidated flag speaks of the base handle only: a result_handle used as the exclusion's
    // reference may be revalidated too, but that is not reported.
    auto base = revalidate_result_handle(ctx, *base_handle);
    ORVANE_TRY(base);
    query.base_given = true;
    query.base_keys = std::move(base->keys);
    out.revalidated = base->revalidated;
  }
  auto evaluated = evaluate_search_query(*states.db, *access, query, ctx.home, EvalMode::Capped, ctx.sources);
  if (!evaluated) return unexpected(check_exclusion_limits("search failed", evaluated.error()));
  // Turns the rows into library and file ids. These are what the handle stores, and search_body
  // compares their library ids with the unreadable libraries.
  auto keys = keys_for_rows(*access, evaluated->rows);
  if (!keys) return unexpected(mcp::internal_error("search failed", keys.error()));
  auto summary = build_result_summary(*states.db, *access, evaluated->rows, *keys);
  if (!summary) return unexpected(mcp::internal_error("search failed", summary.error()));
  // Moved out only now because build_result_summary above still reads the keys.
  out.keys = std::move(*keys);
  out.capped = evaluated->capped;
  out.excluded = evaluated->excluded;
  out.summary = std::move(*summary);
  out.generation = access->generation();
  return out;
}

}  // namespace

mcp::BodyOutcome search_body(const shell::AppHandle& app, mcp::McpHandler& handler, const SearchArgs& args) {
  std::string terms = joined(args.queries);
  SearchStates states = search_states(app);
  // Must stand before everything below, since the database, the index, the handle store and the
  // own-node record are dereferenced from here on without another test.
  if (!states.ready()) return unexpected(mcp::internal_error("search failed", "catalogue or index not available"));
  auto query = query_from(app, args, states);
  ORVANE_TRY(query);
  auto core = run_search_core(app, states, *query, args.base_handle, args.exclusion);
  ORVANE_TRY(core);
  // A library found damaged while this search read it (its summary reads a
  // few files) is left out of the answer that says so: the search runs once
  // more, now without its sounds.
  const auto unreadable = domain::search::unreadable_library_ids(*states.db);
  // Compares library ids only, so a damaged library without a sound in this result does not cause
  // a second run. The second result is not checked again, which keeps it at two runs at most.
  if (std::any_of(core->keys.begin(), core->keys.end(), [&](const FileKey& k) {
        return std::find(unreadable.begin(), unreadable.end(), k.library_id) != unreadable.end();
      })) {
    core = run_search_core(app, states, *query, args.base_handle, args.exclusion);
    ORVANE_TRY(core);
  }
  SearchReply reply;
  // The number of keys the handle will hold, to be read together with capped. It is taken here
  // because the keys are moved away further down.
  reply.total_count = static_cast<std::uint32_t>(core->keys.size());
  reply.capped = core->capped;
  reply.revalidated = core->revalidated;
  reply.summary = std::move(core->summary);
  // Set only when an exclusion was asked for, so a count of 0 means that it removed nothing, and
  // an absent count means that there was none.
  if (args.exclusion) reply.excluded_by_similarity = core->excluded;
  reply.warnings = tree_scope_warnings(app, query->scope_nodes);
  // A search of every library says which ones it could not read.
  if (query->scope_nodes.empty())
    for (auto& reach : unavailable_reach(*states.db, {}, true)) reply.warnings.push_back(std::move(reach.warning));
  // The query and the keys are moved into the store, so the count and the warnings that depend on
  // them have to be taken before this line. The generation is the one read during the run that
  // found the keys.
  reply.handle = states.handles->store(std::move(*query), std::move(core->keys), {}, core->generation, HandleKind::Search);
  reply.rules_reminder = rules_reminder_text(handler.deps().data_folder, handler.rules_loaded());
  // A short account beside the reply, for example q="kick | snare" total=12 capped=false
  // revalidated=false. It holds the search terms and the numbers, but no names of the sounds
  // found.
  std::string detail = "q=\"" + terms + "\" total=" + std::to_string(reply.total_count) +
                       " capped=" + (reply.capped ? "true" : "false") +
                       " revalidated=" + (reply.revalidated ? "true" : "false");
  return mcp::BodyReply{search_reply_json(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools

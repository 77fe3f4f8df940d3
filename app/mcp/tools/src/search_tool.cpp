// orvane_search: a query record from the arguments, evaluated into a search
// handle answered with counts and a summary, never names.
#include "search_tool.h"

#include "mcp_support/arg_values.h"
#include "mcp_support/handle_check.h"
#include "mcp_support/query_evaluation.h"
#include "mcp_support/result_summary.h"
#include "mcp_support/search_query.h"
#include "mcp_support/tag_checks.h"
#include "search_states.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using namespace mcp_support;

#define TRY_FIELD(target, expr)                   \
  do {                                            \
    auto read_ = (expr);                          \
    if (!read_) return unexpected(read_.error()); \
    target = std::move(*read_);                   \
  } while (0)

Result<SearchArgs, std::string> decode_search_args(const mcp::ArgReader& r) {
  SearchArgs a;
  TRY_FIELD(a.queries, r.text_list("queries"));
  TRY_FIELD(a.ucs_categories, r.optional_text_list("ucs_categories"));
  std::optional<mcp::ArgReader> exclusion;
  TRY_FIELD(exclusion, r.optional_record("exclude_similar_to"));
  a.exclude_similar_to = exclusion.has_value();
  TRY_FIELD(a.formats, r.optional_text_list("formats"));
  TRY_FIELD(a.channels, r.optional_u8_list("channels"));
  TRY_FIELD(a.bit_depths, r.optional_text_list("bit_depths"));
  TRY_FIELD(a.sample_rates, r.optional_u32_list("sample_rates"));
  TRY_FIELD(a.has_loop, r.optional_bool("has_loop"));
  TRY_FIELD(a.min_duration_sec, r.optional_number("min_duration_sec"));
  TRY_FIELD(a.max_duration_sec, r.optional_number("max_duration_sec"));
  TRY_FIELD(a.min_rating, r.optional_u8("min_rating"));
  TRY_FIELD(a.ratings, r.optional_u8_list("ratings"));
  TRY_FIELD(a.tag_ids, r.optional_u32_list("tag_ids"));
  TRY_FIELD(a.tag_mode, r.optional_text("tag_mode"));
  TRY_FIELD(a.library_scope, r.optional_text("library_scope"));
  std::optional<std::vector<mcp::ArgReader>> scope;
  TRY_FIELD(scope, r.optional_record_list("scope_index"));
  if (scope) {
    for (const auto& entry : *scope) {
      if (auto tree = entry.text("tree"); !tree) return unexpected(tree.error());
      if (auto index = entry.text("index"); !index) return unexpected(index.error());
    }
    a.scope_entries = scope->size();
  }
  TRY_FIELD(a.base_handle, r.optional_text("base_handle"));
  return a;
}

namespace {

std::string joined(const std::vector<std::string>& queries) {
  std::string out;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    if (i) out += " | ";
    out += queries[i];
  }
  return out;
}

// The argument checks, in the order the caller hears about them.
Result<McpSearchQuery, McpError> query_from(const SearchArgs& a, const SearchStates& states) {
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
  if (a.ucs_categories) q.ucs_values = normalize_ucs_categories(*a.ucs_categories);
  if (a.formats) {
    auto codes = parse_formats(*a.formats);
    if (!codes) return unexpected(codes.error());
    q.formats = std::move(*codes);
  }
  if (a.bit_depths) {
    auto depths = parse_bit_depths(*a.bit_depths);
    if (!depths) return unexpected(depths.error());
    q.bit_depths = std::move(*depths);
  }
  if (a.min_duration_sec) q.min_length_ms = seconds_to_ms(*a.min_duration_sec);
  if (a.max_duration_sec) q.max_length_ms = seconds_to_ms(*a.max_duration_sec);
  auto tag_mode = parse_tag_mode_and(a.tag_mode);
  if (!tag_mode) return unexpected(tag_mode.error());
  q.tag_mode_and = *tag_mode;
  auto scope = parse_library_scope(a.library_scope);
  if (!scope) return unexpected(scope.error());
  q.library_scope = *scope;
  if (a.scope_entries > 0) {
    return unexpected(mcp::invalid_params(
        "scope_index is not available in this build of the app; search without it (for example with "
        "library_scope) and tell the user the tree numbers could not be used"));
  }
  if (states.fields) q.fields = states.fields->get();
  q.fields.file_name = true;
  if (a.channels) q.channels = *a.channels;
  if (a.sample_rates) q.sample_rates = *a.sample_rates;
  if (a.ratings) q.ratings = *a.ratings;
  if (a.tag_ids) q.tag_ids = *a.tag_ids;
  q.min_rating = a.min_rating;
  q.has_loop = a.has_loop;
  if (a.exclude_similar_to) {
    return unexpected(mcp::invalid_params(
        "exclude_similar_to is not available in this build of the app; run the search without it and tell the "
        "user plainly that the acoustic exclusion was not applied"));
  }
  return q;
}

struct CoreResult {
  std::vector<FileKey> keys;
  bool capped = false;
  bool revalidated = false;
  std::uint64_t generation = 0;
  ResultSummary summary;
};

Result<CoreResult, McpError> run_search_core(SearchStates& states, McpSearchQuery& query,
                                             const std::optional<std::string>& base_handle) {
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error("search failed", access.error()));
  if (!query.tag_ids.empty()) {
    auto tags = search_index::lock_internal(access->parts().tag_index);
    if (!tags) return unexpected(mcp::internal_error("search failed", tags.error()));
    auto usable = check_tag_ids_usable(*states.own, **tags, query.tag_ids);
    if (!usable) return unexpected(usable.error());
  }
  CoreResult out;
  HandleContext ctx{*states.db, *access, *states.handles, states.home_copy()};
  if (base_handle) {
    auto base = revalidate_result_handle(ctx, *base_handle);
    if (!base) return unexpected(base.error());
    query.base_given = true;
    query.base_keys = std::move(base->keys);
    out.revalidated = base->revalidated;
  }
  auto evaluated = evaluate_search_query(*states.db, *access, query, ctx.home, EvalMode::Capped);
  if (!evaluated) return unexpected(mcp::internal_error("search failed", evaluated.error()));
  auto keys = keys_for_rows(*access, evaluated->rows);
  if (!keys) return unexpected(mcp::internal_error("search failed", keys.error()));
  auto summary = build_result_summary(*states.db, *access, evaluated->rows, *keys);
  if (!summary) return unexpected(mcp::internal_error("search failed", summary.error()));
  out.keys = std::move(*keys);
  out.capped = evaluated->capped;
  out.summary = std::move(*summary);
  out.generation = access->generation();
  return out;
}

}  // namespace

mcp::BodyOutcome search_body(const shell::AppHandle& app, mcp::McpHandler& handler, const SearchArgs& args) {
  std::string terms = joined(args.queries);
  SearchStates states = search_states(app);
  if (!states.ready()) return unexpected(mcp::internal_error("search failed", "catalogue or index not available"));
  auto query = query_from(args, states);
  if (!query) return unexpected(query.error());
  auto core = run_search_core(states, *query, args.base_handle);
  if (!core) return unexpected(core.error());
  SearchReply reply;
  reply.total_count = static_cast<std::uint32_t>(core->keys.size());
  reply.capped = core->capped;
  reply.revalidated = core->revalidated;
  reply.summary = std::move(core->summary);
  reply.handle = states.handles->store(std::move(*query), std::move(core->keys), {}, core->generation, HandleKind::Search);
  reply.rules_reminder = rules_reminder_text(handler.deps().data_folder, handler.rules_loaded());
  std::string detail = "q=\"" + terms + "\" total=" + std::to_string(reply.total_count) +
                       " capped=" + (reply.capped ? "true" : "false") +
                       " revalidated=" + (reply.revalidated ? "true" : "false");
  return mcp::BodyReply{search_reply_json(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools

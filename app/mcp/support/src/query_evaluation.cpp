// The stages of a search query's evaluation.
#include "mcp_support/query_evaluation.h"

#include <algorithm>
#include <unordered_set>

#include "base/unicode.h"
#include "domain_search/catalogue_lookups.h"
#include "domain_search/index_query.h"
#include "domain_search/library_reach.h"
#include "domain_search/live_index.h"
#include "domain_search/text_util.h"
#include "mcp_support/library_scope.h"
#include "mcp_support/result_summary.h"
#include "search_index/live_reads.h"
#include "search_index/search.h"
#include "search_index/text.h"

namespace orvane::mcp_support {

namespace si = search_index;

namespace {

// Evaluates a search query as a chain of stages over a set of index row numbers.
// `evaluate_search_query` starts from the rows the index matches, or from every row when nothing
// selects, and then applies tree scope, base keys, rating and length, UCS values, exclusion and
// unreadable libraries in that order. The first stage to fail ends the evaluation with its error.
// Only the last step turns the set into a list, cut to the cap in capped mode. The key and row
// conversions link the index's row numbers to the library and file ids used outside it.
bool has_axis_filter(const McpSearchQuery& q) {
  return !q.formats.empty() || !q.channels.empty() || !q.bit_depths.empty() || !q.sample_rates.empty() ||
         q.has_loop.has_value();
}

// The index query of one term (none: no text).
si::IndexQuery index_query_for(const McpSearchQuery& q, const std::optional<std::string>& term,
                               const LibraryRestriction& restriction) {
  si::IndexQuery out;
  out.query_text = term;
  if (restriction) out.library_ids = *restriction;
  if (!q.tag_ids.empty()) out.tag_ids = q.tag_ids;
  out.tag_mode_any = !q.tag_mode_and;
  // The format filters stay unset unless at least one axis is asked for, so a plain text query
  // carries no empty filter.
  if (has_axis_filter(q)) {
    si::FormatFilters f;
    f.formats = q.formats;
    f.channels = q.channels;
    f.bit_depths = q.bit_depths;
    f.sample_rates = q.sample_rates;
    f.has_loop = q.has_loop;
    out.format_filters = std::move(f);
  }
  out.search_fields = domain::search::to_index_fields(q.fields);
  return out;
}

// Every term's matches, united.
Result<si::RowSet, std::string> run_index_query(si::IndexAccess& index, const McpSearchQuery& q,
                                                const LibraryRestriction& restriction) {
  std::vector<std::optional<std::string>> terms;
  for (const auto& t : q.queries) {
    // Blank terms are dropped, so a blank one beside "rain" leaves one query, for "rain". Were a
    // blank term kept as a query without text, it would widen the union to whatever the other
    // filters allow.
    if (!domain::search::is_blank_text(t)) terms.emplace_back(t);
  }
  // With no term left, one query without text still runs, because the tag, format and library
  // filters have to select by themselves.
  if (terms.empty()) terms.emplace_back(std::nullopt);
  auto fields = domain::search::to_index_fields(q.fields);
  // Every term's text is matched first, holding no part of the index (a
  // long one keeps no other search waiting), then the rest with them locked.
  std::vector<si::IndexQuery> queries;
  // Runs parallel to `queries`: both get one entry per term, and the pipeline below pairs them by
  // position.
  std::vector<si::TextStageResult> texts;
  for (const auto& term : terms) {
    queries.push_back(index_query_for(q, term, restriction));
    auto text = si::text_stage(index.parts(), queries.back());
    if (!text) return unexpected(std::move(text).error());
    texts.push_back(std::move(*text));
  }
  // One lock covers the pipelines of all terms, so they read the same view of the index. The mask
  // comes from the same `q.fields` that each query was built with.
  auto locked = si::LockedView::lock(index.parts(), si::search_field_mask(fields));
  if (!locked) return unexpected(std::move(locked).error());
  // A row that several terms match is held once, so the later count is of rows and not of matches.
  si::RowSet all;
  for (std::size_t i = 0; i < queries.size(); ++i)
    all |= si::run_pipeline(locked->view(), queries[i], si::PipelineMode::Normal, {&texts[i]}).hits;
  return all;
}

Result<si::RowSet, std::string> every_row(si::IndexAccess& index) {
  return si::every_indexed_row(index);
}

Result<si::RowSet, std::string> filter_by_rating_and_duration(si::IndexAccess& index, const si::RowSet& rows,
                                                              const McpSearchQuery& q) {
  si::LengthAndRating wanted;
  // A missing bound becomes the end of the 32-bit range. A query with only a minimum of 2000 ms
  // asks for 2000 to 4294967295, with `by_rating` false.
  wanted.shortest_ms = q.min_length_ms.value_or(0);
  wanted.longest_ms = q.max_length_ms.value_or(0xFFFFFFFFu);
  // A minimum rating of 0 asks for nothing, so it does not turn the rating test on by itself.
  wanted.by_rating = (q.min_rating && *q.min_rating > 0) || !q.ratings.empty();
  wanted.min_rating = q.min_rating.value_or(0);
  wanted.ratings.assign(q.ratings.begin(), q.ratings.end());
  return si::rows_by_length_and_rating(index, rows, wanted);
}

// A value as the index keeps it (lower-cased, NFC), trimmed.
std::string folded(std::string_view text) {
  // The wanted values must take the index's form, since the walk below trims the indexed text but
  // does not normalise it again.
  return std::string(domain::search::trim_unicode_whitespace(si::normalize_text(text)));
}

// `stopped` means that a further match was found and left out, so `rows` then holds exactly the
// cap.
struct UcsStage {
  si::RowSet rows;
  bool stopped = false;
};

// Matches each row's UCS value (the index's own copy of the catalogue's) whole
// or by its category part, in ascending order; with `stop_after_cap` the walk
// ends at the first match past 5000.
Result<UcsStage, std::string> filter_by_ucs_categories(si::IndexAccess& index, const si::RowSet& rows,
                                                       const std::vector<std::string>& values, bool stop_after_cap) {
  std::unordered_set<std::string> wanted;
  for (const auto& v : values) wanted.insert(folded(v));
  UcsStage out;
  std::uint32_t matched = 0;
  std::string scratch;
  auto walked = si::visit_text_field(index, rows, kUcsTextField, [&](std::uint32_t row, std::string_view text) {
    std::string_view value = domain::search::trim_unicode_whitespace(text);
    // A row without a UCS value never matches, even if one of the wanted values is blank.
    if (value.empty()) return true;
    scratch.assign(value);
    // The whole value is tried first, then its category part: "ambience - rain" is a hit for a
    // wanted "ambience - rain" and also for a wanted "ambience".
    bool hit = wanted.count(scratch) > 0;
    if (!hit) {
      scratch.assign(ucs_category_part(value));
      hit = wanted.count(scratch) > 0;
    }
    if (!hit) return true;
    // Tested before the row is added, so the walk ends on match 5001 with 5000 rows kept. Exactly
    // 5000 matches leave `stopped` false, and the result is not reported as cut.
    if (stop_after_cap && matched == kSearchRowCap) {
      out.stopped = true;
      return false;
    }
    out.rows.add(row);
    ++matched;
    return true;
  });
  if (!walked) return unexpected(std::move(walked).error());
  return out;
}

}  // namespace

// Rows where the index gives no sound are skipped, so the result can be shorter than `rows`. The
// order of the others is kept.
Result<std::vector<FileKey>, std::string> keys_for_rows(si::IndexAccess& index, const std::vector<std::uint32_t>& rows) {
  auto sounds = si::sounds_at_rows(index, rows);
  if (!sounds) return unexpected(std::move(sounds).error());
  std::vector<FileKey> keys;
  keys.reserve(sounds->size());
  for (const auto& sound : *sounds)
    if (sound) keys.push_back({static_cast<std::uint32_t>(sound->library_id), sound->file_id});
  return keys;
}

// Gives rows in the order of the keys and not in row order. The index answers with a map from row
// to key position, which is turned round and sorted. Keys without a row are left out.
Result<std::vector<std::uint32_t>, std::string> rows_for_keys(si::IndexAccess& index, const std::vector<FileKey>& keys) {
  std::vector<si::FileKey> wanted;
  wanted.reserve(keys.size());
  for (const auto& k : keys) wanted.push_back({static_cast<std::int32_t>(k.library_id), k.file_id});
  auto searched = si::find_rows_of_sounds(index, wanted);
  if (!searched) return unexpected(std::move(searched).error());
  const si::RowsForKeys& found = *searched;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;  // (key position, row)
  placed.reserve(found.position_of_row.size());
  for (const auto& [row, position] : found.position_of_row) placed.emplace_back(position, row);
  // Pairs sort by key position and then by row, so the lowest row of a key comes first and is the
  // one kept. From (1, 9), (0, 7), (1, 4) the result is 7, 4.
  std::sort(placed.begin(), placed.end());
  std::vector<std::uint32_t> rows;
  rows.reserve(placed.size());
  std::uint32_t last_position = 0xFFFFFFFFu;
  for (const auto& [position, row] : placed) {
    if (position == last_position) continue;  // a key held by two rows: its first
    rows.push_back(row);
    last_position = position;
  }
  return rows;
}

// Resolves tree nodes to the files that serve as seeds for the exclusion. The size is checked on
// the row set, before any key is read, so a node that is too large costs no key lookup. More than
// `kMaxExclusionSeeds` rows is an error and not a cut.
Result<std::vector<FileKey>, std::string> check_exclusion_seeds(si::IndexAccess& index,
                                                               const std::vector<domain::search::QueryScope>& nodes,
                                                               const ScopeResolver& resolve) {
  if (!resolve) return unexpected(std::string("tree scope not available"));
  auto rows = resolve(nodes);
  ORVANE_TRY(rows);
  if (rows->cardinality() > kMaxExclusionSeeds) return unexpected(std::string(kTooManySeeds));
  std::vector<std::uint32_t> ordered;
  si::for_each_row(*rows, [&](std::uint32_t r) { ordered.push_back(r); });
  return keys_for_rows(index, ordered);
}

Result<Evaluation, std::string> evaluate_search_query(infra::database::Db& db, si::IndexAccess& index,
                                                      const McpSearchQuery& q,
                                                      const domain::search::HomeScope& home, EvalMode mode,
                                                      const EvaluationSources& sources) {
  auto restriction = library_set_member_scope(db, home, q.library_scope);
  ORVANE_TRY(restriction);
  bool selecting = has_selecting_condition(q);
  bool narrowing = has_narrowing_condition(q);
  Evaluation out;
  // A query without any condition gives an empty result, not the whole index. An exclusion alone
  // does not count as a condition, as there is nothing to take it from.
  if (!selecting && !narrowing && !q.base_given && q.scope_nodes.empty()) return out;

  si::RowSet rows;
  // A library restriction can come from `home` while the query itself selects nothing. The index
  // query must run then too, or rows of other libraries would get in.
  if (selecting || *restriction) {
    auto found = run_index_query(index, q, *restriction);
    ORVANE_TRY(found);
    rows = std::move(*found);
  } else {
    auto all = every_row(index);
    ORVANE_TRY(all);
    rows = std::move(*all);
  }
  if (!q.scope_nodes.empty()) {
    // A scope that cannot be resolved is an error. Skipping it would return sounds from outside
    // the nodes asked for.
    if (!sources.scope) return unexpected(std::string("tree scope not available"));
    auto scoped = sources.scope(q.scope_nodes);
    ORVANE_TRY(scoped);
    rows &= *scoped;
  }
  if (q.base_given) {
    auto base = rows_for_keys(index, q.base_keys);
    ORVANE_TRY(base);
    // Only membership counts here: the order of the base keys is lost, and the result comes out in
    // row order.
    si::RowSet base_rows;
    for (auto r : *base) base_rows.add(r);
    rows &= base_rows;
  }
  if ((q.min_rating && *q.min_rating > 0) || !q.ratings.empty() || q.min_length_ms || q.max_length_ms) {
    auto kept = filter_by_rating_and_duration(index, rows, q);
    ORVANE_TRY(kept);
    rows = std::move(*kept);
  }
  bool stopped = false;
  if (!q.ucs_values.empty()) {
    // The exclusion needs every match before the cut.
    auto ucs = filter_by_ucs_categories(index, rows, q.ucs_values, mode == EvalMode::Capped && !q.exclusion.given);
    ORVANE_TRY(ucs);
    rows = std::move(ucs->rows);
    stopped = ucs->stopped;
  }
  if (q.exclusion.given) {
    // The query is const, so the seeds found for the nodes go into a copy. When nodes are given,
    // their files replace the keys in that copy.
    ExclusionRefs refs = q.exclusion;
    if (!refs.nodes.empty()) {
      auto seeds = check_exclusion_seeds(index, refs.nodes, sources.scope);
      ORVANE_TRY(seeds);
      refs.keys = std::move(*seeds);
    }
    auto removed = apply_acoustic_exclusion(db, index, rows, refs, sources.exclusion);
    ORVANE_TRY(removed);
    out.excluded = *removed;
  }
  // The sounds of a library whose catalogue cannot be read now are left out
  // whatever the index still holds of them, as on every face (the reply says so).
  for (auto id : domain::search::unreadable_library_ids(db)) {
    auto held = si::library_files(index, id);
    ORVANE_TRY(held);
    rows -= *held;
  }
  // Counted after the last removal, so excluded sounds and those of unreadable libraries do not
  // make a result look capped.
  std::uint64_t count = rows.cardinality();
  if (mode == EvalMode::Capped) {
    // `stopped` is needed beside the count: a walk that ended early leaves no more than the cap in
    // `rows`, so the count alone would not show that matches were left out.
    out.capped = stopped || count > kSearchRowCap;
    out.rows.reserve(std::min<std::uint64_t>(count, kSearchRowCap));
    roaring_uint32_iterator_t it;
    roaring_init_iterator(&rows.roaring, &it);
    std::uint32_t buffer[1024];
    // Rows are read in ascending order, 1024 at a time. For a cap of 5000 the first four reads
    // give 4096 rows, and the inner test stops after 904 of the fifth.
    while (out.rows.size() < kSearchRowCap) {
      std::uint32_t n = roaring_read_uint32_iterator(&it, buffer, 1024);
      if (n == 0) break;
      for (std::uint32_t i = 0; i < n && out.rows.size() < kSearchRowCap; ++i) out.rows.push_back(buffer[i]);
    }
  } else {
    out.rows.reserve(count);
    si::for_each_row(rows, [&](std::uint32_t r) { out.rows.push_back(r); });
  }
  return out;
}

}  // namespace orvane::mcp_support

// The search command's body, the last search context, re-sorting and facets.
#include "domain_search/search_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>

#include "base/logging.h"
#include "domain_search/count_object.h"
#include "domain_search/ensured_filters.h"
#include "domain_search/text_util.h"

namespace orvane::domain::search {
namespace {

constexpr std::string_view kLog = "orvane::commands::search";
constexpr std::uint32_t kMaxRows = 5000;
constexpr std::string_view kPoisoned = "internal lock poisoned: poisoned lock: another task failed inside";

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string one_decimal(double ms) { return fmt::format("{:.1f}", ms); }

// A search that carries no run id must not block later numbered ones: it
// replaces what is stored, and whatever it stored is replaced by the next search.
bool replaces(const std::optional<std::uint64_t>& incoming,
              const std::optional<std::uint64_t>& stored) {
  if (!incoming || !stored) return true;
  return *incoming >= *stored;
}

bool contains(const std::optional<std::vector<std::uint32_t>>& list, std::uint32_t id) {
  return list && std::find(list->begin(), list->end(), id) != list->end();
}

}  // namespace

std::string library_set_stop_text(std::string_view reason) {
  return fmt::format(
      "ライブラリセットを確認できなかったため検索を中止しました ({})。セットの設定を開き直すか、"
      "「すべてのライブラリ」に戻してからお試しください",
      reason);
}

bool is_recordable_trace_id(const std::optional<std::string>& trace_id) {
  if (!trace_id || trace_id->empty() || trace_id->size() > 32) return false;
  return std::all_of(trace_id->begin(), trace_id->end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

Result<SortRequestDto, std::string> sort_request_from_value(const Json& value) {
  SortRequestDto out;
  if (value.is_array()) {
    if (value.empty() || value.size() > 3) {
      return unexpected(fmt::format(
          "invalid length {}, expected struct SortRequestDto with at most 3 elements", value.size()));
    }
    auto sort = sort_dto_from_value(value[0]);
    if (!sort) return unexpected(std::move(sort).error());
    out.sort = std::move(*sort);
    if (value.size() > 1 && !value[1].is_null()) {
      auto limit = read_u32(value[1]);
      if (!limit) return unexpected(std::move(limit).error());
      out.limit = *limit;
    }
    if (value.size() > 2 && !value[2].is_null()) {
      auto trace = read_string(value[2]);
      if (!trace) return unexpected(std::move(trace).error());
      out.trace_id = std::move(*trace);
    }
    return out;
  }
  if (!value.is_object()) return unexpected(invalid_type(value, "struct SortRequestDto"));
  auto sort = read_required_member(value, "sort", sort_dto_from_value);
  if (!sort) return unexpected(std::move(sort).error());
  out.sort = std::move(*sort);
  auto limit = read_optional_member(value, "limit", read_u32);
  if (!limit) return unexpected(std::move(limit).error());
  out.limit = *limit;
  auto trace = read_optional_member(value, "traceId", read_string);
  if (!trace) return unexpected(std::move(trace).error());
  out.trace_id = std::move(*trace);
  auto offset = read_optional_member(value, "offset", read_u32);
  if (!offset) return unexpected(std::move(offset).error());
  out.offset = *offset;
  return out;
}

SearchService::SearchService(SearchIndexPort& index, CataloguePort& catalogue,
                             PendingSnapshot pending, LastSearchStore& last)
    : index_(index), catalogue_(catalogue), pending_(std::move(pending)), last_(last.slot) {}

Result<IndexQuery, std::string> SearchService::resolve_library_set_scope(
    UiSearchRequestDto request, std::uint32_t limit) {
  IndexQuery query = build_index_query(std::move(request), pending_(), limit);
  auto members = catalogue_.library_set_member_ids();
  if (!members) return unexpected(library_set_stop_text(members.error()));
  query.library_set_ids = std::move(*members);
  return query;
}

std::optional<LastSearchContext> SearchService::last_search_context() {
  SharedContext context = *last_.lock_ignoring_poison();
  if (!context) return std::nullopt;
  if (context->unordered_hits) {
    auto lease = index_.read_lease();
    if (lease) {
      auto completed = complete_context(**lease, context);
      if (completed) context = std::move(*completed);
    }
  }
  return *context;
}

Result<SearchService::SharedContext, std::string> SearchService::complete_context(IndexReadLease& lease,
                                                                                  SharedContext context) {
  const std::shared_ptr<const RowSet> pending = context->unordered_hits;
  if (!pending) return context;
  auto ordered = index_.order_hits(lease, *pending, context->query.sort_field, context->query.descending,
                                   context->query.limit);
  if (!ordered) return unexpected(std::move(ordered).error());
  std::vector<std::uint32_t> rows = std::move(*ordered);
  const std::vector<std::uint32_t>& page = context->rows;
  const bool continues_page = rows.size() >= page.size() && std::equal(page.begin(), page.end(), rows.begin());
  if (!continues_page) {
    // An edit since the page moved rows across its end (or the index picked
    // the short page another way): the page stays as it was replied, and the
    // rest follows it without repeating any of its rows.
    std::unordered_set<std::uint32_t> on_page(page.begin(), page.end());
    std::vector<std::uint32_t> kept = page;
    for (std::uint32_t row : rows) {
      if (kept.size() >= context->query.limit) break;
      if (!on_page.count(row)) kept.push_back(row);
    }
    rows = std::move(kept);
  }
  auto keys = index_.keys_for_rows(lease, rows);
  if (!keys) return unexpected(std::move(keys).error());
  auto completed = std::make_shared<LastSearchContext>(*context);
  completed->rows = std::move(rows);
  completed->keys = std::move(*keys);
  completed->unordered_hits.reset();
  completed->index_token = index_.index_token(lease);
  SharedContext out = std::move(completed);
  auto guard = last_.lock();
  if (!guard) return unexpected(std::string(kPoisoned));
  auto& slot = **guard;
  if (slot == context) slot = out;  // still this search
  return out;
}

Result<std::shared_ptr<const ResortedRows>, std::string> SearchService::resorted_rows(
    IndexReadLease& lease, SharedContext& context, const SortOrder& order, std::size_t needed) {
  // Read before any value is: an edit under way now moves it again when it ends.
  const std::uint64_t epoch = index_.edit_epoch();
  const std::shared_ptr<const ResortedRows> kept = context->resorted;
  const bool holds = kept && kept->order == order && kept->edit_epoch == epoch;
  if (holds && kept->ordered >= needed) return kept;
  auto next = std::make_shared<ResortedRows>();
  next->order = order;
  next->edit_epoch = epoch;
  if (holds) {
    // A page past the kept ones: the window reads on to the end, so the rest
    // is ordered once, whole, behind the rows already in place.
    next->rows = kept->rows;
    std::vector<std::uint32_t> rest(next->rows.begin() + static_cast<std::ptrdiff_t>(kept->ordered),
                                    next->rows.end());
    auto sorted = index_.sort_rows(lease, rest, order.field, order.descending);
    if (!sorted) return unexpected(std::move(sorted).error());
    std::copy(rest.begin(), rest.end(), next->rows.begin() + static_cast<std::ptrdiff_t>(kept->ordered));
    next->ordered = next->rows.size();
  } else {
    next->rows = context->rows;
    auto sorted = index_.sort_first_rows(lease, next->rows, needed, order.field, order.descending);
    if (!sorted) return unexpected(std::move(sorted).error());
    next->ordered = std::min(needed, next->rows.size());
  }
  std::shared_ptr<const ResortedRows> resorted = std::move(next);
  auto with_order = std::make_shared<LastSearchContext>(*context);
  with_order->resorted = resorted;
  with_order->read_ahead = nullptr;  // rows of an order no page asks for any longer
  auto guard = last_.lock();
  if (!guard) return unexpected(std::string(kPoisoned));
  auto& slot = **guard;
  // Only while the slot still holds this search as this page saw it.
  if (slot == context) slot = with_order;
  context = std::move(with_order);
  return resorted;
}

Result<void, std::string> SearchService::load_result_rows(
    const std::vector<std::uint32_t>& rows, const std::vector<std::optional<FileKey>>& keys,
    SearchResponse& response, std::vector<std::size_t>* places) {
  std::vector<FileKey> wanted;
  std::vector<std::size_t> wanted_places;
  wanted.reserve(rows.size());
  wanted_places.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!keys[i]) continue;  // beyond the end of the columns
    wanted.push_back(*keys[i]);
    wanted_places.push_back(i);
  }
  auto fetched = catalogue_.fetch_files_by_keys(wanted);
  if (!fetched) return unexpected(std::move(fetched).error());
  // The rows come back in key order, each at its key's first place, missing
  // files left out: one walk along the keys finds each row's ordinal.
  response.ordinals.reserve(fetched->size());
  if (places) places->reserve(fetched->size());
  std::size_t at = 0;
  for (const FileRow& row : *fetched) {
    const FileKey key{static_cast<std::uint32_t>(row.library_id), row.id};
    while (at < wanted.size() && wanted[at] != key) ++at;
    const bool known = at < wanted.size();
    response.ordinals.push_back(known ? rows[wanted_places[at]] : 0u);
    if (places) places->push_back(known ? wanted_places[at] : places->empty() ? 0 : places->back());
    if (known) ++at;
  }
  response.rows = std::move(*fetched);
  return {};
}

namespace {

// The read-ahead rows whose places fall in [from, end), lent to the reply;
// false, lending none, once they were all lent and let go.
bool take_page(const ReadAheadRows& ahead, std::size_t from, std::size_t end,
               SearchResponse& response) {
  const auto first = std::lower_bound(ahead.places.begin(), ahead.places.end(), from);
  const auto last = std::lower_bound(first, ahead.places.end(), end);
  const auto a = static_cast<std::size_t>(first - ahead.places.begin());
  const auto b = static_cast<std::size_t>(last - ahead.places.begin());
  if (a == b) return true;  // nothing of it falls in the page
  std::shared_ptr<const std::vector<FileRow>> rows;
  {
    std::lock_guard lock(ahead.lending);
    if (!ahead.rows) return false;
    rows = ahead.rows;
    ahead.lent += b - a;
    // Let go with the last page: thousands of rows freed by the next search
    // that drops the context cost its first page a tenth of a millisecond.
    if (ahead.lent >= ahead.places.size()) ahead.rows.reset();
  }
  response.lent = std::span<const FileRow>(*rows).subspan(a, b - a);
  response.lender = std::move(rows);
  response.ordinals.assign(ahead.ordinals.begin() + static_cast<std::ptrdiff_t>(a),
                           ahead.ordinals.begin() + static_cast<std::ptrdiff_t>(b));
  return true;
}

}  // namespace

Result<void, std::string> SearchService::load_page_rows(
    IndexReadLease& lease, SharedContext& context,
    const std::shared_ptr<const ResortedRows>& resorted, const std::vector<std::uint32_t>& ordered,
    std::size_t from, std::size_t count, SearchResponse& response) {
  const std::size_t end = from + count;
  // A page of 1,000 read on its own costs half as much again a row as the
  // same rows read with the rest: the window's pages after the second are
  // asked at once and only cut from what it read. Only from an order whole
  // past the page: rows not yet in their places would be read for nothing.
  const bool whole = !resorted || resorted->ordered >= resorted->rows.size();
  bool read_on = from > 0 && end < ordered.size() && whole;
  if (const auto& ahead = context->read_ahead; ahead && ahead->resorted == resorted) {
    // Once an order: a page asked again, or after a write to the catalogue
    // (a library being analysed writes every few files), reads only its own.
    read_on = false;
    if (from >= ahead->from) {
      auto mark = catalogue_.rows_mark(ahead->libraries);
      if (mark && *mark == ahead->mark && take_page(*ahead, from, end, response)) return {};
    }
  }
  std::vector<std::uint32_t> rows(
      ordered.begin() + static_cast<std::ptrdiff_t>(from),
      read_on ? ordered.end() : ordered.begin() + static_cast<std::ptrdiff_t>(end));
  auto keys = index_.keys_for_rows(lease, rows);
  if (!keys) return unexpected(std::move(keys).error());
  if (!read_on) return load_result_rows(rows, *keys, response);

  auto ahead = std::make_shared<ReadAheadRows>();
  ahead->resorted = resorted;
  ahead->from = from;
  for (const auto& key : *keys) {
    if (key) ahead->libraries.push_back(key->library_id);
  }
  std::sort(ahead->libraries.begin(), ahead->libraries.end());
  ahead->libraries.erase(std::unique(ahead->libraries.begin(), ahead->libraries.end()),
                         ahead->libraries.end());
  // Taken before the rows are read: a write while they are read moves it.
  auto mark = catalogue_.rows_mark(ahead->libraries);
  SearchResponse read;
  auto loaded = load_result_rows(rows, *keys, read, &ahead->places);
  if (!loaded) return loaded;
  for (std::size_t& place : ahead->places) place += from;
  ahead->rows = std::make_shared<const std::vector<FileRow>>(std::move(read.rows));
  ahead->ordinals = std::move(read.ordinals);
  take_page(*ahead, from, end, response);
  if (!mark) return {};  // nothing to tell a change by: nothing kept
  ahead->mark = std::move(*mark);
  auto with_rows = std::make_shared<LastSearchContext>(*context);
  with_rows->read_ahead = std::move(ahead);
  auto guard = last_.lock();
  if (!guard) return unexpected(std::string(kPoisoned));
  auto& slot = **guard;
  // Only while the slot still holds this search as this page saw it.
  if (slot == context) slot = with_rows;
  context = std::move(with_rows);
  return {};
}

Result<SearchResponse, std::string> SearchService::run_ui_search(
    UiSearchRequestDto request, std::optional<SmartConditionSet> conditions,
    const SearchMode& mode, bool skip_library_set) {
  const std::uint32_t limit = std::min(request.limit.value_or(kMaxRows), kMaxRows);
  // A first page: the whole result is kept for the pages that follow it.
  const bool first_page = mode.keeps_context && !mode.ensure && limit != 0 && limit < kMaxRows;
  const std::uint32_t query_limit = first_page ? kMaxRows : limit;
  IndexQuery query;
  if (skip_library_set) {
    query = build_index_query(std::move(request), pending_(), query_limit);
  } else {
    auto scoped = resolve_library_set_scope(std::move(request), query_limit);
    if (!scoped) return unexpected(std::move(scoped).error());
    query = std::move(*scoped);
  }
  query.conditions = std::move(conditions);

  auto lease = index_.read_lease();
  if (!lease) return unexpected(std::move(lease).error());

  SearchResponse response;
  auto sql_start = Clock::now();
  IndexHits hits;
  std::shared_ptr<const RowSet> unordered_hits;
  const bool skip_query = mode.ensure && mode.ensure->population_empty;
  if (!skip_query && first_page) {
    // Only the page is ordered now: ordering the whole kept result costs
    // several times the query when thousands match. The matches are kept
    // for the rows after it.
    query.limit = limit;
    auto ran = index_.run_query_keeping_hits(**lease, query);
    query.limit = query_limit;
    if (!ran) return unexpected(std::move(ran).error());
    hits = std::move(ran->first);
    if (ran->second.cardinality() > hits.rows.size()) {
      unordered_hits = std::make_shared<const RowSet>(std::move(ran->second));
    }
  } else if (!skip_query) {
    auto ran = index_.run_query(**lease, query);
    if (!ran) return unexpected(std::move(ran).error());
    hits = std::move(*ran);
  }
  response.sql_ms = ms_since(sql_start);
  response.folder = hits.folder;

  if (mode.ensure && !contains(query.excluded_library_ids, mode.ensure->library_id) &&
      (!query.library_set_ids || contains(query.library_set_ids, mode.ensure->library_id))) {
    FileKey key{mode.ensure->library_id, mode.ensure->file_id};
    auto found = index_.rows_for_keys(**lease, std::span<const FileKey>(&key, 1));
    if (!found) return unexpected(std::move(found).error());
    std::optional<std::uint32_t> row = found->empty() ? std::nullopt : (*found)[0];
    if (row && std::find(hits.rows.begin(), hits.rows.end(), *row) == hits.rows.end()) {
      if (limit != 0 && hits.rows.size() >= limit) hits.rows.resize(limit - 1);
      hits.rows.push_back(*row);
      auto sorted = index_.sort_rows(**lease, hits.rows, query.sort_field, query.descending);
      if (!sorted) return unexpected(std::move(sorted).error());
      // Added though the format filter leaves it out: the reply says which
      // parts do, so the window does not list it under them.
      if (query.format_filter) {
        auto leaving = format_parts_leaving_out(index_, **lease, *query.format_filter, key, *row);
        if (!leaving) return unexpected(std::move(leaving).error());
        response.ensured_excluded_by = std::move(*leaving);
      }
    }
  }

  auto map_start = Clock::now();
  auto keys = index_.keys_for_rows(**lease, hits.rows);
  if (!keys) return unexpected(std::move(keys).error());

  if (mode.keeps_context) {
    auto guard = last_.lock();
    if (!guard) return unexpected(std::string(kPoisoned));
    auto& slot = **guard;
    if (!slot || replaces(mode.run_id, slot->run_id)) {
      slot = std::make_shared<const LastSearchContext>(
          LastSearchContext{hits.rows, *keys, mode.run_id, index_.generation(), query,
                            unordered_hits, nullptr, index_.index_token(**lease), nullptr});
    } else {
      logging::record(logging::Level::Debug, kLog,
                      "古い検索応答なので last_search_context を上書きしない",
                      {{"run_id", std::to_string(mode.run_id.value_or(0))},
                       {"current", std::to_string(slot->run_id.value_or(0))}});
    }
  }

  auto loaded = load_result_rows(hits.rows, *keys, response);
  if (!loaded) return unexpected(std::move(loaded).error());
  response.map_ms = ms_since(map_start);
  response.index_generation = index_.generation();
  return response;
}

Result<SearchResponse, std::string> SearchService::search_files(
    UiSearchRequestDto request, std::optional<EnsureIncludedDto> ensure,
    std::optional<std::uint64_t> run_id) {
  auto start = Clock::now();
  logging::Fields span_fields = {
      {"ensure_included", ensure ? fmt::format("Some({}:{})", ensure->library_id, ensure->file_id)
                                 : std::string("None")},
      {"run_id", run_id ? std::to_string(*run_id) : std::string("None")},
      {"library_id", request.library_id ? std::to_string(*request.library_id) : "None"},
      {"limit", request.limit ? std::to_string(*request.limit) : "None"},
      {"tag_mode", request.tag_mode.value_or("None")},
      {"text_len", std::to_string(count_scalar_values(request.query))},
  };
  if (is_recordable_trace_id(request.trace_id)) span_fields.push_back({"trace_id", *request.trace_id});
  if (request.sort) {
    span_fields.push_back({"sort_key", request.sort->key});
    span_fields.push_back({"sort_dir", request.sort->direction});
  }
  logging::Span span("search_files", std::move(span_fields));
  auto result = run_ui_search(std::move(request), std::nullopt,
                              SearchMode::search(std::move(ensure), run_id), false);
  if (!result) return result;
  result->total_ms = ms_since(start);
  logging::record(logging::Level::Debug, kLog, "search_files phases",
                  {{"sql_ms", one_decimal(result->sql_ms)},
                   {"map_ms", one_decimal(result->map_ms)},
                   {kTotalMsField, one_decimal(result->total_ms)},
                   {"hits", std::to_string(result->rows.size())}});
  return result;
}

Result<SearchResponse, std::string> SearchService::sort_last_search(const SortRequestDto& request) {
  auto start = Clock::now();
  logging::Fields span_fields = {
      {"limit", request.limit ? std::to_string(*request.limit) : std::string("None")},
      {"offset", request.offset ? std::to_string(*request.offset) : std::string("None")},
      {"sort_key", request.sort.key},
      {"sort_dir", request.sort.direction}};
  if (is_recordable_trace_id(request.trace_id)) span_fields.push_back({"trace_id", *request.trace_id});
  logging::Span span("sort_search_results", std::move(span_fields));
  const SortOrder order = sort_key_from_dto(request.sort);

  auto lease = index_.read_lease();
  if (!lease) return unexpected(std::move(lease).error());

  SharedContext context;
  {
    auto guard = last_.lock();
    if (!guard) return unexpected(std::string(kPoisoned));
    context = **guard;
  }
  SearchResponse response;
  if (!context) {
    logging::record(logging::Level::Debug, kLog,
                    "sort_search_results: no last_search_context, returning empty");
    response.index_generation = index_.generation();
    response.total_ms = ms_since(start);
    return response;
  }

  auto sql_start = Clock::now();
  // Keys read on the index still installed hold as they were read.
  const bool same_index = context->generation == index_.generation() && context->index_token &&
                          context->index_token == index_.index_token(**lease);
  bool changed = !same_index && context->generation != index_.generation();
  if (!same_index && !changed) {
    auto current_keys = index_.keys_for_rows(**lease, context->rows);
    if (!current_keys) return unexpected(std::move(current_keys).error());
    changed = *current_keys != context->keys;
  }
  if (changed) {
    // The index was swapped or rebuilt since the search: its positions name other
    // sounds now (or none). Run the search again on this index instead.
    logging::record(logging::Level::Debug, kLog,
                    "sort_search_results: index changed since the search, searching again",
                    {{"searched_generation", std::to_string(context->generation)},
                     {"generation", std::to_string(index_.generation())}});
    auto ran = index_.run_query(**lease, context->query);
    if (!ran) return unexpected(std::move(ran).error());
    auto keys = index_.keys_for_rows(**lease, ran->rows);
    if (!keys) return unexpected(std::move(keys).error());
    SharedContext fresh = std::make_shared<const LastSearchContext>(
        LastSearchContext{ran->rows, *keys, context->run_id, index_.generation(), context->query,
                          nullptr, nullptr, index_.index_token(**lease), nullptr});
    {
      auto guard = last_.lock();
      if (!guard) return unexpected(std::string(kPoisoned));
      // Only if no newer search stored its own meanwhile.
      auto& slot = **guard;
      if (slot == context) slot = fresh;
    }
    context = std::move(fresh);
  } else {
    auto completed = complete_context(**lease, context);
    if (!completed) return unexpected(std::move(completed).error());
    context = std::move(*completed);
  }
  const std::size_t kept = context->rows.size();
  const bool search_order =
      order.field == context->query.sort_field && order.descending == context->query.descending;
  // A page needs only the rows up to its end in order.
  const std::size_t from = request.offset ? std::min<std::size_t>(*request.offset, kept) : 0;
  const std::size_t count =
      request.offset ? std::min<std::size_t>(request.limit.value_or(kMaxRows), kept - from) : kept;
  std::shared_ptr<const ResortedRows> resorted;
  if (!(request.offset && search_order)) {
    auto sorted = resorted_rows(**lease, context, order, from + count);
    if (!sorted) return unexpected(std::move(sorted).error());
    resorted = std::move(*sorted);
  }
  // Held by this call: a page storing its read-ahead rows replaces `context`.
  const SharedContext searched = context;
  const std::vector<std::uint32_t>& ordered = resorted ? resorted->rows : searched->rows;
  response.sql_ms = ms_since(sql_start);

  auto map_start = Clock::now();
  auto loaded = load_page_rows(**lease, context, resorted, ordered, from, count, response);
  if (!loaded) return unexpected(std::move(loaded).error());
  response.map_ms = ms_since(map_start);
  response.index_generation = index_.generation();
  response.total_ms = ms_since(start);
  logging::record(logging::Level::Debug, kLog, "sort_search_results phases",
                  {{"sql_ms", one_decimal(response.sql_ms)},
                   {"map_ms", one_decimal(response.map_ms)},
                   {kTotalMsField, one_decimal(response.total_ms)},
                   {"hits", std::to_string(response.file_rows().size())}});
  return response;
}

Result<OrderedJson, std::string> SearchService::facet_counts(UiSearchRequestDto request) {
  auto start = Clock::now();
  auto query = resolve_library_set_scope(std::move(request), kMaxRows);
  if (!query) return unexpected(std::move(query).error());
  auto lease = index_.read_lease();
  if (!lease) return unexpected(std::move(lease).error());
  auto counts = index_.facet_counts(**lease, *query);
  if (!counts) return unexpected(std::move(counts).error());
  OrderedJson out = OrderedJson::object();
  out["libraryHits"] = count_object<OrderedJson>(counts->library_hits);
  out["dirHits"] = count_object<OrderedJson>(counts->dir_hits);
  out["tagHits"] = count_object<OrderedJson>(counts->tag_hits);
  out["noSelection"] = counts->no_selection;
  out["indexGeneration"] = index_.generation();
  out[kTotalMsKey] = ms_since(start);
  return out;
}

}  // namespace orvane::domain::search

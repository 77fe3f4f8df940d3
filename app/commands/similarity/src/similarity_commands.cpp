/*
 * Answers the two ranked searches, by seed file and by text, and recounts facets for keys the
 * caller already holds. A search works out which keys the filters allow, scans the similarity
 * index within them, and hands the hits to a shared builder that fetches their rows and adds
 * facets. Filtering, facets and the reported generation go through one index access, taken once
 * per command. The recount does no scan: it drops keys outside the active library set and counts
 * the rest. Failures come back as texts.
 */
#include "commands_similarity/similarity_commands.h"

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <shared_mutex>
#include <unordered_set>

#include "base/logging.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/index_query.h"
#include "domain_search/live_index.h"
#include "domain_search/search_response.h"
#include "domain_search/search_service.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/query_translation.h"
#include "search_index/search.h"

namespace orvane::commands::similarity {
namespace ds = domain::search;
namespace dsim = domain::similarity;
namespace si = search_index;
namespace {

using Clock = std::chrono::steady_clock;
using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The allowed keys of the scope, format filters, active library set and
// pending deletions, evaluated on the index; none when nothing restricts.
Result<std::optional<dsim::KeySet>, std::string> allowed_keys(
    si::IndexAccess& access, const std::optional<SimilarScope>& scope,
    const std::optional<ds::FormatFiltersDto>& filters,
    const std::optional<std::vector<std::uint32_t>>& members,
    const std::vector<std::uint32_t>& pending) {
  ds::IndexQuery q;
  if (scope) {
    // An empty list is treated like no list, so {"libraryIds":[]} searches every library instead
    // of none.
    if (scope->library_ids && !scope->library_ids->empty()) q.library_ids = scope->library_ids;
    if (scope->tag_ids && !scope->tag_ids->empty()) q.tag_ids = scope->tag_ids;
    q.tag_any = ds::tag_mode_is_any(scope->tag_mode);
  }
  if (filters) q.format_filter = ds::normalize_format_filters(*filters);
  // Unlike the scope lists, a set that is present but empty still counts as a restriction below.
  q.library_set_ids = members;
  if (!pending.empty()) q.excluded_library_ids = pending;
  const bool restricted =
      q.library_ids || q.tag_ids || q.format_filter || q.library_set_ids || q.excluded_library_ids;
  // An empty optional means no filter at all, while an empty KeySet means nothing is allowed, so
  // the two must stay distinct. A tag mode on its own does not restrict. Returning here also
  // spares the lock and the pipeline run.
  if (!restricted) return std::optional<dsim::KeySet>();
  si::IndexQuery siq = ds::to_index_query(q);
  // `view` and the store below refer into `locked`, which must stay alive until the keys are
  // copied out.
  auto locked = si::LockedView::lock(access.parts(), si::search_field_mask(siq.search_fields));
  if (!locked) return unexpected(std::move(locked).error());
  si::IndexView& view = locked->view();
  if (!siq.library_ids) {
    // No libraries named: every library is the universe the other rules narrow.
    std::vector<std::uint32_t> all;
    for (const auto& [id, rows] : view.scope_index.library_files_map) all.push_back(id);
    siq.library_ids = std::move(all);
  }
  const si::RowSet rows = si::run_pipeline(view, siq, si::PipelineMode::Normal).hits;
  dsim::KeySet keys;
  keys.reserve(rows.cardinality());
  const auto& store = view.column_store;
  si::for_each_row(rows, [&](std::uint32_t r) {
    // Rows beyond the end of either column are skipped rather than read out of bounds.
    if (r < store.library_id.size() && r < store.file_id.size())
      keys.insert({store.library_id[r], store.file_id[r]});
  });
  return std::optional<dsim::KeySet>(std::move(keys));
}

// allowed_keys with the active library set and the pending deletions as the
// app holds them now.
Result<std::optional<dsim::KeySet>, std::string> allowed_keys_now(
    si::IndexAccess& access, const std::optional<SimilarScope>& scope,
    const std::optional<ds::FormatFiltersDto>& filters, SimilarityCommandDeps& deps) {
  // Read again on each call, so a change of the active library set takes effect with the next
  // search.
  auto members = ds::library_set_member_ids(*deps.db);
  if (!members) return unexpected(ds::library_set_stop_text(members.error()));
  // The callback may be unset, which counts as no pending deletions.
  const auto pending =
      deps.pending_deletions ? deps.pending_deletions() : std::vector<std::uint32_t>{};
  return allowed_keys(access, scope, filters, *members, pending);
}

template <typename Map>
ds::OrderedJson hit_map(const Map& m) {
  // JSON object keys are strings, so ids are written in decimal: counts {3: 2, 5: 0} become
  // {"3":2}.
  ds::OrderedJson out = ds::OrderedJson::object();
  for (const auto& [id, count] : m) {
    if (count != 0) out[std::to_string(id)] = count;  // only what the keys hit
  }
  return out;
}

// Unlike hit_map, this keeps entries whose list is empty.
template <typename Map>
ds::OrderedJson member_map(const Map& m) {
  ds::OrderedJson out = ds::OrderedJson::object();
  for (const auto& [id, positions] : m) out[std::to_string(id)] = positions;
  return out;
}

struct KeyFacets {
  si::FacetCounts counts;
  si::FacetMembers members;
};

// Takes a lock of its own and returns plain values, so the result stays usable after the lock is
// released. By the time the searches get here, allowed_keys has already let go of its view.
Result<KeyFacets, std::string> facets_for_keys(si::IndexAccess& access,
                                               const std::vector<si::FileKey>& keys) {
  auto locked = si::LockedView::lock(access.parts(), std::nullopt);
  if (!locked) return unexpected(std::move(locked).error());
  auto [counts, members] = si::facet_counts_for_keys(locked->view(), keys);
  return KeyFacets{std::move(counts), std::move(members)};
}

ds::OrderedJson facets_json(const KeyFacets& f) {
  // The ordered object keeps insertion order, so the order of these assignments is the order of
  // keys in the reply.
  ds::OrderedJson out = ds::OrderedJson::object();
  out["libraryHits"] = hit_map(f.counts.library_hits);
  ds::OrderedJson dirs = ds::OrderedJson::object();
  for (const auto& [id, count] : f.counts.dir_hits) {
    if (count != 0) dirs[std::to_string(id)] = count;
  }
  out["dirHits"] = std::move(dirs);
  out["tagHits"] = hit_map(f.counts.tag_hits);
  out["libraryMembers"] = member_map(f.members.library_members);
  out["dirMembers"] = member_map(f.members.dir_members);
  out["tagMembers"] = member_map(f.members.tag_members);
  return out;
}

// Gives one index key per input key in the same order, duplicates included.
std::vector<si::FileKey> to_index_keys(const std::vector<FacetKey>& keys) {
  std::vector<si::FileKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back({static_cast<std::int32_t>(k.library_id), k.file_id});
  return out;
}

std::vector<FacetKey> in_library_set(const std::vector<FacetKey>& keys,
                                     const std::optional<std::vector<std::uint32_t>>& members) {
  // No set means every key passes, while an empty set drops them all. With members {2}, the keys
  // (1,7) and (2,7) leave just (2,7). Order and duplicates are kept.
  if (!members) return keys;
  const std::unordered_set<std::uint32_t> allowed(members->begin(), members->end());
  std::vector<FacetKey> out;
  for (const auto& k : keys) {
    if (allowed.contains(k.library_id)) out.push_back(k);
  }
  return out;
}

// The reply of the ranked searches: the hits' rows in hit order and the
// facets of the rows when there are any; the order is the ranking, the
// scores stay here.
Result<std::string, std::string> build_similarity_result(infra::database::Db& db,
                                                         si::IndexAccess& access,
                                                         const std::vector<dsim::SimilarHit>& hits,
                                                         double scan_ms,
                                                         Clock::time_point started) {
  const auto map_started = Clock::now();
  std::vector<ds::FileKey> keys;
  keys.reserve(hits.size());
  // The keys go to the catalogue in ranking order; nothing here sorts the rows afterwards.
  for (const auto& h : hits) keys.push_back({static_cast<std::uint32_t>(h.library_id), h.file_id});
  auto rows = ds::fetch_files_by_keys(db, keys);
  if (!rows) return unexpected(rows.error().display());

  ds::SearchResponse response;
  response.rows = std::move(*rows);
  response.map_ms = ms_since(map_started);
  // The reply carries the similarity scan time as sql_ms. map_ms covers building the keys and
  // fetching the rows, and total_ms also takes in the facet count below.
  response.sql_ms = scan_ms;
  // Facets are counted over the rows that came back, not over the hits, so the numbers match what
  // the caller can show. Without rows, similar_facets stays unset.
  if (!response.rows.empty()) {
    std::vector<si::FileKey> row_keys;
    row_keys.reserve(response.rows.size());
    for (const auto& row : response.rows)
      row_keys.push_back({row.library_id, std::int64_t{row.id}});
    auto facets = facets_for_keys(access, row_keys);
    if (!facets) return unexpected(std::move(facets).error());
    response.similar_facets = facets_json(*facets);
  }
  response.index_generation = access.generation();
  response.total_ms = ms_since(started);
  return ds::serialize_search_response(response);
}

// Covers the pointers both searches dereference. `semantic` is checked by run_search_semantic
// itself, and the callbacks may be unset.
Result<void, std::string> check_deps(const SimilarityCommandDeps& deps) {
  if (deps.db == nullptr || deps.index == nullptr || deps.similarity == nullptr) {
    return unexpected(std::string("similarity commands: state not managed"));
  }
  return {};
}

}  // namespace

Result<std::string, std::string> run_search_similar(const SimilarSearchRequest& request,
                                                    SimilarityCommandDeps& deps) {
  if (auto ok = check_deps(deps); !ok) return unexpected(ok.error());
  const auto started = Clock::now();
  // Held until the reply is built, because the filter, the facets and the generation number all
  // come from it.
  auto access = deps.index->read();
  if (!access) return unexpected(std::move(access).error());

  auto allowed = allowed_keys_now(*access, request.scope, request.format_filters, deps);
  if (!allowed) return unexpected(std::move(allowed).error());

  const auto scan_started = Clock::now();
  // The last argument unwraps the Result and then the optional: nullptr scans without a filter.
  // The pointer refers into `allowed`, which has to outlive the call. The limit is passed on as
  // given, an absent one included.
  auto hits = dsim::find_similar_by_seed(*deps.db, *deps.similarity, deps.scratch,
                                         request.seed.library_id, request.seed.file_id,
                                         request.limit, *allowed ? &**allowed : nullptr);
  if (!hits) return unexpected(std::move(hits).error());
  const double scan_ms = ms_since(scan_started);
  logging::record(Level::Debug, kLog, "似た音 2 段階走査 (粗い層符号 → 精密層 int8 mmap 再ランク)",
                  {{"scan_ms", fmt::format("{:.2f}", scan_ms)}, {"hits", std::to_string(hits->size())}});

  return build_similarity_result(*deps.db, *access, *hits, scan_ms, started);
}

// The order of steps matters. Translation, index load and embedding all finish before the search
// index is opened, so no access to it is held while the models run.
Result<std::string, std::string> run_search_semantic(const SemanticSearchRequest& request,
                                                     SimilarityCommandDeps& deps) {
  if (auto ok = check_deps(deps); !ok) return unexpected(ok.error());
  if (deps.semantic == nullptr)
    return unexpected(std::string("similarity commands: state not managed"));
  const auto started = Clock::now();
  // A larger request is cut to kMaxSimilarLimit without an error, and the default applies when no
  // limit was given.
  const std::size_t limit = request.limit
                                ? std::min<std::size_t>(*request.limit, dsim::kMaxSimilarLimit)
                                : kSemanticDefaultLimit;
  const infra::models::ModelRoots roots =
      deps.model_roots ? deps.model_roots() : infra::models::model_roots();

  auto text = dsim::translate_query(*deps.semantic, request.query,
                                    infra::models::translation_model_paths(roots));
  if (!text) return unexpected(std::move(text).error());
  std::optional<std::string> translated;
  // Stays empty when translation returned the query unchanged, which makes translatedQuery null in
  // the reply.
  if (*text != request.query) translated = *text;

  // Must come before the scan reads the index. Since it also precedes the model file check, the
  // index ends up loaded even when the text model is missing.
  if (auto loaded = dsim::load_similarity_index(*deps.db, *deps.similarity); !loaded) {
    return unexpected(loaded.error().display());
  }
  auto paths = infra::models::text_model_paths(roots);
  // Absent model files give this fixed text, which callers can tell apart from the free-form load
  // errors.
  if (!paths) return unexpected(std::string(dsim::kSemanticModelMissing));
  auto embedding = dsim::embed_query_text(*deps.semantic, *paths, *text);
  if (!embedding) return unexpected(std::move(embedding).error());

  auto access = deps.index->read();
  if (!access) return unexpected(std::move(access).error());
  auto allowed = allowed_keys_now(*access, request.scope, request.format_filters, deps);
  if (!allowed) return unexpected(std::move(allowed).error());

  const auto scan_started = Clock::now();
  std::vector<dsim::SimilarHit> hits;
  dsim::SearchStats stats;  // the pool the search chose for this query
  {
    // Shared, so several scans can run side by side. The block releases it as soon as the hits are
    // copied out, before the catalogue and facet work.
    std::shared_lock lock(deps.similarity->index_lock());
    // A text query has no seed file, hence kNoSeed: no file is left out of its own results.
    hits = dsim::similarity_search(deps.similarity->index(), *embedding, limit, kSemanticThreshold,
                                   dsim::kNoSeed, *allowed ? &**allowed : nullptr, &stats);
  }
  const double scan_ms = ms_since(scan_started);
  logging::record(Level::Debug, kLog, "意味検索 2 段階走査 (テキスト埋め込み → 音声 index)",
                  {{"scan_ms", fmt::format("{:.2f}", scan_ms)},
                   {"coarse_k", std::to_string(stats.candidates)},
                   {"hits", std::to_string(hits.size())},
                   {"translated", translated ? "true" : "false"}});
  // The serialized reply is extended as text. The closing brace is dropped, then a comma, the new
  // member and a fresh brace follow, so {"files":[]} would become
  // {"files":[],"translatedQuery":null}. This relies on the reply ending in a brace and having at
  // least one member. The replace handler writes a replacement character for invalid UTF-8, where
  // the default would throw.
  auto reply = build_similarity_result(*deps.db, *access, hits, scan_ms, started);
  if (!reply) return unexpected(std::move(reply).error());
  // The response object, then the text that was embedded when it differs.
  reply->pop_back();
  *reply += ",\"translatedQuery\":";
  *reply += translated ? ds::OrderedJson(*translated)
                             .dump(-1, ' ', false, ds::OrderedJson::error_handler_t::replace)
                       : std::string("null");
  *reply += '}';
  return reply;
}

Result<std::string, std::string> run_similar_facets_for_keys(
    const std::vector<FacetKey>& library_keys, const std::vector<FacetKey>& tag_keys,
    SimilarityCommandDeps& deps) {
  // `similarity` is not required here, since the keys are given and nothing is scanned.
  if (deps.db == nullptr || deps.index == nullptr)
    return unexpected(std::string("similarity commands: state not managed"));
  auto members = ds::library_set_member_ids(*deps.db);
  if (!members) return unexpected(ds::library_set_stop_text(members.error()));
  // Both lists are narrowed by the same reading of the set, so they cannot disagree on which
  // libraries are active.
  const auto for_libraries = in_library_set(library_keys, *members);
  const auto for_tags = in_library_set(tag_keys, *members);
  auto access = deps.index->read();
  if (!access) return unexpected(std::move(access).error());
  auto counts_l = facets_for_keys(*access, to_index_keys(for_libraries));
  if (!counts_l) return unexpected(std::move(counts_l).error());
  std::optional<KeyFacets> counts_t;
  // Equal lists share one count. The comparison includes order, so the same keys in another order
  // are counted again.
  if (for_tags != for_libraries) {
    auto counted = facets_for_keys(*access, to_index_keys(for_tags));
    if (!counted) return unexpected(std::move(counted).error());
    counts_t = std::move(*counted);
  }
  // Refers to one of two locals that both live until the reply is dumped.
  const KeyFacets& tags = counts_t ? *counts_t : *counts_l;
  ds::OrderedJson out = ds::OrderedJson::object();
  // Library and directory hits come from library_keys, tag hits from tag_keys. The member lists
  // are left out of this reply.
  out["libraryHits"] = hit_map(counts_l->counts.library_hits);
  ds::OrderedJson dirs = ds::OrderedJson::object();
  for (const auto& [id, count] : counts_l->counts.dir_hits) {
    if (count != 0) dirs[std::to_string(id)] = count;
  }
  out["dirHits"] = std::move(dirs);
  out["tagHits"] = hit_map(tags.counts.tag_hits);
  out["indexGeneration"] = access->generation();
  return out.dump();
}

}  // namespace orvane::commands::similarity

// The search service's view of the live index: leases are the index's read
// access (rebuild guard shared); every call locks the parts it reads.
#include "domain_search/live_index.h"

#include <any>
#include <map>
#include <optional>

#include "search_index/first_rows.h"
#include "search_index/live_reads.h"
#include "search_index/patches.h"
#include "search_index/search.h"

namespace orvane::domain::search {

namespace si = search_index;

namespace {

// Either owns its index access or borrows one that must outlive it; `access` points at whichever
// applies. `owned` has to be declared before `access`, since the first constructor takes the
// address of its content. For the same reason an owning lease must stay where it was built, which
// holding it through a unique_ptr ensures.
struct AccessLease final : IndexReadLease {
  explicit AccessLease(si::IndexAccess a) : owned(std::move(a)), access(&*owned) {}
  explicit AccessLease(si::IndexAccess* borrowed) : access(borrowed) {}
  std::optional<si::IndexAccess> owned;
  si::IndexAccess* access;
};

// The cast is unchecked: the lease must be an AccessLease, which is what read_lease() hands out.
si::IndexAccess& access_of(IndexReadLease& lease) { return *static_cast<AccessLease&>(lease).access; }
si::IndexParts& parts_of(IndexReadLease& lease) { return access_of(lease).parts(); }

si::CompareOp to_compare(const SmartOp& op) {
  si::CompareOp out;
  // The cast goes by position, so a kind added or moved in one enum needs the same change in the
  // other, or rules will compare with the wrong operator.
  out.kind = static_cast<si::CompareKind>(op.kind);  // same order: eq .. notIn
  out.a = op.a;
  out.b = op.b;
  out.list = op.list;
  return out;
}

si::WhereKind where_kind(SmartField field) {
  switch (field) {
    case SmartField::SampleRate: return si::WhereKind::SampleRate;
    case SmartField::BitDepth: return si::WhereKind::BitDepth;
    case SmartField::BitRate: return si::WhereKind::BitRate;
    case SmartField::Channels: return si::WhereKind::Channels;
    case SmartField::FileType: return si::WhereKind::Format;
    case SmartField::HasLoop: return si::WhereKind::HasLoop;
    case SmartField::Rating: return si::WhereKind::Rating;
    case SmartField::Duration: return si::WhereKind::Duration;
    case SmartField::Size: return si::WhereKind::FileSize;
    case SmartField::ModifiedAt: return si::WhereKind::ModifiedAt;
    case SmartField::ScannedAt: return si::WhereKind::ScannedAt;
    case SmartField::Untagged: return si::WhereKind::Untagged;
    case SmartField::UcsCategory: return si::WhereKind::UcsCategory;
  }
  // Reached only by a value outside the cases above, as each of them returns.
  return si::WhereKind::SampleRate;
}

// Translates one rule row by its variant type. Numeric rows carry an operator, file types become a
// list test, and the other kinds use `flag`, whose meaning depends on the kind: loop wanted, UCS
// only, or exclude. Codes {2, 5} with exclude set become NotIn {2, 5}.
si::WhereFilter to_where(const SmartCondition& condition) {
  si::WhereFilter w;
  if (const auto* n = std::get_if<NumericCondition>(&condition)) {
    w.kind = where_kind(n->field);
    w.op = to_compare(n->op);
  } else if (const auto* f = std::get_if<FileTypeCondition>(&condition)) {
    w.kind = si::WhereKind::Format;
    w.op.kind = f->exclude ? si::CompareKind::NotIn : si::CompareKind::In;
    w.op.list.assign(f->codes.begin(), f->codes.end());
  } else if (const auto* l = std::get_if<HasLoopCondition>(&condition)) {
    w.kind = si::WhereKind::HasLoop;
    w.flag = l->wanted ? 1 : 0;
  } else if (const auto* u = std::get_if<UntaggedCondition>(&condition)) {
    w.kind = si::WhereKind::Untagged;
    w.flag = u->ucs_only ? 1 : 0;
  } else if (const auto* c = std::get_if<UcsCategoryCondition>(&condition)) {
    w.kind = si::WhereKind::UcsCategory;
    w.flag = c->exclude ? 1 : 0;
    w.texts = c->names;
  }
  return w;
}


// The query's text is matched first, holding no part (a long one keeps no
// other search waiting), then `f` runs with every part locked.
template <typename F>
auto with_locked_view(IndexReadLease& lease, const IndexQuery& query, F&& f)
    -> Result<std::invoke_result_t<F, si::IndexView&, const si::IndexQuery&, const si::TextStageResult&>, std::string> {
  // Converted once, so that the text stage and the locked stage work from the same query.
  si::IndexQuery q = to_index_query(query);
  auto text = si::text_stage(parts_of(lease), q);
  if (!text) return unexpected(std::move(text).error());
  auto locked = si::LockedView::lock(parts_of(lease), si::search_field_mask(q.search_fields));
  if (!locked) return unexpected(std::move(locked).error());
  // The locked view ends with this function, so what `f` returns must own its data and not point
  // into the view.
  return f(locked->view(), q, *text);
}

}  // namespace

si::UiSearchFields to_index_fields(const SearchFieldsDto& f) {
  si::UiSearchFields out;
  out.file_name = f.file_name;
  out.folder_path = f.folder_path;
  out.title = f.title;
  out.artist = f.artist;
  out.description = f.description;
  out.genre = f.genre;
  out.ucs = f.ucs;
  return out;
}

// Optional parts stay unset when the query leaves them out. Three library lists travel separately:
// the requested ids, the excluded ids, and library_set_ids, which becomes allowed_library_ids.
si::IndexQuery to_index_query(const IndexQuery& query) {
  si::IndexQuery q;
  q.query_text = query.text;
  q.tag_ids = query.tag_ids;
  q.library_ids = query.library_ids;
  q.excluded_library_ids = query.excluded_library_ids;
  q.scope_dir_ids = query.scope_dir_ids;
  q.allowed_library_ids = query.library_set_ids;
  if (query.format_filter) {
    const FormatFilter& f = *query.format_filter;
    si::FormatFilters out;
    out.formats = f.formats;
    out.channels = f.channels;
    out.bit_depths = f.bit_depths;
    out.sample_rates = f.sample_rates;
    out.sample_rate_other = f.sample_rate_other;
    out.ratings = f.ratings;
    out.has_loop = f.has_loop;
    out.length_buckets = f.length_buckets;
    q.format_filters = std::move(out);
  }
  // Conditions with no rows still produce a present, empty filter list. match_any is set only here
  // and otherwise keeps its default.
  if (query.conditions) {
    std::vector<si::WhereFilter> where;
    for (const SmartCondition& c : query.conditions->rows) where.push_back(to_where(c));
    q.where_filters = std::move(where);
    q.match_any = query.conditions->match_any;
  }
  q.search_fields = to_index_fields(query.search_fields);
  q.limit = query.limit;
  // This cast also goes by position, so both sort enums have to list their fields in the same
  // order.
  q.sort_field = static_cast<si::SortField>(query.sort_field);  // same nineteen codes
  q.sort_desc = query.descending;
  q.tag_mode_any = query.tag_any;
  return q;
}

// When an access is already held, the lease borrows it and no second one is requested from the
// state; dropping that lease leaves the held access in place. Otherwise the lease owns a new
// access and releases it when destroyed.
Result<std::unique_ptr<IndexReadLease>, std::string> LiveIndex::read_lease() {
  if (held_ != nullptr) return std::unique_ptr<IndexReadLease>(new AccessLease(held_));
  auto access = state_.read();
  if (!access) return unexpected(std::move(access).error());
  return std::unique_ptr<IndexReadLease>(new AccessLease(std::move(*access)));
}

// Returns a pointer that identifies the present content of the index's search context slot. Calls
// return the same pointer until something else replaces or clears the slot, after which a new one
// is made. A caller that keeps its token also keeps the address from being reused, so comparing
// pointers is reliable. Null means the slot could not be locked.
std::shared_ptr<const void> LiveIndex::index_token(IndexReadLease& lease) {
  auto slot = si::lock_internal(parts_of(lease).last_search_context);
  if (!slot) return nullptr;
  // The reference is into the locked slot, so `slot` must stay alive until the token has been read
  // or stored.
  std::any& held = **slot;
  using Token = std::shared_ptr<const int>;
  // Content of another type does not match the cast and is replaced below.
  if (const Token* token = std::any_cast<Token>(&held)) return *token;
  Token token = std::make_shared<const int>(0);
  held = token;
  return token;
}

Result<IndexHits, std::string> LiveIndex::run_query(IndexReadLease& lease, const IndexQuery& query) {
  return with_locked_view(lease, query, [](si::IndexView& view, const si::IndexQuery& q, const si::TextStageResult& text) {
    // Passes in the text matches found before the parts were locked.
    si::SearchResult r = si::run_search(view, q, {&text});
    IndexHits hits;
    hits.rows = std::move(r.rows);
    hits.total = r.total;
    // The folder timing decides whether figures are reported at all; the two counts fall back to 0
    // when absent.
    if (r.folder_index_ms) {
      hits.folder = FolderFigures{*r.folder_index_ms, r.folder_dir_hits.value_or(0),
                                  r.folder_expanded_files.value_or(0)};
    }
    return hits;
  });
}

// run_search's two steps, keeping the matches between them.
Result<std::pair<IndexHits, RowSet>, std::string> LiveIndex::run_query_keeping_hits(IndexReadLease& lease,
                                                                                    const IndexQuery& query) {
  return with_locked_view(lease, query, [](si::IndexView& view, const si::IndexQuery& q, const si::TextStageResult& text) {
    si::SearchHits matched = si::run_pipeline(view, q, si::PipelineMode::Normal, {&text});
    IndexHits hits;
    // The total counts the whole match set, independent of the limit, so 500 matches with a limit
    // of 100 give a total of 500 and at most 100 rows.
    hits.total = si::saturate_u32(matched.hits.cardinality());
    // A limit of 0 asks for the count and the match set only, so ordering is skipped.
    if (q.limit > 0) hits.rows = si::ordered_page(view, matched.hits, q.sort_desc, q.sort_field, q.limit).rows;
    if (matched.folder_index_ms) {
      hits.folder = FolderFigures{*matched.folder_index_ms, matched.folder_dir_hits.value_or(0),
                                  matched.folder_expanded_files.value_or(0)};
    }
    // The match set is moved out last, since the count and the page above are both read from it.
    return std::pair<IndexHits, RowSet>(std::move(hits), std::move(matched.hits));
  });
}

// Pages through a match set kept from an earlier query without matching again. The row numbers in
// `hits` must belong to the index that this lease reads.
Result<std::vector<std::uint32_t>, std::string> LiveIndex::order_hits(IndexReadLease& lease, const RowSet& hits,
                                                                      SortField field, bool descending,
                                                                      std::uint32_t n) {
  // Answered before any lock is taken, as there is nothing to order.
  if (n == 0 || hits.isEmpty()) return std::vector<std::uint32_t>{};
  auto locked = si::LockedView::lock(parts_of(lease), std::nullopt);
  if (!locked) return unexpected(std::move(locked).error());
  return si::ordered_page(locked->view(), hits, descending, static_cast<si::SortField>(field), n).rows;
}

// Stops after the matching step and returns the whole match set, with no page ordered from it.
Result<RowSet, std::string> LiveIndex::execute(IndexReadLease& lease, const IndexQuery& query) {
  return with_locked_view(lease, query, [](si::IndexView& view, const si::IndexQuery& q, const si::TextStageResult& text) {
    return si::run_pipeline(view, q, si::PipelineMode::Normal, {&text}).hits;
  });
}

// Runs under the same two stages as a search, so the counts start from the same text matches as
// the results would.
Result<FacetCounts, std::string> LiveIndex::facet_counts(IndexReadLease& lease, const IndexQuery& query) {
  return with_locked_view(lease, query, [](si::IndexView& view, const si::IndexQuery& q, const si::TextStageResult& text) {
    si::FacetHits c = si::facet_hits(view, q, &text);
    return FacetCounts{std::move(c.library_hits), std::move(c.dir_hits), std::move(c.tag_hits), c.no_selection};
  });
}

// The answer lines up with `keys`, one entry each, with nullopt for a key that has no row. For
// keys A, B, A with A at row 7 and B unknown, the lookup yields row 7 at position 0, and the last
// loop fills the repeat: 7, nullopt, 7.
Result<std::vector<std::optional<std::uint32_t>>, std::string> LiveIndex::rows_for_keys(
    IndexReadLease& lease, std::span<const FileKey> keys) {
  std::vector<si::FileKey> wanted;
  wanted.reserve(keys.size());
  for (const FileKey& k : keys) wanted.push_back({static_cast<std::int32_t>(k.library_id), k.file_id});
  auto searched = si::find_rows_of_sounds(access_of(lease), wanted);
  if (!searched) return unexpected(std::move(searched).error());
  const si::RowsForKeys& found = *searched;
  std::vector<std::optional<std::uint32_t>> out(keys.size());
  std::map<FileKey, std::uint32_t> row_of;
  for (std::uint32_t row : found.rows) {
    // The position is an index into `keys`, as `wanted` was built in the same order; every row
    // found is expected to have one.
    std::uint32_t position = found.position_of_row.at(row);
    out[position] = row;
    row_of[keys[position]] = row;
  }
  // Needed because the lookup records one position per row, which leaves the other places of a
  // repeated key empty.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!out[i]) {  // a repeated key: same row as its first occurrence
      auto it = row_of.find(keys[i]);
      if (it != row_of.end()) out[i] = it->second;
    }
  }
  return out;
}

// The reverse of rows_for_keys: entries follow the order of the looked-up rows, and a row without
// a sound keeps its place as nullopt, so the caller can still match by index.
Result<std::vector<std::optional<FileKey>>, std::string> LiveIndex::keys_for_rows(
    IndexReadLease& lease, std::span<const std::uint32_t> rows) {
  auto sounds = si::sounds_at_rows(access_of(lease), rows);
  if (!sounds) return unexpected(std::move(sounds).error());
  std::vector<std::optional<FileKey>> out;
  out.reserve(sounds->size());
  for (const auto& sound : *sounds) {
    if (sound) out.push_back(FileKey{static_cast<std::uint32_t>(sound->library_id), sound->file_id});
    else out.push_back(std::nullopt);
  }
  return out;
}

// Reorders the caller's vector in place; if the lock fails, the vector is left untouched.
Result<void, std::string> LiveIndex::sort_rows(IndexReadLease& lease, std::vector<std::uint32_t>& rows,
                                               SortField field, bool descending) {
  auto locked = si::LockedView::lock(parts_of(lease), std::nullopt);
  if (!locked) return unexpected(std::move(locked).error());
  si::sort_rows_by_field(locked->view(), rows, descending, static_cast<si::SortField>(field));
  return {};
}

// Like sort_rows, but hands `count` on so that the ordering work can be confined to the front of
// the vector.
Result<void, std::string> LiveIndex::sort_first_rows(IndexReadLease& lease, std::vector<std::uint32_t>& rows,
                                                     std::size_t count, SortField field, bool descending) {
  auto locked = si::LockedView::lock(parts_of(lease), std::nullopt);
  if (!locked) return unexpected(std::move(locked).error());
  si::order_first_rows(locked->view(), rows, count, descending, static_cast<si::SortField>(field));
  return {};
}

Result<RowSet, std::string> LiveIndex::library_rows(IndexReadLease& lease, std::uint32_t library_id) {
  return si::library_files(access_of(lease), library_id);
}

Result<std::optional<std::uint32_t>, std::string> LiveIndex::dir_id_for_path(IndexReadLease& lease,
                                                                             std::uint32_t library_id,
                                                                             const std::string& path) {
  return si::dir_id_for_path(access_of(lease), library_id, path);
}

// Three outcomes are kept apart: an error if the lookup failed, an empty optional if the directory
// is unknown, and otherwise its library id and path.
Result<std::optional<std::pair<std::uint32_t, std::string>>, std::string> LiveIndex::dir_location(
    IndexReadLease& lease, std::uint32_t dir_id) {
  using Location = std::optional<std::pair<std::uint32_t, std::string>>;
  auto found = si::dir_location(access_of(lease), dir_id);
  if (!found) return unexpected(std::move(found).error());
  if (!*found) return Location{};
  return Location(std::make_pair((*found)->library_id, std::move((*found)->path)));
}

Result<RowSet, std::string> LiveIndex::dir_rows_deep(IndexReadLease& lease, std::uint32_t dir_id) {
  return si::files_under_dir(access_of(lease), dir_id);
}

Result<RowSet, std::string> LiveIndex::files_with_tag_deep(IndexReadLease& lease, std::uint32_t tag_id) {
  return si::files_with_tag_deep(access_of(lease), tag_id);
}

Result<bool, std::string> LiveIndex::has_tag(IndexReadLease& lease, std::uint32_t tag_id) {
  return si::has_tag(access_of(lease), tag_id);
}

// Takes no lease and goes to the state directly, as does rebuild_folder_index below; an access
// kept in held_ is not used by either.
Result<void, std::string> LiveIndex::clear_folder_index() {
  return si::clear_folder_names(state_);
}

Result<void, std::string> LiveIndex::rebuild_folder_index() {
  return si::rebuild_folder_names(state_);
}

}  // namespace orvane::domain::search

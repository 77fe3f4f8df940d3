#pragma once
// Queries against one index: text matching, filters, the pipeline, ordering
// and facet counts. The caller holds the index parts (see state.h); nothing here
// locks or fails.
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "search_index/column_store.h"
#include "search_index/folder_name_index.h"
#include "search_index/format_index.h"
#include "search_index/query.h"
#include "search_index/row_set.h"
#include "search_index/scope_index.h"
#include "search_index/sorted_lists.h"
#include "search_index/tag_index.h"
#include "search_index/text_cache.h"
#include "search_index/trigram_index.h"

namespace orvane::search_index {

// The parts of one index that a query reads. Scope and tag index are mutable
// because queries fill their subtree caches.
struct IndexView {
  const TrigramIndex& trigram_index;
  const ColumnStore& column_store;
  TagIndex& tag_index;
  ScopeIndex& scope_index;
  const FormatIndex& format_index;
  const TextCache& text_cache;
  const SortedLists& sorted_lists;
  const FolderNameIndex& folder_name_index;
  const LibraryPaths& library_paths;
  const LibraryNames& library_names;
  FieldMask field_mask;
};

struct TextStageResult {
  std::optional<RowSet> text_hits;
  std::optional<double> folder_index_ms;
  std::optional<std::uint32_t> folder_dir_hits;
  std::optional<std::uint32_t> folder_expanded_files;
};

TextStageResult text_stage(const IndexView& view, const std::optional<std::string>& query_text,
                           const std::optional<UiSearchFields>& search_fields);
// The groups of a query, each with its terms sorted and once, each group
// once, in the order of first writing.
QueryGroups distinct_groups(const QueryGroups& groups);
RowSet match_text_query(const QueryGroups& groups, const TrigramIndex& trigrams,
                        const TextCache& text, const FieldMask& mask);
RowSet verify_terms(const RowSet& candidates, const TextCache& text,
                    const std::vector<QueryTerm>& terms, const FieldMask& mask);

std::optional<RowSet> format_stage(const FormatIndex& index,
                                   const std::optional<FormatFilters>& filters);
RowSet where_filter_rows(const IndexView& view, const WhereFilter& filter);

struct SearchHits {
  RowSet hits;
  std::optional<double> folder_index_ms;
  std::optional<std::uint32_t> folder_dir_hits;
  std::optional<std::uint32_t> folder_expanded_files;
};

struct PrecomputedStages {
  const TextStageResult* text = nullptr;
  const std::optional<RowSet>* format = nullptr;
};

SearchHits run_pipeline(IndexView& view, const IndexQuery& query, PipelineMode mode,
                        PrecomputedStages pre = {});

struct SearchResult {
  std::optional<double> folder_index_ms;
  std::optional<std::uint32_t> folder_dir_hits;
  std::optional<std::uint32_t> folder_expanded_files;
  std::vector<std::uint32_t> rows;
  std::uint32_t total = 0;
  OrderStrategy strategy = OrderStrategy::None;
};
SearchResult run_search(IndexView& view, const IndexQuery& query, PrecomputedStages pre = {});

// Ordering of a candidate set (n >= 1 for ordered_page).
struct OrderedPage {
  std::vector<std::uint32_t> rows;
  OrderStrategy strategy = OrderStrategy::OnTheFly;
};
OrderedPage ordered_page(const IndexView& view, const RowSet& candidates, bool descending,
                         SortField field, std::uint32_t n);
// Orders two rows; reads the view only.
using RowComparator = std::function<bool(std::uint32_t, std::uint32_t)>;
RowComparator field_comparator(const IndexView& view, bool descending, SortField field);
void sort_rows_by_field(const IndexView& view, std::vector<std::uint32_t>& rows,
                        bool descending, SortField field);
std::optional<std::vector<std::uint32_t>> take_first_in_list(const SortedLists& lists,
                                                             SortKey key,
                                                             const RowSet& candidates,
                                                             std::uint32_t n);

// Facets.

// A count for every id of a large dimension (folders), ascending by id: one
// flat array, since a catalogue can have millions of folders.
class IdCounts {
 public:
  using Entry = std::pair<std::uint32_t, std::uint32_t>;  // (id, count)
  IdCounts() = default;
  explicit IdCounts(std::vector<Entry> sorted_entries) : entries_(std::move(sorted_entries)) {}
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The count of `id`, or none when the id is not a folder of the index.
  std::optional<std::uint32_t> find(std::uint32_t id) const;
  // The same; throws std::out_of_range for an unknown id (as map::at).
  std::uint32_t at(std::uint32_t id) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

struct FacetCounts {
  std::unordered_map<std::uint32_t, std::uint32_t> library_hits;
  IdCounts dir_hits;
  std::unordered_map<std::uint32_t, std::uint32_t> tag_hits;
  bool no_selection = false;
};
struct FacetMembers {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> library_members;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> dir_members;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> tag_members;
};
// The facet counts' "no selection": no text (blank or "*"), no tags,
// libraries or folders, and no format filter beyond empty lists.
bool query_selects_nothing(const IndexQuery& query);
// `text`: the query's text step made beforehand (see text_stage), or none.
FacetCounts facet_counts(IndexView& view, const IndexQuery& query, const TextStageResult* text = nullptr);
std::pair<FacetCounts, FacetMembers> facet_counts_for_keys(IndexView& view,
                                                           const std::vector<FileKey>& keys);
std::unordered_map<std::uint32_t, std::uint32_t> tag_counts(const TagIndex& tags,
                                                            const RowSet& rows);
// Every folder's subtree hits. One pass over `rows` on a sound tree; a damaged
// tree falls back to one intersection per folder (filling the subtree cache).
IdCounts subtree_counts(ScopeIndex& scope, const RowSet& rows);

// What a facet reply names: only the ids with hits, ascending by id, in flat
// arrays. Its cost follows the libraries, folders and tags the hits fall in,
// not the catalogue's tens of thousands of folders.
struct FacetHits {
  std::vector<IdCounts::Entry> library_hits;
  std::vector<IdCounts::Entry> dir_hits;
  std::vector<IdCounts::Entry> tag_hits;
  bool no_selection = false;
};
FacetHits facet_hits(IndexView& view, const IndexQuery& query, const TextStageResult* text = nullptr);
// The folders whose subtree holds any of `rows`, with those counts.
std::vector<IdCounts::Entry> subtree_hits(ScopeIndex& scope, const RowSet& rows);

}  // namespace orvane::search_index

#pragma once
// What the search service needs of the live search index, in its own terms.
// The adapter over the index library implements it; tests use an in-memory
// fake. Every read goes through a lease (the rebuild guard held shared), so a
// swap waits until the lease is dropped and every call under one lease sees the
// same index. Never take a second lease while holding one on the same thread:
// a waiting swap would then block both. Each call takes the part locks it needs
// in the index's fixed order and releases them before it returns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "domain_search/index_query.h"
#include "domain_search/search_response.h"
#include "domain_search/union_cache.h"

namespace orvane::domain::search {

// A sound as the index knows it.
struct FileKey {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const FileKey&) const = default;
  auto operator<=>(const FileKey&) const = default;
};

struct IndexHits {
  std::vector<std::uint32_t> rows;  // in the query's order, cut to its limit
  std::uint32_t total = 0;
  std::optional<FolderFigures> folder;  // when the folder-name step ran
};

// An id (library, folder or tag) and its hits.
using IdCount = std::pair<std::uint32_t, std::uint32_t>;

// Only the ids with hits, ascending by id, in flat arrays: the reply names
// no other, and a catalogue has tens of thousands of folders.
struct FacetCounts {
  std::vector<IdCount> library_hits;
  std::vector<IdCount> dir_hits;
  std::vector<IdCount> tag_hits;
  bool no_selection = false;
};

// Held while a search, re-sort or count needs one index; a swap waits for it.
class IndexReadLease {
 public:
  virtual ~IndexReadLease() = default;
};

// Errors are the display texts: "rebuild guard poisoned (read): ...",
// "rebuild guard poisoned (write): ...", "internal lock poisoned: ...".
class SearchIndexPort {
 public:
  virtual ~SearchIndexPort() = default;

  virtual Result<std::unique_ptr<IndexReadLease>, std::string> read_lease() = 0;
  // Plain atomic reads, no lock.
  virtual std::uint64_t generation() const = 0;
  virtual std::uint64_t active_rebuilds() const = 0;
  // Moves when an in-place edit (ratings, names, tags) begins and when it
  // ends: an order of rows kept from before holds only while it stays put.
  virtual std::uint64_t edit_epoch() const = 0;

  // Names the index a lease reads: the same token for as long as that index
  // is the one installed, another one once a build or swap replaced it, so a
  // row's key found under one lease holds under every lease with the same
  // token (an index's keys are fixed when it is built). Nothing: the index
  // cannot tell, and keys must be looked at again.
  virtual std::shared_ptr<const void> index_token(IndexReadLease& lease) {
    (void)lease;
    return nullptr;
  }

  // Ordered, limited hits of the query.
  virtual Result<IndexHits, std::string> run_query(IndexReadLease& lease, const IndexQuery& query) = 0;
  // Every match, no order or limit.
  virtual Result<RowSet, std::string> execute(IndexReadLease& lease, const IndexQuery& query) = 0;
  // run_query, and every match besides, for ordering more of them later with
  // order_hits. The index overrides it to match once; this stand-in matches twice.
  virtual Result<std::pair<IndexHits, RowSet>, std::string> run_query_keeping_hits(
      IndexReadLease& lease, const IndexQuery& query) {
    auto hits = run_query(lease, query);
    if (!hits) return unexpected(std::move(hits).error());
    auto every = execute(lease, query);
    if (!every) return unexpected(std::move(every).error());
    return std::pair<IndexHits, RowSet>(std::move(*hits), std::move(*every));
  }
  // The first `n` of the hits in the field's order, as run_query orders them.
  virtual Result<std::vector<std::uint32_t>, std::string> order_hits(IndexReadLease& lease, const RowSet& hits,
                                                                     SortField field, bool descending,
                                                                     std::uint32_t n) {
    std::vector<std::uint32_t> rows(hits.begin(), hits.end());
    auto sorted = sort_rows(lease, rows, field, descending);
    if (!sorted) return unexpected(std::move(sorted).error());
    if (rows.size() > n) rows.resize(n);
    return rows;
  }
  virtual Result<FacetCounts, std::string> facet_counts(IndexReadLease& lease, const IndexQuery& query) = 0;
  // The row of each key, nothing where the index does not hold it.
  virtual Result<std::vector<std::optional<std::uint32_t>>, std::string> rows_for_keys(IndexReadLease& lease, 
      std::span<const FileKey> keys) = 0;
  // The key of each row, nothing for a row beyond the end of the columns.
  virtual Result<std::vector<std::optional<FileKey>>, std::string> keys_for_rows(IndexReadLease& lease, 
      std::span<const std::uint32_t> rows) = 0;
  // Sorts rows in place by the field's comparator (ties: file name, then row).
  virtual Result<void, std::string> sort_rows(IndexReadLease& lease, std::vector<std::uint32_t>& rows, SortField field,
                                              bool descending) = 0;
  // Puts the first `count` rows in that order at the front of `rows` (the
  // rest follow in no particular order): a page costs less than the whole.
  virtual Result<void, std::string> sort_first_rows(IndexReadLease& lease, std::vector<std::uint32_t>& rows,
                                                    std::size_t count, SortField field, bool descending) {
    (void)count;
    return sort_rows(lease, rows, field, descending);
  }

  // Scope look-ups (one part lock each).
  // Rows of a library; empty when the index has none.
  virtual Result<RowSet, std::string> library_rows(IndexReadLease& lease, std::uint32_t library_id) = 0;
  // A directory of the scope index by its exact (library, relative path) pair.
  virtual Result<std::optional<std::uint32_t>, std::string> dir_id_for_path(IndexReadLease& lease, 
      std::uint32_t library_id, const std::string& path) = 0;
  // The library and relative path of a directory of the scope index.
  virtual Result<std::optional<std::pair<std::uint32_t, std::string>>, std::string> dir_location(
      IndexReadLease& lease, std::uint32_t dir_id) = 0;
  // Rows of a directory and of every directory below it.
  virtual Result<RowSet, std::string> dir_rows_deep(IndexReadLease& lease, std::uint32_t dir_id) = 0;
  // Rows carrying a tag or any tag below it.
  virtual Result<RowSet, std::string> files_with_tag_deep(IndexReadLease& lease, std::uint32_t tag_id) = 0;
  // Whether the loaded index knows the tag at all.
  virtual Result<bool, std::string> has_tag(IndexReadLease& lease, std::uint32_t tag_id) = 0;

  // The folder-name index, under the rebuild guard's write side.
  virtual Result<void, std::string> clear_folder_index() = 0;
  virtual Result<void, std::string> rebuild_folder_index() = 0;
};

// Every match of a query (no order, no limit) under a lease of its own: the
// smart-collection evaluation's and other readers' one way to the index's
// rows. Error: the index's text (a poisoned lock).
inline Result<RowSet, std::string> execute_index_query(SearchIndexPort& index, const IndexQuery& query) {
  auto lease = index.read_lease();
  if (!lease) return unexpected(std::move(lease).error());
  return index.execute(**lease, query);
}

}  // namespace orvane::domain::search

/*
 * Adapts the index library's state object to the port the search service reads through. A caller
 * takes a lease, then passes it to each query, count, sort or look-up, so several steps can read
 * one index. The counters need no lease, and the two folder-index writers take none. The port owns
 * neither the state nor a borrowed access, so both must outlive it.
 */
#pragma once
// SearchIndexPort over the live search index of the index library.
#include "domain_search/index_port.h"
#include "search_index/query.h"
#include "search_index/state.h"

namespace orvane::domain::search {

// The index library's search-field switches for the service's.
search_index::UiSearchFields to_index_fields(const SearchFieldsDto& fields);
// The index library's query for a search-service query.
search_index::IndexQuery to_index_query(const IndexQuery& query);

class LiveIndex final : public SearchIndexPort {
 public:
  // Leaves `held_` null: no access is borrowed, so this form is for a thread that holds none yet.
  explicit LiveIndex(search_index::SearchIndexState& state) : state_(state) {}
  // Every lease borrows `held`, an access the caller already holds on this
  // thread (the rebuild guard is never taken twice); it outlives the port.
  LiveIndex(search_index::SearchIndexState& state, search_index::IndexAccess& held) : state_(state), held_(&held) {}

  Result<std::unique_ptr<IndexReadLease>, std::string> read_lease() override;
  // These three forward to the state without a lease, so a value read outside one may be out of
  // date by the time it is used.
  std::uint64_t generation() const override { return state_.generation(); }
  std::uint64_t active_rebuilds() const override { return state_.active_rebuilds(); }
  std::uint64_t edit_epoch() const override { return state_.edit_epoch(); }
  // Kept in the index's own slot for the search service: a new index starts
  // without one.
  std::shared_ptr<const void> index_token(IndexReadLease& lease) override;

  Result<IndexHits, std::string> run_query(IndexReadLease& lease, const IndexQuery& query) override;
  Result<RowSet, std::string> execute(IndexReadLease& lease, const IndexQuery& query) override;
  // Replaces the port's default, which calls run_query and then execute and so matches the query
  // twice.
  Result<std::pair<IndexHits, RowSet>, std::string> run_query_keeping_hits(IndexReadLease& lease,
                                                                           const IndexQuery& query) override;
  // The port's default copies and sorts every hit before cutting: for 50,000 hits and `n` = 100 it
  // orders all 50,000 rows.
  Result<std::vector<std::uint32_t>, std::string> order_hits(IndexReadLease& lease, const RowSet& hits,
                                                             SortField field, bool descending,
                                                             std::uint32_t n) override;
  Result<FacetCounts, std::string> facet_counts(IndexReadLease& lease, const IndexQuery& query) override;
  Result<std::vector<std::optional<std::uint32_t>>, std::string> rows_for_keys(
      IndexReadLease& lease, std::span<const FileKey> keys) override;
  Result<std::vector<std::optional<FileKey>>, std::string> keys_for_rows(
      IndexReadLease& lease, std::span<const std::uint32_t> rows) override;
  Result<void, std::string> sort_rows(IndexReadLease& lease, std::vector<std::uint32_t>& rows,
                                      SortField field, bool descending) override;
  // The port's default ignores `count` and sorts everything. Callers must not rely on that: with
  // `count` = 50, only rows 0 to 49 are in order.
  Result<void, std::string> sort_first_rows(IndexReadLease& lease, std::vector<std::uint32_t>& rows,
                                            std::size_t count, SortField field, bool descending) override;
  Result<RowSet, std::string> library_rows(IndexReadLease& lease, std::uint32_t library_id) override;
  Result<std::optional<std::uint32_t>, std::string> dir_id_for_path(IndexReadLease& lease,
                                                                    std::uint32_t library_id,
                                                                    const std::string& path) override;
  Result<std::optional<std::pair<std::uint32_t, std::string>>, std::string> dir_location(
      IndexReadLease& lease, std::uint32_t dir_id) override;
  Result<RowSet, std::string> dir_rows_deep(IndexReadLease& lease, std::uint32_t dir_id) override;
  Result<RowSet, std::string> files_with_tag_deep(IndexReadLease& lease, std::uint32_t tag_id) override;
  Result<bool, std::string> has_tag(IndexReadLease& lease, std::uint32_t tag_id) override;
  // Both writers need the guard's write side, which waits for every lease, so a thread must drop
  // its own lease before calling them.
  Result<void, std::string> clear_folder_index() override;
  Result<void, std::string> rebuild_folder_index() override;

 private:
  search_index::SearchIndexState& state_;
  // Null unless the second constructor set it; never owned here.
  search_index::IndexAccess* held_ = nullptr;
};

}  // namespace orvane::domain::search

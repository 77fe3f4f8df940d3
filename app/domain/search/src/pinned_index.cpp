/*
 * Wraps a search index so that its reads all run under one lease, taken when the wrapper is
 * created. Creation fails if that lease cannot be had, so an existing wrapper has one in lease_.
 * Callers keep the usual pattern of asking for a lease and passing it along, but what they get is
 * an empty token that the read methods ignore. Changes to the folder index are refused.
 */
#include "domain_search/pinned_index.h"

namespace orvane::domain::search {
namespace {

// Stands for the pinned lease; holds nothing itself.
struct BorrowedLease final : IndexReadLease {};

}  // namespace

// Borrows the index: only a reference is kept and the owner slot stays null, so inner must outlive
// the wrapper.
Result<std::unique_ptr<PinnedIndex>, std::string> PinnedIndex::pin(SearchIndexPort& inner) {
  auto lease = inner.read_lease();
  if (!lease) return unexpected(std::move(lease).error());
  return std::unique_ptr<PinnedIndex>(new PinnedIndex(inner, nullptr, std::move(*lease)));
}

// Takes over the index as well, so it must not be null. If the lease is refused, the index is
// destroyed on return.
Result<std::unique_ptr<PinnedIndex>, std::string> PinnedIndex::pin(std::unique_ptr<SearchIndexPort> inner) {
  // Taken before inner is moved from. The object stays at its address, so the reference remains
  // valid, whatever order the constructor's arguments are evaluated in.
  SearchIndexPort& port = *inner;
  auto lease = port.read_lease();
  if (!lease) return unexpected(std::move(lease).error());
  return std::unique_ptr<PinnedIndex>(new PinnedIndex(port, std::move(inner), std::move(*lease)));
}

// Asks nothing of the inner index and has no error path; destroying the token does not release the
// pinned lease.
Result<std::unique_ptr<IndexReadLease>, std::string> PinnedIndex::read_lease() {
  return std::unique_ptr<IndexReadLease>(new BorrowedLease());
}

// Every call reads under the pinned lease, whichever lease the caller holds.
Result<IndexHits, std::string> PinnedIndex::run_query(IndexReadLease&, const IndexQuery& query) {
  return inner_.run_query(*lease_, query);
}
Result<RowSet, std::string> PinnedIndex::execute(IndexReadLease&, const IndexQuery& query) {
  return inner_.execute(*lease_, query);
}
Result<FacetCounts, std::string> PinnedIndex::facet_counts(IndexReadLease&, const IndexQuery& query) {
  return inner_.facet_counts(*lease_, query);
}
Result<std::vector<std::optional<std::uint32_t>>, std::string> PinnedIndex::rows_for_keys(
    IndexReadLease&, std::span<const FileKey> keys) {
  return inner_.rows_for_keys(*lease_, keys);
}
Result<std::vector<std::optional<FileKey>>, std::string> PinnedIndex::keys_for_rows(
    IndexReadLease&, std::span<const std::uint32_t> rows) {
  return inner_.keys_for_rows(*lease_, rows);
}
Result<void, std::string> PinnedIndex::sort_rows(IndexReadLease&, std::vector<std::uint32_t>& rows, SortField field,
                                                 bool descending) {
  return inner_.sort_rows(*lease_, rows, field, descending);
}
Result<RowSet, std::string> PinnedIndex::library_rows(IndexReadLease&, std::uint32_t library_id) {
  return inner_.library_rows(*lease_, library_id);
}
Result<std::optional<std::uint32_t>, std::string> PinnedIndex::dir_id_for_path(IndexReadLease&,
                                                                               std::uint32_t library_id,
                                                                               const std::string& path) {
  return inner_.dir_id_for_path(*lease_, library_id, path);
}
Result<std::optional<std::pair<std::uint32_t, std::string>>, std::string> PinnedIndex::dir_location(
    IndexReadLease&, std::uint32_t dir_id) {
  return inner_.dir_location(*lease_, dir_id);
}
Result<RowSet, std::string> PinnedIndex::dir_rows_deep(IndexReadLease&, std::uint32_t dir_id) {
  return inner_.dir_rows_deep(*lease_, dir_id);
}
Result<RowSet, std::string> PinnedIndex::files_with_tag_deep(IndexReadLease&, std::uint32_t tag_id) {
  return inner_.files_with_tag_deep(*lease_, tag_id);
}
Result<bool, std::string> PinnedIndex::has_tag(IndexReadLease&, std::uint32_t tag_id) {
  return inner_.has_tag(*lease_, tag_id);
}

// Returns an error instead of quietly doing nothing, so a caller cannot take the folder index for
// cleared. The inner index is not called.
Result<void, std::string> PinnedIndex::clear_folder_index() {
  return unexpected(std::string("the folder index cannot be changed while an index lease is held"));
}
Result<void, std::string> PinnedIndex::rebuild_folder_index() {
  return unexpected(std::string("the folder index cannot be changed while an index lease is held"));
}

}  // namespace orvane::domain::search

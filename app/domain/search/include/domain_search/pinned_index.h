#pragma once
// One index lease for a whole reply. A reply that reads the index in several
// steps (counts of every node, a membership test) must not see two index
// generations, and one thread must never take the rebuild guard's shared side
// twice; so the pass takes one lease up front and every lease it asks of this
// port afterwards borrows that one.
#include <memory>

#include "domain_search/index_port.h"

namespace orvane::domain::search {

class PinnedIndex final : public SearchIndexPort {
 public:
  // Takes the one lease of `inner`, which must outlive the pinned port.
  static Result<std::unique_ptr<PinnedIndex>, std::string> pin(SearchIndexPort& inner);
  // The same, owning `inner`.
  static Result<std::unique_ptr<PinnedIndex>, std::string> pin(std::unique_ptr<SearchIndexPort> inner);

  // A borrowed lease: never a second one of the inner port.
  Result<std::unique_ptr<IndexReadLease>, std::string> read_lease() override;
  // Fixed while the lease is held: a swap waits for it.
  std::uint64_t generation() const override { return inner_.generation(); }
  std::uint64_t active_rebuilds() const override { return inner_.active_rebuilds(); }
  std::uint64_t edit_epoch() const override { return inner_.edit_epoch(); }

  Result<IndexHits, std::string> run_query(IndexReadLease& lease, const IndexQuery& query) override;
  Result<RowSet, std::string> execute(IndexReadLease& lease, const IndexQuery& query) override;
  Result<FacetCounts, std::string> facet_counts(IndexReadLease& lease, const IndexQuery& query) override;
  Result<std::vector<std::optional<std::uint32_t>>, std::string> rows_for_keys(
      IndexReadLease& lease, std::span<const FileKey> keys) override;
  Result<std::vector<std::optional<FileKey>>, std::string> keys_for_rows(
      IndexReadLease& lease, std::span<const std::uint32_t> rows) override;
  Result<void, std::string> sort_rows(IndexReadLease& lease, std::vector<std::uint32_t>& rows, SortField field,
                                      bool descending) override;
  Result<RowSet, std::string> library_rows(IndexReadLease& lease, std::uint32_t library_id) override;
  Result<std::optional<std::uint32_t>, std::string> dir_id_for_path(IndexReadLease& lease, std::uint32_t library_id,
                                                                    const std::string& path) override;
  Result<std::optional<std::pair<std::uint32_t, std::string>>, std::string> dir_location(
      IndexReadLease& lease, std::uint32_t dir_id) override;
  Result<RowSet, std::string> dir_rows_deep(IndexReadLease& lease, std::uint32_t dir_id) override;
  Result<RowSet, std::string> files_with_tag_deep(IndexReadLease& lease, std::uint32_t tag_id) override;
  Result<bool, std::string> has_tag(IndexReadLease& lease, std::uint32_t tag_id) override;

  // Writers would wait for the lease this port holds: refused.
  Result<void, std::string> clear_folder_index() override;
  Result<void, std::string> rebuild_folder_index() override;

 private:
  PinnedIndex(SearchIndexPort& inner, std::unique_ptr<SearchIndexPort> owned, std::unique_ptr<IndexReadLease> lease)
      : owned_(std::move(owned)), inner_(inner), lease_(std::move(lease)) {}

  std::unique_ptr<SearchIndexPort> owned_;
  SearchIndexPort& inner_;
  std::unique_ptr<IndexReadLease> lease_;  // released before `owned_` goes
};

}  // namespace orvane::domain::search

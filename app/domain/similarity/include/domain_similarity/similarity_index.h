#pragma once
// The in-memory similarity index: one row per indexed sound with its sign
// code resident (the coarse layer) and its 8-bit values either in the
// library's mapped segment.bin or in an in-memory staging area for embeddings
// computed since that file was written (the precise layer). Row arrays stay
// dense: every removal rebuilds them in one pass.
//
// Not thread-safe by itself: SimilarityState's lock guards it (shared for
// searches and seed look-ups, exclusive for every change).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain_similarity/quantize.h"
#include "domain_similarity/segment_file.h"

namespace orvane::domain::similarity {

// (library id, file id); library id 0 is a scratch item.
struct IndexKey {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const IndexKey&) const = default;
};
struct IndexKeyHash {
  std::size_t operator()(const IndexKey& k) const noexcept;
};
using KeySet = std::unordered_set<IndexKey, IndexKeyHash>;

enum class RowKind : std::uint32_t { Segment = 0, Staged = 1 };
struct RowLocation {
  RowKind kind = RowKind::Segment;
  std::uint32_t number = 0;  // the segment entry or the staging slot
};

class SimilarityIndex {
 public:
  SimilarityIndex() = default;
  SimilarityIndex(SimilarityIndex&&) noexcept = default;
  SimilarityIndex& operator=(SimilarityIndex&&) noexcept = default;

  std::size_t rows() const { return library_ids_.size(); }

  // Stages one embedding of exactly 512 values (others change nothing). A key
  // staged again moves to a new slot; the old one stays stale until a repack.
  void quantize_embedding(std::int32_t library_id, std::int64_t file_id, std::span<const float> embedding);
  void push_index_row(std::int32_t library_id, std::int64_t file_id, const SignCode& code,
                      RowLocation location);
  // Registers the segment and appends one row per entry.
  void install_library_segment(std::int32_t library_id, std::unique_ptr<MappedSegment> segment);
  // Removes the library's segment from the map; its rows stay (and have no
  // vector until a segment is installed again).
  std::unique_ptr<MappedSegment> take_library_segment(std::int32_t library_id);
  void drop_library_rows(std::int32_t library_id);
  void remove_library_from_index(std::int32_t library_id);
  void remove_index_keys(const KeySet& keys);

  // The dequantised vector of a key, or nothing.
  std::optional<std::array<float, kEmbeddingDim>> indexed_embedding(std::int32_t library_id,
                                                                    std::int64_t file_id) const;
  bool has_library(std::int32_t library_id) const;

  // Readers for the search.
  std::int32_t library_id(std::uint32_t row) const { return library_ids_[row]; }
  std::int64_t file_id(std::uint32_t row) const { return file_ids_[row]; }
  const std::uint64_t* sign_words(std::uint32_t row) const { return &sign_words_[std::size_t{row} * kSignWords]; }
  // The row's values and scale, or nullptr when its segment is not mapped.
  const std::int8_t* row_values(std::uint32_t row, float& scale) const;
  // Starts loading the row's scale and values into the cache; reads neither.
  void prefetch_row_values(std::uint32_t row) const;

  // Tests watch the staged rows being taken and dropped with it.
  std::size_t staging_slots_for_tests() const { return staging_scales_.size(); }
  std::size_t mapped_bytes() const;
  // Bytes the resident arrays reserve (for the load log and the benchmark).
  std::size_t reserved_bytes() const;
  void reserve_rows(std::size_t rows);

 private:
  // Keeps the rows `keep` says yes to, in order, and repacks the staging area.
  template <typename Keep>
  void retain_rows(Keep keep);

  std::vector<std::int32_t> library_ids_;
  std::vector<std::int64_t> file_ids_;
  std::vector<std::uint64_t> sign_words_;
  std::vector<RowLocation> locations_;
  std::vector<std::int8_t> staging_values_;
  std::vector<float> staging_scales_;
  std::unordered_map<IndexKey, std::uint32_t, IndexKeyHash> key_map_;
  std::unordered_map<std::int32_t, std::unique_ptr<MappedSegment>> segments_;
};

}  // namespace orvane::domain::similarity

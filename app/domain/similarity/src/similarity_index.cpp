/*
 * Keeps one row per library and file in parallel arrays, with a hash map from the key to the row
 * number. The sign code of a row is held in memory, while its quantized values lie either in a
 * staging area or in a mapped segment, as the row's location says. New embeddings are staged, and
 * installing a segment adds rows that point into it. Removal rebuilds the arrays without the
 * unwanted rows, so row numbers do not survive it.
 */
#include "domain_similarity/similarity_index.h"

#include <algorithm>
#include <limits>

namespace orvane::domain::similarity {

// The library id is moved up to bit 40, so library 2 with file 5 starts as (2 << 40) ^ 5 and small
// ids of the two kinds do not overlap. Going through the unsigned 32-bit type keeps a negative id
// from spreading ones over the upper bits.
std::size_t IndexKeyHash::operator()(const IndexKey& k) const noexcept {
  // splitmix64 finaliser over both halves: file ids are dense small integers.
  std::uint64_t x = static_cast<std::uint64_t>(k.file_id) ^
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.library_id)) << 40);
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(x ^ (x >> 31));
}

// An embedding of the wrong length is ignored without notice, as is any new one once the slot
// numbers no longer fit in 32 bits.
void SimilarityIndex::quantize_embedding(std::int32_t library_id, std::int64_t file_id,
                                         std::span<const float> embedding) {
  if (embedding.size() != kEmbeddingDim) return;
  if (staging_scales_.size() >= std::numeric_limits<std::uint32_t>::max()) return;
  const auto q = quantize_vector(std::span<const float, kEmbeddingDim>(embedding.data(), kEmbeddingDim));
  // Taken before the scale is appended, so it is the index the new values and scale will have.
  const auto slot = static_cast<std::uint32_t>(staging_scales_.size());
  staging_values_.insert(staging_values_.end(), q.values.begin(), q.values.end());
  staging_scales_.push_back(q.scale);
  const RowLocation location{RowKind::Staged, slot};
  // A known key keeps its row and is pointed at the new slot. If it was staged before, the old
  // slot stays behind unused until retain_rows next compacts the staging area.
  if (auto it = key_map_.find({library_id, file_id}); it != key_map_.end()) {
    const std::uint32_t row = it->second;
    std::copy(q.sign_code.begin(), q.sign_code.end(), sign_words_.begin() + std::size_t{row} * kSignWords);
    locations_[row] = location;
    return;
  }
  push_index_row(library_id, file_id, q.sign_code, location);
}

void SimilarityIndex::push_index_row(std::int32_t library_id, std::int64_t file_id,
                                     const SignCode& code, RowLocation location) {
  // The new row number is the current length, so the four row arrays must always grow together.
  const auto row = static_cast<std::uint32_t>(library_ids_.size());
  auto [it, inserted] = key_map_.try_emplace({library_id, file_id}, row);
  if (!inserted) {
    // One row per key: the newer location and code replace the old ones.
    std::copy(code.begin(), code.end(), sign_words_.begin() + std::size_t{it->second} * kSignWords);
    locations_[it->second] = location;
    return;
  }
  library_ids_.push_back(library_id);
  file_ids_.push_back(file_id);
  sign_words_.insert(sign_words_.end(), code.begin(), code.end());
  locations_.push_back(location);
}

void SimilarityIndex::install_library_segment(std::int32_t library_id,
                                              std::unique_ptr<MappedSegment> segment) {
  if (!segment) return;
  // Taken before the pointer is moved; the object itself stays where it is, so the reference
  // remains good.
  const MappedSegment& seg = *segment;
  // An earlier segment of this library is unmapped here. Rows that came from it would keep their
  // old entry numbers but read from the new mapping, so drop the library's rows before installing
  // a replacement.
  segments_[library_id] = std::move(segment);
  const std::size_t needed = rows() + seg.count();
  // Grows to at least double, so that many small segments do not each force a reallocation: a
  // capacity of 1000 with 1100 needed becomes 2000.
  if (needed > library_ids_.capacity()) reserve_rows(std::max(needed, library_ids_.capacity() * 2));
  for (std::uint32_t i = 0; i < seg.count(); ++i) {
    std::int64_t file_id = 0;
    SignCode code{};
    if (!seg.read_id_and_code(i, file_id, code)) break;
    // A key that is already indexed, staged or not, is repointed at the segment's entry.
    push_index_row(library_id, file_id, code, {RowKind::Segment, i});
  }
  // Only the sign codes are kept resident; the values are read again only for
  // re-ranked candidates.
  seg.release_resident_pages();
}

// Hands over ownership but leaves the rows. Until a segment is installed again, row_values()
// returns null for those that point into it.
std::unique_ptr<MappedSegment> SimilarityIndex::take_library_segment(std::int32_t library_id) {
  auto it = segments_.find(library_id);
  if (it == segments_.end()) return nullptr;
  auto out = std::move(it->second);
  segments_.erase(it);
  return out;
}

// Copies the rows that pass `keep` into fresh arrays, in their old order, and replaces the members
// at the end, so the old rows stay readable throughout. Row numbers obtained earlier are invalid
// afterwards.
template <typename Keep>
void SimilarityIndex::retain_rows(Keep keep) {
  std::vector<std::int32_t> library_ids;
  std::vector<std::int64_t> file_ids;
  std::vector<std::uint64_t> sign_words;
  std::vector<RowLocation> locations;
  std::vector<std::int8_t> staging_values;
  std::vector<float> staging_scales;
  std::unordered_map<IndexKey, std::uint32_t, IndexKeyHash> key_map;
  const std::size_t n = rows();
  library_ids.reserve(n);
  file_ids.reserve(n);
  sign_words.reserve(n * kSignWords);
  locations.reserve(n);
  key_map.reserve(n);
  for (std::size_t r = 0; r < n; ++r) {
    if (!keep(library_ids_[r], file_ids_[r])) continue;
    auto location = locations_[r];
    // Staged values are packed again without gaps: if slot 1 of 0, 1 and 2 goes away, slot 2
    // becomes slot 1. Segment rows keep their number, since it refers to an entry in the file.
    if (location.kind == RowKind::Staged) {
      const auto slot = static_cast<std::uint32_t>(staging_scales.size());
      const auto* from = &staging_values_[std::size_t{location.number} * kEmbeddingDim];
      staging_values.insert(staging_values.end(), from, from + kEmbeddingDim);
      staging_scales.push_back(staging_scales_[location.number]);
      location.number = slot;
    }
    // Must come before the pushes, while the array's length still equals the new row's number.
    key_map.emplace(IndexKey{library_ids_[r], file_ids_[r]}, static_cast<std::uint32_t>(library_ids.size()));
    library_ids.push_back(library_ids_[r]);
    file_ids.push_back(file_ids_[r]);
    sign_words.insert(sign_words.end(), sign_words_.begin() + r * kSignWords,
                      sign_words_.begin() + (r + 1) * kSignWords);
    locations.push_back(location);
  }
  library_ids_ = std::move(library_ids);
  file_ids_ = std::move(file_ids);
  sign_words_ = std::move(sign_words);
  locations_ = std::move(locations);
  staging_values_ = std::move(staging_values);
  staging_scales_ = std::move(staging_scales);
  key_map_ = std::move(key_map);
}

// Removes staged and segment rows alike, but the library's segment stays mapped.
void SimilarityIndex::drop_library_rows(std::int32_t library_id) {
  retain_rows([&](std::int32_t lib, std::int64_t) { return lib != library_id; });
}

void SimilarityIndex::remove_library_from_index(std::int32_t library_id) {
  const bool has_rows = std::find(library_ids_.begin(), library_ids_.end(), library_id) != library_ids_.end();
  // A segment can be present without any rows and still has to be released, so both are checked.
  // Leaving early saves a rebuild of every array.
  if (!has_rows && !segments_.contains(library_id)) return;
  drop_library_rows(library_id);
  take_library_segment(library_id);  // unmapped as it goes out of scope
}

// Nothing is rebuilt when no key is indexed. A segment that held a removed file stays mapped and
// unchanged; its entry just no longer has a row.
void SimilarityIndex::remove_index_keys(const KeySet& keys) {
  const bool any = std::any_of(keys.begin(), keys.end(), [&](const IndexKey& k) { return key_map_.contains(k); });
  if (!any) return;
  retain_rows([&](std::int32_t lib, std::int64_t file) { return !keys.contains({lib, file}); });
}

// `row` must be below rows(). Null means the library's segment is not installed. A staged pointer
// lasts until the staging area grows or is rebuilt, and a segment pointer until that segment is
// released.
const std::int8_t* SimilarityIndex::row_values(std::uint32_t row, float& scale) const {
  const RowLocation location = locations_[row];
  if (location.kind == RowKind::Staged) {
    scale = staging_scales_[location.number];
    return &staging_values_[std::size_t{location.number} * kEmbeddingDim];
  }
  auto it = segments_.find(library_ids_[row]);
  if (it == segments_.end()) return nullptr;
  return it->second->values(location.number, scale);
}

// Follows the same lookup as row_values(), but a missing segment is simply skipped.
void SimilarityIndex::prefetch_row_values(std::uint32_t row) const {
  const RowLocation location = locations_[row];
  if (location.kind == RowKind::Staged) {
    const std::int8_t* values = &staging_values_[std::size_t{location.number} * kEmbeddingDim];
    for (std::size_t at = 0; at < kEmbeddingDim; at += 64) __builtin_prefetch(values + at);
    return;
  }
  auto it = segments_.find(library_ids_[row]);
  if (it != segments_.end()) it->second->prefetch_values(location.number);
}

// Empty when the key is unknown or its segment is not installed. The floats are rebuilt from the
// 8-bit values and the scale, so they approximate the original embedding.
std::optional<std::array<float, kEmbeddingDim>> SimilarityIndex::indexed_embedding(
    std::int32_t library_id, std::int64_t file_id) const {
  auto it = key_map_.find({library_id, file_id});
  if (it == key_map_.end()) return std::nullopt;
  float scale = 0;
  const std::int8_t* values = row_values(it->second, scale);
  if (values == nullptr) return std::nullopt;
  return dequantize(scale, values);
}

// The segment lookup comes first because it is quick; the scan over the rows finds libraries that
// have staged rows only.
bool SimilarityIndex::has_library(std::int32_t library_id) const {
  return segments_.contains(library_id) ||
         std::find(library_ids_.begin(), library_ids_.end(), library_id) != library_ids_.end();
}

// Counts the length of the mappings, not how much of them is resident.
std::size_t SimilarityIndex::mapped_bytes() const {
  std::size_t total = 0;
  for (const auto& [id, seg] : segments_) total += seg->mapped_length();
  return total;
}

// Uses capacities, so space reserved but not yet filled is included. The key map and the mapped
// segments are not.
std::size_t SimilarityIndex::reserved_bytes() const {
  return library_ids_.capacity() * 4 + file_ids_.capacity() * 8 + sign_words_.capacity() * 8 +
         locations_.capacity() * sizeof(RowLocation) + staging_values_.capacity() +
         staging_scales_.capacity() * 4;
}

// The staging arrays are left out because segment rows keep their values in the mapping.
void SimilarityIndex::reserve_rows(std::size_t n) {
  library_ids_.reserve(n);
  file_ids_.reserve(n);
  sign_words_.reserve(n * kSignWords);
  locations_.reserve(n);
  key_map_.reserve(n);
}

}  // namespace orvane::domain::similarity

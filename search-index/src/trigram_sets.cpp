/*
 * Turns live roaring bitmaps, one per trigram, into compact read-only buffers and keeps them in an
 * array sorted by trigram. Live sets come in through freeze or merge, which write one buffer per
 * set in parallel; adopt takes sets that are frozen already. Lookups binary-search the array, so
 * every way in must deliver ascending, distinct trigrams. Reading a set makes a view over its
 * buffer, and changing one means building a new bitmap and freezing it again.
 */
#include "search_index/trigram_sets.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

namespace orvane::search_index {
namespace {

constexpr std::size_t kAlignment = kFrozenAlignment;

void compact(RowSet& set) {
  set.runOptimize();
  set.shrinkToFit();
}

}  // namespace

FrozenRowSet::FrozenRowSet(const RowSet& rows) : cardinality_(saturate_u32(rows.cardinality())) {
  // An empty set keeps no buffer; view() and thaw() take a null data_ as the empty set.
  if (cardinality_ == 0) return;
  const std::size_t bytes = roaring_bitmap_frozen_size_in_bytes(&rows.roaring);
  // aligned_alloc wants a multiple of the alignment: at 32, 100 bytes become (100 + 31) / 32 * 32
  // = 128. bytes_ keeps the exact 100, since the frozen view is refused for any other length.
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  data_.reset(static_cast<char*>(std::aligned_alloc(kAlignment, rounded)));
  if (!data_) throw std::bad_alloc();
  roaring_bitmap_frozen_serialize(&rows.roaring, data_.get());
  bytes_ = static_cast<std::uint32_t>(bytes);
}

// Rounded up so that sets laid end to end in one block each start aligned. An empty set takes 0
// bytes, matching frozen_into, which writes nothing for it.
std::size_t FrozenRowSet::block_bytes(const RowSet& rows) {
  if (rows.isEmpty()) return 0;
  const std::size_t bytes = roaring_bitmap_frozen_size_in_bytes(&rows.roaring);
  return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

// `at` must be aligned to kAlignment with block_bytes(rows) of room, and the memory must outlive
// the returned set, which points into it.
FrozenRowSet FrozenRowSet::frozen_into(const RowSet& rows, char* at) {
  FrozenRowSet out;
  out.cardinality_ = saturate_u32(rows.cardinality());
  if (out.cardinality_ == 0) return out;
  roaring_bitmap_frozen_serialize(&rows.roaring, at);
  out.bytes_ = static_cast<std::uint32_t>(roaring_bitmap_frozen_size_in_bytes(&rows.roaring));
  out.data_ = std::unique_ptr<char, FrozenBufferFree>(at, FrozenBufferFree{false});
  return out;
}

// The copy gets a buffer of its own, even when `other` points into a shared block.
FrozenRowSet::FrozenRowSet(const FrozenRowSet& other) : bytes_(other.bytes_), cardinality_(other.cardinality_) {
  if (!other.data_) return;
  const std::size_t rounded = (std::size_t{bytes_} + kAlignment - 1) / kAlignment * kAlignment;
  data_.reset(static_cast<char*>(std::aligned_alloc(kAlignment, rounded)));
  if (!data_) throw std::bad_alloc();
  std::memcpy(data_.get(), other.data_.get(), bytes_);
}

FrozenRowSet& FrozenRowSet::operator=(const FrozenRowSet& other) {
  // The temporary is complete before this set changes, so a failed allocation leaves the old value
  // in place.
  if (this != &other) *this = FrozenRowSet(other);
  return *this;
}

RowSetView FrozenRowSet::view() const {
  if (data_) {
    if (const roaring_bitmap_t* v = roaring_bitmap_frozen_view(data_.get(), bytes_)) return RowSetView(v);
  }
  // Empty, or a view that could not be made (no memory): an empty set, as a
  // set that could not be read would be anywhere else.
  return RowSetView(roaring_bitmap_create());
}

RowSet FrozenRowSet::thaw() const {
  if (!data_) return {};
  // The copy is made while the temporary view still lives, and no longer depends on the frozen
  // buffer.
  return RowSet(roaring_bitmap_copy(view().get()));
}

bool FrozenRowSet::operator==(const FrozenRowSet& other) const {
  if (cardinality_ != other.cardinality_) return false;
  // Compares the rows, not the bytes: equal sets may be stored in different container kinds.
  return roaring_bitmap_equals(view().get(), other.view().get());
}

namespace {

TrigramPostings sorted_postings(std::unordered_map<Trigram, RowSet>&& sets) {
  TrigramPostings live;
  live.reserve(sets.size());
  for (auto& [t, rows] : sets) live.emplace_back(t, std::move(rows));
  sets.clear();
  std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return live;
}

}  // namespace

TrigramSets TrigramSets::freeze(std::unordered_map<Trigram, RowSet>&& sets) {
  return freeze(sorted_postings(std::move(sets)));
}

TrigramSets TrigramSets::freeze(TrigramPostings&& live) {
  TrigramSets out;
  out.entries_.resize(live.size());
  // Each live set is freed as soon as it is frozen, so the two forms are held
  // together for a few sets at a time only.
  tbb::parallel_for(std::size_t{0}, live.size(), [&](std::size_t k) {
    // Slot k belongs to one iteration, so no lock is needed, and the entries keep the order of
    // `live`.
    out.entries_[k] = Entry(live[k].first, FrozenRowSet(live[k].second));
    live[k].second = RowSet();
  });
  live.clear();
  return out;
}

TrigramSets TrigramSets::adopt(const std::vector<Trigram>& trigrams, std::vector<FrozenRowSet>&& sets) {
  TrigramSets out;
  out.entries_.reserve(trigrams.size());
  // Paired by position up to the shorter input: 5 trigrams with 3 sets give 3 entries.
  for (std::size_t k = 0; k < trigrams.size() && k < sets.size(); ++k) {
    out.entries_.emplace_back(trigrams[k], std::move(sets[k]));
  }
  sets.clear();
  return out;
}

TrigramSets TrigramSets::adopt(const std::vector<Trigram>& trigrams, std::vector<FrozenRowSet>&& sets,
                               std::vector<std::unique_ptr<char, void (*)(char*)>>&& blocks) {
  TrigramSets out = adopt(trigrams, std::move(sets));
  // The sets may point into these blocks, so they are kept together; moving the vector leaves the
  // bytes where they are.
  out.blocks_ = std::move(blocks);
  return out;
}

void TrigramSets::merge(std::unordered_map<Trigram, RowSet>&& from) { merge(sorted_postings(std::move(from))); }

void TrigramSets::merge(TrigramPostings&& live) {
  if (entries_.empty()) {
    *this = freeze(std::move(live));
    return;
  }
  std::vector<Entry> fresh(live.size());
  // Bytes rather than vector<bool>, whose packed bits would make neighbouring iterations write the
  // same word.
  std::vector<std::uint8_t> is_fresh(live.size(), 0);
  // entries_ keeps its size throughout this loop, so searches in other threads stay valid; they
  // read only trigrams, while the writes touch only row sets.
  tbb::parallel_for(std::size_t{0}, live.size(), [&](std::size_t k) {
    const Trigram t = live[k].first;
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), t,
                                     [](const Entry& e, Trigram x) { return e.first < x; });
    if (at != entries_.end() && at->first == t) {
      // Distinct trigrams land on distinct entries: no two threads share one.
      FrozenRowSet& held = at->second;
      // The union owns its memory, so the old buffer can be replaced two lines below.
      RowSet joined(roaring_bitmap_or(held.view().get(), &live[k].second.roaring));
      compact(joined);
      held = FrozenRowSet(joined);
    } else {
      fresh[k] = Entry(t, FrozenRowSet(live[k].second));
      is_fresh[k] = 1;
    }
    live[k].second = RowSet();
  });
  live.clear();
  // The new trigrams come ascending, as `live` does: one merge of two sorted
  // runs, not a sort of every entry.
  const auto held = static_cast<std::ptrdiff_t>(entries_.size());
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    // Held 1, 5, 9 and live 5, 7: 5 was joined in place and 7 is appended, giving 1, 5, 9, 7,
    // which the merge below makes 1, 5, 7, 9.
    if (is_fresh[k]) entries_.push_back(std::move(fresh[k]));
  }
  std::inplace_merge(entries_.begin(), entries_.begin() + held, entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
}

std::unordered_map<Trigram, RowSet> TrigramSets::thaw() const {
  std::unordered_map<Trigram, RowSet> out;
  out.reserve(entries_.size());
  for (const auto& [t, rows] : entries_) out.emplace(t, rows.thaw());
  return out;
}

// The pointer leads into entries_, so a later merge may invalidate it; an absent trigram gives
// null.
const FrozenRowSet* TrigramSets::find(Trigram t) const {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), t,
                                   [](const Entry& e, Trigram x) { return e.first < x; });
  return at != entries_.end() && at->first == t ? &at->second : nullptr;
}

}  // namespace orvane::search_index

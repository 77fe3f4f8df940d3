#pragma once
// Each trigram's rows in the bitmap library's frozen form, one flat buffer per
// trigram. A live bitmap allocates every container (and its header) on its
// own, a fifth again over its data at a million rows; a frozen buffer holds
// the data alone and is read through a view made for the moment.
#include <roaring/roaring.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "search_index/row_set.h"

namespace orvane::search_index {

using Trigram = std::uint32_t;
// Live sets of distinct trigrams, ascending by trigram.
using TrigramPostings = std::vector<std::pair<Trigram, RowSet>>;

struct RowSetViewFree {
  void operator()(const roaring_bitmap_t* view) const { roaring_bitmap_free(view); }
};
// A read-only bitmap over a frozen buffer (or, for an empty set, a bitmap of
// its own); the buffer must outlive it.
using RowSetView = std::unique_ptr<const roaring_bitmap_t, RowSetViewFree>;

// Frozen views read their buffer in place and want it this aligned.
inline constexpr std::size_t kFrozenAlignment = 32;

struct FrozenBufferFree {
  bool owned = true;  // not for a set frozen into a block held elsewhere
  void operator()(char* p) const {
    if (owned) std::free(p);
  }
};

class FrozenRowSet {
 public:
  FrozenRowSet() = default;
  explicit FrozenRowSet(const RowSet& rows);
  FrozenRowSet(const FrozenRowSet& other);
  FrozenRowSet& operator=(const FrozenRowSet& other);
  FrozenRowSet(FrozenRowSet&&) noexcept = default;
  FrozenRowSet& operator=(FrozenRowSet&&) noexcept = default;

  // The bytes `rows` takes frozen into a block (a multiple of the alignment
  // frozen views want), and the set frozen at `at` within such a block: the
  // block's owner keeps it for as long as the set is read.
  static std::size_t block_bytes(const RowSet& rows);
  static FrozenRowSet frozen_into(const RowSet& rows, char* at);

  std::uint64_t cardinality() const { return cardinality_; }
  bool isEmpty() const { return cardinality_ == 0; }
  // Bytes of the frozen buffer.
  std::size_t bytes() const { return bytes_; }
  RowSetView view() const;
  // A live copy, for changing or for keeping past the buffer.
  RowSet thaw() const;
  bool operator==(const FrozenRowSet& other) const;

 private:
  std::unique_ptr<char, FrozenBufferFree> data_;
  std::uint32_t bytes_ = 0;
  std::uint32_t cardinality_ = 0;
};

// Trigram -> frozen rows, ascending by trigram. Built whole (`freeze`) or
// joined with further live sets (`merge`); read only otherwise.
class TrigramSets {
 public:
  using Entry = std::pair<Trigram, FrozenRowSet>;

  // Freezes every set of `sets`, freeing each live set once frozen.
  static TrigramSets freeze(std::unordered_map<Trigram, RowSet>&& sets);
  static TrigramSets freeze(TrigramPostings&& sets);
  // Sets already frozen, `trigrams` ascending and distinct, one set each.
  static TrigramSets adopt(const std::vector<Trigram>& trigrams, std::vector<FrozenRowSet>&& sets);
  // The same with sets frozen into `blocks`, held here as long as the sets.
  static TrigramSets adopt(const std::vector<Trigram>& trigrams, std::vector<FrozenRowSet>&& sets,
                           std::vector<std::unique_ptr<char, void (*)(char*)>>&& blocks);

  TrigramSets() = default;
  // A copy's sets are its own: the blocks stay with the original.
  TrigramSets(const TrigramSets& other) : entries_(other.entries_) {}
  TrigramSets& operator=(const TrigramSets& other) {
    if (this != &other) *this = TrigramSets(other);
    return *this;
  }
  TrigramSets(TrigramSets&&) noexcept = default;
  TrigramSets& operator=(TrigramSets&&) noexcept = default;
  // Adds `from`'s rows: sets of trigrams held already are joined with them.
  void merge(std::unordered_map<Trigram, RowSet>&& from);
  void merge(TrigramPostings&& from);
  // Every set as a live copy.
  std::unordered_map<Trigram, RowSet> thaw() const;

  const FrozenRowSet* find(Trigram t) const;
  std::size_t count(Trigram t) const { return find(t) ? 1 : 0; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  bool operator==(const TrigramSets& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry> entries_;
  // Buffers sets were frozen into together (a set freed alone frees nothing
  // of them); declared after the sets, so freed after them.
  std::vector<std::unique_ptr<char, void (*)(char*)>> blocks_;
};

}  // namespace orvane::search_index

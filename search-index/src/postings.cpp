#include "postings.h"

#include "scratch_allocator.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <utility>

namespace orvane::search_index {
namespace {

constexpr std::size_t kShards = 64;
// 256 ids per chunk, so an entry packs the trigram (24 bits) and the id's
// place in its chunk (8 bits) into 32 bits.
constexpr std::size_t kChunk = 256;

std::size_t shard_of(Trigram t) { return (t * 2654435761u) >> 26; }  // top 6 bits of 32

void compact(RowSet& set) {
  set.runOptimize();
  set.shrinkToFit();
}

// One chunk's (trigram, place) entries grouped by shard.
struct ChunkEntries {
  ScratchVector<std::uint32_t> entries;
  std::array<std::uint32_t, kShards + 1> start{};
};

// Dense numbers 0, 1, ... for a shard's distinct trigrams, in the order they
// are first met, in an open-addressed table.
class TrigramSlots {
 public:
  TrigramSlots() : keys_(std::size_t{1} << 10, kEmpty), values_(keys_.size()) {}

  std::uint32_t insert(Trigram t) {
    std::size_t at = home(t);
    for (; keys_[at] != kEmpty; at = (at + 1) & mask()) {
      if (keys_[at] == t) return values_[at];
    }
    keys_[at] = t;
    values_[at] = static_cast<std::uint32_t>(trigrams_.size());
    trigrams_.push_back(t);
    if (trigrams_.size() * 2 > keys_.size()) grow();
    return static_cast<std::uint32_t>(trigrams_.size() - 1);
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(trigrams_.size()); }
  Trigram trigram(std::uint32_t d) const { return trigrams_[d]; }

 private:
  static constexpr Trigram kEmpty = 0xFFFFFFFFu;  // trigrams take 24 bits
  std::size_t mask() const { return keys_.size() - 1; }
  // A full mix, not the shard's multiplier: that one's top bits are the same
  // for every trigram of a shard.
  std::size_t home(Trigram t) const {
    std::uint32_t h = t;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h & mask();
  }
  void grow() {
    ScratchVector<Trigram> keys(keys_.size() * 2, kEmpty);
    ScratchVector<std::uint32_t> values(keys.size());
    keys_.swap(keys);
    values_.swap(values);
    for (std::uint32_t d = 0; d < trigrams_.size(); ++d) {
      std::size_t at = home(trigrams_[d]);
      while (keys_[at] != kEmpty) at = (at + 1) & mask();
      keys_[at] = trigrams_[d];
      values_[at] = d;
    }
  }

  ScratchVector<Trigram> keys_;
  ScratchVector<std::uint32_t> values_;
  ScratchVector<Trigram> trigrams_;
};

}  // namespace

TrigramPostings build_postings(const std::vector<std::uint32_t>& ids,
                               const std::function<void(std::size_t, std::vector<Trigram>&)>& trigrams_of) {
  // Scratch lives in a few large flat arrays rather than many small lists, so
  // once freed it leaves no holes between the sets that stay.
  const std::size_t chunks = (ids.size() + kChunk - 1) / kChunk;
  ScratchVector<ChunkEntries> local(chunks);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    std::vector<Trigram> grams;
    // From the ordinary heap, which reuses what the chunk before freed: a
    // chunk's entries pass the size the scratch allocator maps afresh, and
    // mapping and unmapping on every core at once serialises in the kernel.
    std::vector<std::uint32_t> unsorted;
    std::array<std::uint32_t, kShards + 1> count{};
    const std::size_t first = c * kChunk;
    const std::size_t end = std::min(ids.size(), first + kChunk);
    for (std::size_t i = first; i < end; ++i) {
      grams.clear();
      trigrams_of(i, grams);
      for (Trigram t : grams) {
        unsorted.push_back(((t & 0xFFFFFFu) << 8) | static_cast<std::uint32_t>(i - first));
        ++count[shard_of(t & 0xFFFFFFu) + 1];
      }
    }
    ChunkEntries& out = local[c];
    for (std::size_t s = 0; s < kShards; ++s) count[s + 1] += count[s];
    out.start = count;
    out.entries.resize(unsorted.size());
    for (std::uint32_t e : unsorted) out.entries[count[shard_of(e >> 8)]++] = e;
  });
  std::array<std::vector<std::pair<Trigram, RowSet>>, kShards> built;
  tbb::parallel_for(std::size_t{0}, kShards, [&](std::size_t s) {
    // A counting sort by trigram: the entries are visited in chunk order,
    // which is id order, so each trigram's ids land ascending in its stretch.
    // Each entry's trigram is swapped for its dense number as it is counted,
    // so the second pass looks nothing up (a shard writes only its own
    // stretch of each chunk).
    TrigramSlots slots;
    ScratchVector<std::uint32_t> count;
    for (ChunkEntries& chunk : local) {
      for (std::uint32_t k = chunk.start[s]; k < chunk.start[s + 1]; ++k) {
        const std::uint32_t e = chunk.entries[k];
        const std::uint32_t d = slots.insert(e >> 8);
        if (d == count.size()) count.push_back(0);
        ++count[d];
        chunk.entries[k] = (d << 8) | (e & 0xFFu);
      }
    }
    ScratchVector<std::uint32_t> place(count.size() + 1, 0);
    for (std::size_t d = 0; d < count.size(); ++d) place[d + 1] = place[d] + count[d];
    ScratchVector<std::uint32_t>().swap(count);
    ScratchVector<std::uint32_t> sorted(place.back());
    for (std::size_t c = 0; c < chunks; ++c) {
      const ChunkEntries& chunk = local[c];
      for (std::uint32_t k = chunk.start[s]; k < chunk.start[s + 1]; ++k) {
        const std::uint32_t e = chunk.entries[k];
        sorted[place[e >> 8]++] = ids[c * kChunk + (e & 0xFFu)];
      }
    }
    // `place[d]` now ends trigram d's stretch, which begins where d - 1's ends.
    built[s].reserve(slots.size());
    for (std::uint32_t d = 0; d < slots.size(); ++d) {
      const std::uint32_t begin = d == 0 ? 0 : place[d - 1];
      RowSet set;
      set.addMany(place[d] - begin, sorted.data() + begin);
      compact(set);
      built[s].emplace_back(slots.trigram(d), std::move(set));
    }
  });
  ScratchVector<ChunkEntries>().swap(local);
  // The shards side by side in one list, sorted by trigram: whoever takes it
  // walks it in step with a sorted list instead of looking each one up.
  std::array<std::size_t, kShards + 1> at{};
  for (std::size_t s = 0; s < kShards; ++s) at[s + 1] = at[s] + built[s].size();
  TrigramPostings out(at[kShards]);
  tbb::parallel_for(std::size_t{0}, kShards, [&](std::size_t s) {
    std::move(built[s].begin(), built[s].end(), out.begin() + static_cast<std::ptrdiff_t>(at[s]));
    std::vector<std::pair<Trigram, RowSet>>().swap(built[s]);
  });
  tbb::parallel_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace orvane::search_index

#include "postings.h"

#include "scratch_allocator.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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

}  // namespace

std::unordered_map<Trigram, RowSet> build_postings(
    const std::vector<std::uint32_t>& ids,
    const std::function<void(std::size_t, std::vector<Trigram>&)>& trigrams_of) {
  // Scratch lives in a few large flat arrays rather than many small lists, so
  // once freed it leaves no holes between the sets that stay.
  const std::size_t chunks = (ids.size() + kChunk - 1) / kChunk;
  ScratchVector<ChunkEntries> local(chunks);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    std::vector<Trigram> grams;
    ScratchVector<std::uint32_t> unsorted;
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
    std::size_t total = 0;
    for (const auto& chunk : local) total += chunk.start[s + 1] - chunk.start[s];
    ScratchVector<std::uint64_t> keys;  // trigram << 32 | id
    keys.reserve(total);
    for (std::size_t c = 0; c < chunks; ++c) {
      const ChunkEntries& chunk = local[c];
      for (std::uint32_t k = chunk.start[s]; k < chunk.start[s + 1]; ++k) {
        const std::uint32_t e = chunk.entries[k];
        keys.push_back((std::uint64_t{e >> 8} << 32) | ids[c * kChunk + (e & 0xFFu)]);
      }
    }
    std::sort(keys.begin(), keys.end());
    ScratchVector<std::uint32_t> list;
    for (std::size_t k = 0; k < keys.size();) {
      const auto t = static_cast<Trigram>(keys[k] >> 32);
      list.clear();
      for (; k < keys.size() && (keys[k] >> 32) == t; ++k) {
        const auto id = static_cast<std::uint32_t>(keys[k]);
        if (list.empty() || list.back() != id) list.push_back(id);
      }
      RowSet set;
      set.addMany(list.size(), list.data());
      compact(set);
      built[s].emplace_back(t, std::move(set));
    }
  });
  ScratchVector<ChunkEntries>().swap(local);
  std::unordered_map<Trigram, RowSet> out;
  std::size_t total = 0;
  for (const auto& b : built) total += b.size();
  out.reserve(total);
  for (auto& b : built) {
    for (auto& [t, set] : b) out.emplace(t, std::move(set));
  }
  return out;
}

}  // namespace orvane::search_index

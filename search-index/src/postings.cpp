#include "postings.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <array>
#include <utility>

namespace orvane::search_index {
namespace {

constexpr std::size_t kShards = 64;
constexpr std::size_t kChunk = 4096;

using Lists = std::unordered_map<Trigram, std::vector<std::uint32_t>>;

std::size_t shard_of(Trigram t) { return (t * 2654435761u) >> 26; }  // top 6 bits of 32

void compact(RowSet& set) {
  set.runOptimize();
  set.shrinkToFit();
}

}  // namespace

std::unordered_map<Trigram, RowSet> build_postings(
    const std::vector<std::uint32_t>& ids,
    const std::function<void(std::size_t, std::vector<Trigram>&)>& trigrams_of) {
  const std::size_t chunks = (ids.size() + kChunk - 1) / kChunk;
  std::vector<std::array<Lists, kShards>> local(chunks);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    std::vector<Trigram> grams;
    const std::size_t end = std::min(ids.size(), (c + 1) * kChunk);
    for (std::size_t i = c * kChunk; i < end; ++i) {
      grams.clear();
      trigrams_of(i, grams);
      for (Trigram t : grams) local[c][shard_of(t)][t].push_back(ids[i]);
    }
  });
  std::array<std::vector<std::pair<Trigram, RowSet>>, kShards> built;
  tbb::parallel_for(std::size_t{0}, kShards, [&](std::size_t s) {
    Lists joined;
    for (auto& chunk : local) {
      for (auto& [t, list] : chunk[s]) {
        auto& into = joined[t];
        into.insert(into.end(), list.begin(), list.end());
      }
      Lists().swap(chunk[s]);
    }
    built[s].reserve(joined.size());
    for (auto& [t, list] : joined) {
      RowSet set;
      set.addMany(list.size(), list.data());
      compact(set);
      built[s].emplace_back(t, std::move(set));
    }
  });
  std::unordered_map<Trigram, RowSet> out;
  std::size_t total = 0;
  for (const auto& b : built) total += b.size();
  out.reserve(total);
  for (auto& b : built) {
    for (auto& [t, set] : b) out.emplace(t, std::move(set));
  }
  return out;
}

void merge_postings(std::unordered_map<Trigram, RowSet>& into,
                    std::unordered_map<Trigram, RowSet>&& from) {
  if (into.empty()) {
    into = std::move(from);
    return;
  }
  for (auto& [t, set] : from) {
    auto [it, fresh] = into.try_emplace(t, std::move(set));
    if (!fresh) {
      it->second |= set;
      compact(it->second);
    }
  }
}

}  // namespace orvane::search_index

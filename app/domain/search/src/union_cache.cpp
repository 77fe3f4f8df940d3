/*
 * Keeps shared entries by folder id, at most kMaxSlots of them, and drops the least recently used.
 * An entry is handed out only for the generation and epoch it was stored under. When the lock
 * fails, get reports a miss and insert does nothing.
 */
#include "domain_search/union_cache.h"

#include <algorithm>

namespace orvane::domain::search {

// Call with the lock held. Stamps 4 and 7 give 8; an empty map gives 1.
std::uint64_t UnionCache::next_tick(const Map& map) {
  std::uint64_t largest = 0;
  for (const auto& [id, slot] : map) largest = std::max(largest, slot.last_used);
  return largest + 1;
}

std::shared_ptr<const UnionEntry> UnionCache::get(std::uint32_t folder_id,
                                                  std::uint64_t generation, std::uint64_t epoch) {
  auto guard = slots_.lock();
  if (!guard) return nullptr;
  Map& map = **guard;
  auto it = map.find(folder_id);
  if (it == map.end()) return nullptr;
  if (it->second.generation != generation || it->second.epoch != epoch) return nullptr;
  it->second.last_used = next_tick(map);
  return it->second.entry;
}

void UnionCache::insert(std::uint32_t folder_id, std::uint64_t generation, std::uint64_t epoch,
                        std::shared_ptr<const UnionEntry> entry) {
  auto guard = slots_.lock();
  if (!guard) return;
  Map& map = **guard;
  std::uint64_t tick = next_tick(map);
  // The new slot has the highest tick, so the eviction below takes older ones first.
  map[folder_id] = Slot{std::move(entry), generation, epoch, tick};
  while (map.size() > kMaxSlots) {
    auto oldest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    map.erase(oldest);
  }
}

std::size_t UnionCache::size() {
  auto guard = slots_.lock_ignoring_poison();
  return guard->size();
}

}  // namespace orvane::domain::search

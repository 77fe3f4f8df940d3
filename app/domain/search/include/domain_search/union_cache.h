#pragma once
// The rows of recently used collection folders (the union of every collection
// in a folder's subtree), kept while the index generation and the data epoch
// they were built under stay current. At most 32 folders, least recently used
// leaves first.
#include <roaring/roaring.hh>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "base/poisonable_mutex.h"

namespace orvane::domain::search {

using RowSet = Roaring;

struct UnionEntry {
  RowSet rows;
  std::uint32_t contributed_count = 0;
  std::uint32_t skipped_smart_count = 0;
};

class UnionCache {
 public:
  static constexpr std::size_t kMaxSlots = 32;

  // The entry of a folder when it was built under `generation` and `epoch`;
  // a hit becomes the most recently used. A poisoned lock misses.
  std::shared_ptr<const UnionEntry> get(std::uint32_t folder_id, std::uint64_t generation,
                                        std::uint64_t epoch);
  // Stores (or replaces) a folder's entry; evicts the least recently used past
  // 32 slots. A poisoned lock stores nothing.
  void insert(std::uint32_t folder_id, std::uint64_t generation, std::uint64_t epoch,
              std::shared_ptr<const UnionEntry> entry);

  std::size_t size();

 private:
  struct Slot {
    std::shared_ptr<const UnionEntry> entry;
    std::uint64_t generation = 0;
    std::uint64_t epoch = 0;
    std::uint64_t last_used = 0;
  };
  using Map = std::unordered_map<std::uint32_t, Slot>;
  static std::uint64_t next_tick(const Map& map);
  PoisonableMutex<Map> slots_;
};

}  // namespace orvane::domain::search

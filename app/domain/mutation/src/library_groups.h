#pragma once
// Sounds grouped by library for one-transaction-per-library work: repeated
// sounds dropped, libraries and files in first-seen order.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace orvane::domain::mutation {

template <typename Item>
struct LibraryGroup {
  std::uint32_t library_id = 0;
  std::vector<Item> items;
};

// `key(item)` gives (library id, file id).
template <typename Item, typename Key>
std::vector<LibraryGroup<Item>> group_by_library(const std::vector<Item>& items, Key key) {
  std::vector<LibraryGroup<Item>> groups;
  std::set<std::pair<std::uint32_t, std::int64_t>> seen;
  for (const Item& item : items) {
    auto k = key(item);
    if (!seen.insert(k).second) continue;
    auto it = groups.begin();
    while (it != groups.end() && it->library_id != k.first) ++it;
    if (it == groups.end()) it = groups.insert(groups.end(), LibraryGroup<Item>{k.first, {}});
    it->items.push_back(item);
  }
  return groups;
}

template <typename Item>
std::vector<std::uint32_t> library_ids_of(const std::vector<LibraryGroup<Item>>& groups) {
  std::vector<std::uint32_t> ids;
  for (const auto& g : groups) ids.push_back(g.library_id);
  return ids;
}

}  // namespace orvane::domain::mutation

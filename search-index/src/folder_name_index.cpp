/*
 * Keeps folder paths by id in one sorted vector whose texts lie in shared pools, and builds a
 * trigram index over the normalized paths of a scope's nodes. Lookups and writes by id share one
 * binary search, so whatever adds entries has to leave them in ascending id order. The builder
 * collects entries, derives postings from them, then hands them over with the scope's pool.
 */
#include "search_index/folder_name_index.h"

#include <algorithm>
#include <stdexcept>

#include "postings.h"
#include "search_index/text.h"

namespace orvane::search_index {
namespace {

auto entry_position(const std::vector<FolderPaths::Entry>& entries, std::uint32_t id) {
  return std::lower_bound(entries.begin(), entries.end(), id,
                          [](const FolderPaths::Entry& e, std::uint32_t v) { return e.first < v; });
}

}  // namespace

const FolderPath* FolderPaths::find(std::uint32_t id) const {
  auto it = entry_position(entries_, id);
  return it != entries_.end() && it->first == id ? &it->second : nullptr;
}

FolderPath FolderPaths::at(std::uint32_t id) const {
  if (const FolderPath* p = find(id)) return *p;
  throw std::out_of_range("no folder path with this id");
}

void FolderPaths::set(std::uint32_t id, std::string_view path) {
  // The first set opens a pool of this object's own; pools taken in by share are not written here.
  if (!own_) {
    own_ = std::make_shared<PathPool>();
    pools_.push_back(own_);
  }
  const FolderPath stored = own_->store(path);
  auto it = entry_position(entries_, id);
  if (it != entries_.end() && it->first == id) {
    entries_[static_cast<std::size_t>(it - entries_.begin())].second = stored;
  } else {
    entries_.insert(it, Entry{id, stored});
  }
}

void FolderPaths::share(const std::shared_ptr<PathPool>& pool, std::vector<Entry> entries) {
  if (std::find(pools_.begin(), pools_.end(), pool) == pools_.end()) pools_.push_back(pool);
  if (entries_.empty()) {
    entries_ = std::move(entries);
  } else {
    // Appended without sorting: the new ids must be ascending and above those held, or find misses
    // them.
    entries_.insert(entries_.end(), entries.begin(), entries.end());
  }
}

FolderNameIndex build_folder_name_index(const ScopeIndex& scope) {
  FolderNameIndex out;
  std::vector<FolderPaths::Entry> entries;
  std::vector<std::uint32_t> ids;
  for (const DirNode& node : scope.nodes.all()) {
    if (node.path.empty()) continue;
    entries.emplace_back(node.id, node.path);
    ids.push_back(node.id);
  }
  // Positions in ids and entries match, so i picks the path of ids[i]; entries may be moved away
  // only afterwards.
  auto postings = build_postings(ids, [&](std::size_t i, std::vector<Trigram>& grams) {
    grams = extract_trigrams(normalize_text(entries[i].second));
  });
  out.trigrams.reserve(postings.size());
  for (auto& [t, rows] : postings) out.trigrams.emplace(t, std::move(rows));
  out.paths.share(scope.pool(), std::move(entries));
  return out;
}

}  // namespace orvane::search_index

#include "catalogue_match.h"

#include <functional>

namespace orvane::infra::scan {
namespace {

std::size_t hash_path(std::string_view path) { return std::hash<std::string_view>{}(path); }

}  // namespace

CatalogueMatch::CatalogueMatch(const std::vector<ScanEntry>& entries)
    : entries_(entries), match_(entries.size(), kNoRow) {
  // At most half full, so probe runs stay short.
  std::size_t capacity = 16;
  while (capacity < entries.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t s = hash_path(entries[i].relative_path) & mask_;
    while (slots_[s] != 0) s = (s + 1) & mask_;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
}

void CatalogueMatch::add(std::string_view path, const CatalogueRow& row) {
  ++row_count_;
  bool found = false;
  // Every listed file with this path (a listing should hold it once) takes the row.
  for (std::size_t s = hash_path(path) & mask_; slots_[s] != 0; s = (s + 1) & mask_) {
    const std::size_t i = slots_[s] - 1;
    if (entries_[i].relative_path == path) {
      match_[i] = static_cast<std::uint32_t>(matched_.size());
      found = true;
    }
  }
  if (found) {
    matched_.push_back(row);
    return;
  }
  const auto slash = path.rfind('/');
  vanished_.push_back({row.id, row.size_bytes,
                       std::string(slash == std::string_view::npos ? path : path.substr(slash + 1))});
}

}  // namespace orvane::infra::scan

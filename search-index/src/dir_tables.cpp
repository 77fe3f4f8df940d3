// The folder table and the rows of each folder, in their compact forms.
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <stdexcept>

#include "search_index/scope_index.h"

namespace orvane::search_index {

DirNode* DirTable::find(std::uint32_t id) {
  return const_cast<DirNode*>(static_cast<const DirTable&>(*this).find(id));
}

const DirNode* DirTable::find(std::uint32_t id) const {
  if (id < nodes_.size() && nodes_[id].id == id) return &nodes_[id];
  auto it = std::lower_bound(nodes_.begin(), nodes_.end(), id,
                             [](const DirNode& n, std::uint32_t v) { return n.id < v; });
  return it != nodes_.end() && it->id == id ? &*it : nullptr;
}

DirNode& DirTable::at(std::uint32_t id) {
  if (DirNode* n = find(id)) return *n;
  throw std::out_of_range("no folder with this id");
}

const DirNode& DirTable::at(std::uint32_t id) const {
  if (const DirNode* n = find(id)) return *n;
  throw std::out_of_range("no folder with this id");
}

DirNode& DirTable::put(DirNode node) {
  if (nodes_.empty() || nodes_.back().id < node.id) return nodes_.emplace_back(std::move(node));
  if (DirNode* existing = find(node.id)) return *existing = std::move(node);
  auto it = std::lower_bound(nodes_.begin(), nodes_.end(), node.id,
                             [](const DirNode& n, std::uint32_t v) { return n.id < v; });
  return *nodes_.insert(it, std::move(node));
}

DirFiles DirFiles::from_pairs(std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs) {
  tbb::parallel_sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  DirFiles out;
  std::vector<std::uint32_t> rows;
  rows.reserve(pairs.size());
  for (const auto& [dir, row] : pairs) {
    if (out.ids_.empty() || out.ids_.back() != dir) {
      out.ids_.push_back(dir);
      out.starts_.push_back(static_cast<std::uint32_t>(rows.size()));
    }
    rows.push_back(row);
  }
  out.starts_.push_back(static_cast<std::uint32_t>(rows.size()));
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(pairs);
  out.rows_ = PackedRows(rows);
  out.ids_.shrink_to_fit();
  out.starts_.shrink_to_fit();
  return out;
}

std::ptrdiff_t DirFiles::position(std::uint32_t dir_id) const {
  auto it = std::lower_bound(ids_.begin(), ids_.end(), dir_id);
  if (it == ids_.end() || *it != dir_id) return -1;
  const auto i = it - ids_.begin();
  if (!moved_out_.empty() && moved_out_[static_cast<std::size_t>(i)]) return -1;
  return i;
}

bool DirFiles::contains(std::uint32_t dir_id) const {
  return position(dir_id) >= 0 || edited_.count(dir_id) != 0;
}

RowSet DirFiles::rows(std::uint32_t dir_id) const {
  if (auto it = edited_.find(dir_id); it != edited_.end()) return it->second;
  if (const auto i = position(dir_id); i >= 0) return set_at(static_cast<std::size_t>(i));
  return {};
}

RowSet DirFiles::set_at(std::size_t k) const {
  std::vector<std::uint32_t> rows(starts_[k + 1] - starts_[k]);
  for (std::size_t j = 0; j < rows.size(); ++j) rows[j] = rows_[starts_[k] + j];
  RowSet out;
  out.addMany(rows.size(), rows.data());
  return out;
}

RowSet& DirFiles::operator[](std::uint32_t dir_id) {
  if (auto it = edited_.find(dir_id); it != edited_.end()) return it->second;
  RowSet set = rows(dir_id);
  if (const auto i = position(dir_id); i >= 0) {
    if (moved_out_.empty()) moved_out_.assign(ids_.size(), false);
    moved_out_[static_cast<std::size_t>(i)] = true;
    ++moved_;
  }
  return edited_.emplace(dir_id, std::move(set)).first->second;
}

}  // namespace orvane::search_index

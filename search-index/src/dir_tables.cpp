// The folder table and the rows of each folder, in their compact forms.
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <stdexcept>

#include "search_index/scope_index.h"

namespace orvane::search_index {

// Casting const away is sound here, because this overload only runs on a table that is itself
// non-const.
DirNode* DirTable::find(std::uint32_t id) {
  return const_cast<DirNode*>(static_cast<const DirTable&>(*this).find(id));
}

const DirNode* DirTable::find(std::uint32_t id) const {
  // As long as the ids run 0, 1, 2 and so on without gaps, a folder's id is its index and no
  // search is needed. With ids 0, 1, 5, looking up 1 ends here, while 5 is past the end and goes
  // to the binary search.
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

// Keeps nodes_ ascending by id with one node per id, which both lookups in find depend on. A new
// highest id is appended, a known id is overwritten in place, and only an id in between shifts the
// nodes behind it. References handed out earlier may no longer hold once a folder has been added.
DirNode& DirTable::put(DirNode node) {
  if (nodes_.empty() || nodes_.back().id < node.id) return nodes_.emplace_back(std::move(node));
  if (DirNode* existing = find(node.id)) return *existing = std::move(node);
  auto it = std::lower_bound(nodes_.begin(), nodes_.end(), node.id,
                             [](const DirNode& n, std::uint32_t v) { return n.id < v; });
  return *nodes_.insert(it, std::move(node));
}

// Leaves ids_ ascending, and the rows of folder ids_[k] ascending and unique between starts_[k]
// and starts_[k + 1]. The pairs (7,3), (2,9), (7,1), (7,3) give ids 2, 7, starts 0, 1, 3 and rows
// 9, 1, 3.
DirFiles DirFiles::from_pairs(std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs) {
  DirFiles out;
  std::vector<std::uint32_t> rows;
  std::uint32_t top = 0;
  for (const auto& [dir, row] : pairs) top = std::max(top, dir);
  // The limit keeps the table below in proportion to the input: 1,000 pairs are dealt up to folder
  // id 4,003 and sorted from 4,004 on. No pairs at all take the other branch.
  if (!pairs.empty() && top / 4 <= pairs.size()) {
    // Folder ids are dense: the rows are dealt into their folders by count,
    // keeping their order, rather than every pair sorted (a start's million
    // rows come folder by folder, in row order, and need no sort at all).
    std::vector<std::uint32_t> at(std::size_t{top} + 2, 0);
    // Counting one place further on makes the running sum turn at[d] into the first row of folder
    // d and at[d + 1] into its end.
    for (const auto& [dir, row] : pairs) ++at[std::size_t{dir} + 1];
    for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
    rows.resize(pairs.size());
    // The dealing moves its own copy forward, since at is still needed for the folder bounds.
    std::vector<std::uint32_t> next(at.begin(), at.end() - 1);
    for (const auto& [dir, row] : pairs) rows[next[dir]++] = row;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(pairs);
    std::size_t kept = 0;
    for (std::uint32_t dir = 0; dir <= top; ++dir) {
      const auto first = rows.begin() + at[dir];
      const auto last = rows.begin() + at[std::size_t{dir} + 1];
      if (first == last) continue;
      if (!std::is_sorted(first, last)) std::sort(first, last);
      out.ids_.push_back(dir);
      out.starts_.push_back(static_cast<std::uint32_t>(kept));
      // The same pair given twice is one row of the folder.
      for (auto r = first; r != last; ++r) {
        // kept never overtakes r, so packing in place overwrites neither unread rows nor the
        // neighbour compared here.
        if (r == first || *r != *(r - 1)) rows[kept++] = *r;
      }
    }
    rows.resize(kept);
  } else {
    tbb::parallel_sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    rows.reserve(pairs.size());
    for (const auto& [dir, row] : pairs) {
      if (out.ids_.empty() || out.ids_.back() != dir) {
        out.ids_.push_back(dir);
        out.starts_.push_back(static_cast<std::uint32_t>(rows.size()));
      }
      rows.push_back(row);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(pairs);
  }
  // The closing bound lets set_at read starts_[k + 1] for the last folder too.
  out.starts_.push_back(static_cast<std::uint32_t>(rows.size()));
  out.rows_ = PackedRows(rows);
  out.ids_.shrink_to_fit();
  out.starts_.shrink_to_fit();
  return out;
}

// Gives the index into ids_, or -1 when the folder is not packed or its rows have moved to
// edited_. An empty moved_out_ means that none has moved.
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

// The first access unpacks the folder into edited_ and flags the packed copy as moved out, so that
// rows and contains use the edited set from then on. Even a mere read through this operator does
// that, and an id not known before gains an empty set and counts as contained.
RowSet& DirFiles::operator[](std::uint32_t dir_id) {
  if (auto it = edited_.find(dir_id); it != edited_.end()) return it->second;
  // The rows have to be fetched before the flag is set: afterwards position answers -1 and the set
  // would come back empty.
  RowSet set = rows(dir_id);
  if (const auto i = position(dir_id); i >= 0) {
    if (moved_out_.empty()) moved_out_.assign(ids_.size(), false);
    moved_out_[static_cast<std::size_t>(i)] = true;
    ++moved_;
  }
  return edited_.emplace(dir_id, std::move(set)).first->second;
}

}  // namespace orvane::search_index

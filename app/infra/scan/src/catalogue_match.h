#pragma once
// Matching a listing against the catalogue rows by path without a map of the
// catalogue: the listing is indexed once by path (a flat table of entry
// numbers) and the rows stream past it in any order; only the matched rows'
// fields and the vanished rows are kept.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_types.h"

namespace orvane::infra::scan {

struct CatalogueRow {
  std::uint32_t id = 0;
  std::int64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::optional<std::int64_t> chunk_hash;
  bool analyzed = false;
};

// A row no listed file matched: a removal, or the source of a move.
struct VanishedRow {
  std::uint32_t id = 0;
  std::int64_t size_bytes = 0;
  std::string name;  // the path's last component
};

inline constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();

class CatalogueMatch {
 public:
  // `entries` must outlive the match and stay unchanged.
  explicit CatalogueMatch(const std::vector<ScanEntry>& entries);

  // The next row; each catalogue path comes at most once.
  void add(std::string_view path, const CatalogueRow& row);

  // The row entry `i` matched, or nothing when the file is new.
  const CatalogueRow* row_of(std::size_t i) const {
    return match_[i] == kNoRow ? nullptr : &matched_[match_[i]];
  }
  const std::vector<VanishedRow>& vanished() const { return vanished_; }
  std::size_t row_count() const { return row_count_; }

  // Frees the index and the rows; only row_count() stays meaningful.
  void release() {
    std::vector<std::uint32_t>().swap(slots_);
    std::vector<std::uint32_t>().swap(match_);
    std::vector<CatalogueRow>().swap(matched_);
    std::vector<VanishedRow>().swap(vanished_);
  }

 private:
  const std::vector<ScanEntry>& entries_;
  // Open addressing by path hash: entry index + 1, 0 for a free slot.
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> match_;  // per entry: index in matched_, or kNoRow
  std::vector<CatalogueRow> matched_;
  std::vector<VanishedRow> vanished_;
  std::size_t row_count_ = 0;
};

}  // namespace orvane::infra::scan

#pragma once
// Facet bitmaps derived from the column store in one pass: format, channels,
// bit depth, sample rate, loop, duration bucket and rating.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "search_index/column_store.h"
#include "search_index/row_set.h"

namespace orvane::search_index {

struct FormatIndex {
  std::map<std::uint8_t, RowSet> by_format;
  std::map<std::uint8_t, RowSet> by_channels;
  std::map<std::string, RowSet> by_bit_depth;
  std::map<std::uint32_t, RowSet> by_sample_rate;
  std::map<bool, RowSet> by_loop;
  std::map<std::uint8_t, RowSet> by_duration;
  std::map<std::uint8_t, RowSet> by_rating;
};

// "16", "24", "32f" (float rows get an "f").
std::string bit_depth_label(std::uint8_t bit_depth, bool is_float);
// 0: < 1 s, 1: < 10 s, 2: < 60 s, 3: longer. `duration_ms` must not be 0.
std::uint8_t duration_bucket(std::uint32_t duration_ms);

FormatIndex build_format_index(const ColumnStore& store);

// Per id, how many rows its set shares with `rows` (saturated); every id present.
std::unordered_map<std::uint32_t, std::uint32_t> intersection_counts(
    const std::unordered_map<std::uint32_t, RowSet>& sets, const RowSet& rows);

}  // namespace orvane::search_index

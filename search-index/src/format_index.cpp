#include "search_index/format_index.h"

#include <fmt/format.h>

namespace orvane::search_index {

std::string bit_depth_label(std::uint8_t bit_depth, bool is_float) {
  return is_float ? fmt::format("{}f", bit_depth) : fmt::format("{}", bit_depth);
}

std::uint8_t duration_bucket(std::uint32_t d) {
  if (d <= 999) return 0;
  if (d <= 9'999) return 1;
  if (d <= 59'999) return 2;
  return 3;
}

FormatIndex build_format_index(const ColumnStore& s) {
  FormatIndex f;
  // Every insertion appends at the end of its bitmap: rows come in order.
  for (std::uint32_t r = 0; r < s.row_count; ++r) {
    f.by_format[s.format[r]].add(r);
    if (s.channels[r] != 0) f.by_channels[s.channels[r]].add(r);
    if (s.bit_depth[r] != 0) f.by_bit_depth[bit_depth_label(s.bit_depth[r], s.is_float[r] != 0)].add(r);
    if (s.sample_rate[r] != 0) f.by_sample_rate[s.sample_rate[r]].add(r);
    f.by_loop[s.has_loop[r] != 0].add(r);
    if (s.duration_ms[r] != 0) f.by_duration[duration_bucket(s.duration_ms[r])].add(r);
    f.by_rating[s.rating[r]].add(r);
  }
  return f;
}

std::unordered_map<std::uint32_t, std::uint32_t> intersection_counts(
    const std::unordered_map<std::uint32_t, RowSet>& sets, const RowSet& rows) {
  std::unordered_map<std::uint32_t, std::uint32_t> out;
  out.reserve(sets.size());
  for (const auto& [id, set] : sets) out.emplace(id, saturate_u32(set.and_cardinality(rows)));
  return out;
}

std::uint32_t union_count(int node_kind, const std::vector<std::uint32_t>& ids, const RowSet& base,
                          const std::unordered_map<std::uint32_t, RowSet>& sets) {
  if (node_kind == 2) return saturate_u32(base.cardinality());
  RowSet all = base;
  for (auto id : ids) {
    if (auto it = sets.find(id); it != sets.end()) all |= it->second;
  }
  return saturate_u32(all.cardinality());
}

}  // namespace orvane::search_index

/*
 * Groups row numbers into sets by format, channels, bit depth, sample rate, loop, duration and
 * rating. The groups are gathered in parallel, each task filling a map of its own, so no lock is
 * needed. Bit depth passes through a packed integer key, which is turned into its text label once
 * the tasks are done. A separate helper counts how many given rows fall in each of several sets.
 */
#include "search_index/format_index.h"

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include <optional>

namespace orvane::search_index {

std::string bit_depth_label(std::uint8_t bit_depth, bool is_float) {
  return is_float ? fmt::format("{}f", bit_depth) : fmt::format("{}", bit_depth);
}

// Upper bounds are inclusive: 999 gives 0, 1,000 gives 1, 59,999 gives 2 and 60,000 gives 3.
std::uint8_t duration_bucket(std::uint32_t d) {
  if (d <= 999) return 0;
  if (d <= 9'999) return 1;
  if (d <= 59'999) return 2;
  return 3;
}

namespace {

// Each row of `n` under its key (rows without one are left out), gathered per
// key first and added to the key's set in one go.
template <typename Key, typename KeyOf>
std::map<Key, RowSet> rows_by_key(std::uint32_t n, KeyOf key_of) {
  std::map<Key, std::vector<std::uint32_t>> gathered;
  std::optional<Key> last_key;
  std::vector<std::uint32_t>* last = nullptr;
  for (std::uint32_t r = 0; r < n; ++r) {
    const std::optional<Key> key = key_of(r);
    if (!key) continue;
    // A run of rows with one key looks the map up once; last stays valid because std::map does not
    // move its elements.
    if (!last || *key != *last_key) {
      last = &gathered[*key];
      last_key = key;
    }
    last->push_back(r);
  }
  std::map<Key, RowSet> out;
  for (const auto& [key, rows] : gathered) out[key].addMany(rows.size(), rows.data());
  return out;
}

}  // namespace

FormatIndex build_format_index(const ColumnStore& s) {
  FormatIndex f;
  const std::uint32_t n = s.row_count;
  using U8 = std::optional<std::uint8_t>;
  // The seven facets side by side, each reading its own columns.
  std::map<std::uint16_t, RowSet> by_depth;  // bit depth << 1 | float
  tbb::parallel_invoke(
      [&] { f.by_format = rows_by_key<std::uint8_t>(n, [&](std::uint32_t r) { return U8(s.format[r]); }); },
      [&] {
        // Zero channels put a row in no set, as with bit depth, sample rate and duration; a zero
        // format or rating is a key like any other.
        f.by_channels = rows_by_key<std::uint8_t>(
            n, [&](std::uint32_t r) { return s.channels[r] != 0 ? U8(s.channels[r]) : U8(); });
      },
      [&] {
        // A 24-bit integer row gets key 48 and a 32-bit float row 65, later labelled 24 and 32f.
        by_depth = rows_by_key<std::uint16_t>(n, [&](std::uint32_t r) {
          return s.bit_depth[r] != 0
                     ? std::optional<std::uint16_t>((s.bit_depth[r] << 1) | (s.is_float[r] != 0 ? 1 : 0))
                     : std::nullopt;
        });
      },
      [&] {
        f.by_sample_rate = rows_by_key<std::uint32_t>(n, [&](std::uint32_t r) {
          return s.sample_rate[r] != 0 ? std::optional<std::uint32_t>(s.sample_rate[r]) : std::nullopt;
        });
      },
      [&] { f.by_loop = rows_by_key<bool>(n, [&](std::uint32_t r) { return std::optional<bool>(s.has_loop[r] != 0); }); },
      [&] {
        f.by_duration = rows_by_key<std::uint8_t>(n, [&](std::uint32_t r) {
          return s.duration_ms[r] != 0 ? U8(duration_bucket(s.duration_ms[r])) : U8();
        });
      },
      [&] { f.by_rating = rows_by_key<std::uint8_t>(n, [&](std::uint32_t r) { return U8(s.rating[r]); }); });
  for (auto& [key, rows] : by_depth) {
    f.by_bit_depth[bit_depth_label(static_cast<std::uint8_t>(key >> 1), (key & 1) != 0)] = std::move(rows);
  }
  return f;
}

std::unordered_map<std::uint32_t, std::uint32_t> intersection_counts(
    const std::unordered_map<std::uint32_t, RowSet>& sets, const RowSet& rows) {
  std::unordered_map<std::uint32_t, std::uint32_t> out;
  out.reserve(sets.size());
  // A set that shares nothing with rows still gets an entry, with count 0.
  for (const auto& [id, set] : sets) out.emplace(id, saturate_u32(set.and_cardinality(rows)));
  return out;
}

}  // namespace orvane::search_index

// Facet filters of the filter panel and where conditions, each into one row set.
#include <roaring/roaring.h>

#include <charconv>

#include "search_index/search.h"

namespace orvane::search_index {
namespace {

// Any indexed rate not in this list is what sample_rate_other selects.
constexpr std::array<std::uint32_t, 11> kStandardRates = {
    8'000, 11'025, 16'000, 22'050, 32'000, 44'100, 48'000, 88'200, 96'000, 176'400, 192'000};
constexpr std::int64_t kMaxSignedSize = INT64_MAX;

// An unset c means that nothing has filtered yet, so the first set is taken over whole and later
// ones intersect with it. That differs from an empty set, which lets no row through.
void narrow(std::optional<RowSet>& c, RowSet set) {
  if (c) {
    *c &= set;
  } else {
    c = std::move(set);
  }
}

// Keys missing from the map add nothing, so a filter made only of unknown keys matches no rows
// rather than all of them.
template <typename Map, typename Keys>
RowSet union_of(const Map& map, const Keys& keys) {
  RowSet out;
  for (const auto& key : keys) {
    if (auto it = map.find(key); it != map.end()) out |= it->second;
  }
  return out;
}

template <typename Map>
RowSet union_where(const Map& map, const CompareOp& op) {
  RowSet out;
  for (const auto& [key, rows] : map) {
    if (compare_op_eval(op, static_cast<std::int64_t>(key))) out |= rows;
  }
  return out;
}

// Reads "32f" as 32 and "+24" as 24; the plus is removed by hand because from_chars does not
// accept one. Text left after the digits, as in "24-bit", or a number too large for 64 bits gives
// no value.
std::optional<std::int64_t> bit_depth_number(std::string_view label) {
  while (!label.empty() && label.back() == 'f') label.remove_suffix(1);
  if (!label.empty() && label.front() == '+') label.remove_prefix(1);
  if (label.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(label.data(), label.data() + label.size(), v);
  if (ec != std::errc() || end != label.data() + label.size()) return std::nullopt;
  return v;
}

// Tests the first n entries of the column, so it must hold at least that many. With skip_zero, a
// zero never matches, not even a condition such as less than 128.
template <typename Column, typename Value>
RowSet column_where(const Column& column, std::uint32_t n, const CompareOp& op, Value value,
                    bool skip_zero) {
  std::vector<std::uint32_t> rows;
  for (std::uint32_t r = 0; r < n; ++r) {
    if (skip_zero && column[r] == 0) continue;
    if (compare_op_eval(op, value(column[r]))) rows.push_back(r);
  }
  RowSet out;
  out.addMany(rows.size(), rows.data());
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An entry may name the whole label or just the part before the first " - ", ignoring ASCII case.
// "Doors - Wood" matches both "doors - wood" and "doors", but not "wood". Only the label is
// trimmed, not the entries.
bool ucs_matches(std::string_view ucs, const std::vector<std::string>& list) {
  auto equals_entry = [&](std::string_view v) {
    for (const auto& e : list) {
      if (ascii_iequal(v, e)) return true;
    }
    return false;
  };
  if (equals_entry(trim(ucs))) return true;
  auto dash = ucs.find(" - ");
  return equals_entry(trim(dash == std::string_view::npos ? ucs : ucs.substr(0, dash)));
}

}  // namespace

// Values within one filter are alternatives, while the filters narrow each other. No result means
// that nothing was chosen and the rows stay unrestricted; an empty set means that something was
// chosen and no row fits.
std::optional<RowSet> format_stage(const FormatIndex& f, const std::optional<FormatFilters>& filters) {
  if (!filters) return std::nullopt;
  const FormatFilters& x = *filters;
  if (x.formats.empty() && x.channels.empty() && x.bit_depths.empty() && x.sample_rates.empty() &&
      !x.sample_rate_other && x.ratings.empty() && !x.has_loop && x.length_buckets.empty()) {
    return std::nullopt;
  }
  std::optional<RowSet> c;
  if (!x.formats.empty()) narrow(c, union_of(f.by_format, x.formats));
  if (!x.channels.empty()) narrow(c, union_of(f.by_channels, x.channels));
  if (!x.bit_depths.empty()) narrow(c, union_of(f.by_bit_depth, x.bit_depths));
  if (!x.sample_rates.empty() || x.sample_rate_other) {
    // Chosen rates and the other rates are joined before narrowing, as they are alternatives too:
    // 44,100 plus other keeps rows at 44,100 as well as rows at 37,800. Narrowing by each in turn
    // would leave neither.
    RowSet rates = union_of(f.by_sample_rate, x.sample_rates);
    if (x.sample_rate_other) {
      for (const auto& [rate, rows] : f.by_sample_rate) {
        if (std::find(kStandardRates.begin(), kStandardRates.end(), rate) == kStandardRates.end()) {
          rates |= rows;
        }
      }
    }
    narrow(c, std::move(rates));
  }
  if (x.has_loop) {
    auto it = f.by_loop.find(*x.has_loop);
    narrow(c, it == f.by_loop.end() ? RowSet() : it->second);
  }
  if (!x.length_buckets.empty()) narrow(c, union_of(f.by_duration, x.length_buckets));
  if (!x.ratings.empty()) narrow(c, union_of(f.by_rating, x.ratings));
  return c;
}

// Always returns a set, unlike format_stage. Kinds with an index test each distinct value once and
// join its rows; the others test row by row.
RowSet where_filter_rows(const IndexView& v, const WhereFilter& w) {
  const FormatIndex& f = v.format_index;
  const ColumnStore& s = v.column_store;
  const std::uint32_t n = s.row_count;
  const RowSet& all = v.trigram_index.all_rows;
  switch (w.kind) {
    case WhereKind::SampleRate: return union_where(f.by_sample_rate, w.op);
    case WhereKind::Channels: return union_where(f.by_channels, w.op);
    case WhereKind::Format: return union_where(f.by_format, w.op);
    case WhereKind::Rating: return union_where(f.by_rating, w.op);
    case WhereKind::BitDepth: {
      RowSet out;
      for (const auto& [label, rows] : f.by_bit_depth) {
        auto number = bit_depth_number(label);
        // Labels that do not read as a number match no comparison, not even an unequal one.
        if (number && compare_op_eval(w.op, *number)) out |= rows;
      }
      return out;
    }
    case WhereKind::HasLoop: {
      auto it = f.by_loop.find(w.flag != 0);
      // A flag other than 0 or 1 selects no rows, and neither does a loop state that the index has
      // no entry for.
      if (w.flag > 1 || it == f.by_loop.end()) return {};
      return it->second;
    }
    case WhereKind::BitRate:
      return column_where(s.bit_rate, n, w.op, [](std::uint32_t x) { return std::int64_t{x}; }, true);
    case WhereKind::Duration:
      return column_where(s.duration_ms, n, w.op, [](std::uint32_t x) { return std::int64_t{x}; }, true);
    case WhereKind::FileSize:
      return column_where(s.size_bytes, n, w.op, [](std::int64_t x) {
        // Read as unsigned; anything above the signed maximum counts as that maximum.
        return x < 0 ? kMaxSignedSize : x;
      }, false);
    case WhereKind::ModifiedAt:
      return column_where(s.modified_at, n, w.op, [](std::int64_t x) { return x; }, false);
    case WhereKind::ScannedAt:
      return column_where(s.scanned_at, n, w.op, [](std::int64_t x) { return x; }, false);
    case WhereKind::Untagged: {
      const TagIndex& tags = v.tag_index;
      // Flag 0 asks for rows without any tag. Any other flag asks for rows with nothing at or
      // below the root tag named "UCS", and without such a root every row qualifies.
      if (w.flag == 0) {
        RowSet tagged;
        for (const auto& [id, rows] : tags.tag_to_files) tagged |= rows;
        return all - tagged;
      }
      for (auto root : tags.root_tag_ids) {
        const TagNode* node = tags.node(root);
        if (node && node->name == "UCS") return all - tags.files_with_tag_deep(root);
      }
      return all;
    }
    case WhereKind::UcsCategory: {
      std::vector<std::uint32_t> rows;
      for (std::uint32_t r : all) {
        std::string_view ucs = v.text_cache.text_field(r, 5);
        // Rows without this text are left out before the flag is looked at, so they match neither
        // the condition nor its negation.
        if (ucs.empty()) continue;
        // A non-zero flag turns the test round and keeps the rows that match none of the texts.
        if (ucs_matches(ucs, w.texts) != (w.flag != 0)) rows.push_back(r);
      }
      RowSet out;
      out.addMany(rows.size(), rows.data());
      return out;
    }
  }
  return {};
}

}  // namespace orvane::search_index

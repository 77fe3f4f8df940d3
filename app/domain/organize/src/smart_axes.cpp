/*
 * Turns format choices into JSON rule conditions, and saved format filters into the same kind of
 * choices. saved_format_axes produces the FormatAxes that format_axes_to_conditions takes, so a
 * saved filter can pass through both. has_residual_format_filters answers beforehand whether a
 * saved filter holds something this route cannot express. replace_ucs_tag_selection stands apart
 * and edits the tag part of a rule in place.
 */
#include "domain_organize/smart_axes.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "domain_mutation/tag_paths.h"
#include "domain_search/text_util.h"

namespace orvane::domain::organize {

namespace {

Json row(std::string_view field, std::string_view op, Json value) {
  return Json{{"field", field}, {"operator", op}, {"value", std::move(value)}};
}

template <typename T>
Json list_value(std::string_view type, const std::vector<T>& values) {
  Json list = Json::array();
  for (const T& v : values) list.push_back(v);
  return Json{{"type", type}, {"value", std::move(list)}};
}

std::optional<std::int64_t> decimal(std::string_view text) {
  // One sign at most: "++5" and "+-5" are not numbers.
  const bool plus = !text.empty() && text.front() == '+';
  // std::from_chars takes a leading minus but no plus, so the plus is removed by hand.
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops without an error at the first character that is not a digit, so the end is
  // compared too: "24bit" is refused instead of read as 24. A value too large for 64 bits arrives
  // as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Both ends are inclusive; no high means the range is open upwards.
struct Bucket {
  std::int64_t low;
  std::optional<std::int64_t> high;
};
// The positions are the numbers bucket_of returns. Neighbours must touch, as 999 and 1000 do,
// because a run of buckets is written as one range.
constexpr Bucket kBuckets[] = {{1, 999}, {1000, 9999}, {10000, 59999}, {60000, std::nullopt}};

std::optional<int> bucket_of(std::string_view text) {
  const std::string name = search::ascii_lowercase(text);
  if (name == "short") return 0;
  if (name == "medium") return 1;
  if (name == "long") return 2;
  // Lowercasing turns the saved spelling "veryLong" into "verylong", which is why both forms are
  // accepted.
  if (name == "very_long" || name == "verylong") return 3;
  return std::nullopt;
}

}  // namespace

// An unset axis adds nothing, while one that is set but empty adds a condition without a rule. A
// single unreadable bit depth or bucket name fails the whole call, so no partial list is returned.
std::optional<std::vector<AxisCondition>> format_axes_to_conditions(const FormatAxes& axes) {
  std::vector<AxisCondition> out;
  auto add = [&](std::string_view field, bool empty, auto make) {
    // make runs only for an axis with values; the duration lambda depends on this, since it calls
    // front() and back().
    out.push_back(AxisCondition{std::string(field), empty ? std::nullopt : std::optional<Json>(make())});
  };
  if (axes.formats) {
    add("fileType", axes.formats->empty(), [&] { return row("fileType", "in", list_value("stringList", *axes.formats)); });
  }
  if (axes.channels) {
    add("channels", axes.channels->empty(), [&] { return row("channels", "in", list_value("numberList", *axes.channels)); });
  }
  if (axes.bit_depths) {
    std::vector<std::int64_t> depths;
    for (const std::string& text : *axes.bit_depths) {
      auto value = decimal(text);
      if (!value) return std::nullopt;
      depths.push_back(*value);
    }
    add("bitDepth", depths.empty(), [&] { return row("bitDepth", "in", list_value("numberList", depths)); });
  }
  if (axes.sample_rates) {
    add("sampleRate", axes.sample_rates->empty(),
        [&] { return row("sampleRate", "in", list_value("numberList", *axes.sample_rates)); });
  }
  if (axes.has_loop) {
    // False is a real choice here, not an empty one, so a rule is written for either value.
    add("hasLoop", false, [&] { return row("hasLoop", "eq", Json{{"type", "boolean"}, {"value", *axes.has_loop}}); });
  }
  if (axes.length_buckets) {
    std::vector<int> buckets;
    for (const std::string& text : *axes.length_buckets) {
      auto bucket = bucket_of(text);
      if (!bucket) return std::nullopt;
      buckets.push_back(*bucket);
    }
    // Order and repeats do not matter: long, medium, long becomes 1, 2.
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    // Short and long give 0, 2 and are refused, because a single range over them would take in
    // medium as well.
    for (std::size_t i = 1; i < buckets.size(); ++i) {
      if (buckets[i] != buckets[i - 1] + 1) return std::nullopt;  // one unbroken run only
    }
    add("duration", buckets.empty(), [&] {
      const Bucket& first = kBuckets[buckets.front()];
      const Bucket& last = kBuckets[buckets.back()];
      // Medium and long become between 1000 and 59999; long and very long have no upper end and
      // become at least 10000.
      if (last.high) {
        return row("duration", "between", Json{{"type", "numberRange"}, {"min", first.low}, {"max", *last.high}});
      }
      return row("duration", "gte", Json{{"type", "number"}, {"value", first.low}});
    });
  }
  if (axes.ratings) {
    add("rating", axes.ratings->empty(), [&] { return row("rating", "in", list_value("numberList", *axes.ratings)); });
  }
  return out;
}

// Stricter than bucket_of: the spelling must match exactly, and a repeat fails because equal
// neighbours miss the + 1 test. An empty list passes.
bool saved_length_buckets_convertible(const std::vector<std::string>& buckets) {
  constexpr std::string_view kNames[] = {"short", "medium", "long", "veryLong"};
  std::vector<int> seen;
  for (const std::string& text : buckets) {
    const auto* found = std::find(std::begin(kNames), std::end(kNames), text);
    if (found == std::end(kNames)) return false;
    seen.push_back(static_cast<int>(found - std::begin(kNames)));
  }
  std::sort(seen.begin(), seen.end());
  for (std::size_t i = 1; i < seen.size(); ++i) {
    if (seen[i] != seen[i - 1] + 1) return false;  // a repeat or a gap
  }
  return true;
}

bool has_residual_format_filters(const search::FormatFiltersDto& filters) {
  // Has to stay the last position in kFormatNames of saved_format_axes, which lists seven names, 0
  // to 6.
  constexpr std::uint8_t kLastFormat = 6;
  if (std::any_of(filters.formats.begin(), filters.formats.end(),
                  [](std::uint8_t code) { return code > kLastFormat; })) {
    return true;
  }
  // Narrower than decimal: "+16" and "-1" count as residual although decimal would parse them.
  const auto plain_digits = [](const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!std::all_of(filters.bit_depths.begin(), filters.bit_depths.end(), plain_digits)) return true;
  return filters.sample_rate_other || !saved_length_buckets_convertible(filters.length_buckets);
}

// Empty lists leave their axis unset instead of set and empty, so they lead to no condition at
// all. One unknown format code gives up the whole conversion, since dropping it would change what
// the filter selects.
std::optional<FormatAxes> saved_format_axes(const search::FormatFiltersDto& filters) {
  constexpr std::string_view kFormatNames[] = {"wav", "aiff", "mp3", "flac", "aac", "ogg", "m4a"};
  FormatAxes axes;
  if (!filters.formats.empty()) {
    std::vector<std::string> names;
    for (std::uint8_t code : filters.formats) {
      if (code >= std::size(kFormatNames)) return std::nullopt;
      names.emplace_back(kFormatNames[code]);
    }
    axes.formats = std::move(names);
  }
  if (!filters.channels.empty()) axes.channels = filters.channels;
  if (!filters.bit_depths.empty()) axes.bit_depths = filters.bit_depths;
  // With "other rates" the listed rates alone would narrow the rule.
  if (!filters.sample_rates.empty() && !filters.sample_rate_other)
    axes.sample_rates = filters.sample_rates;
  axes.has_loop = filters.has_loop;
  if (!filters.length_buckets.empty()) axes.length_buckets = filters.length_buckets;
  if (!filters.ratings.empty()) axes.ratings = filters.ratings;
  return axes;
}

// Swaps only the official UCS tags and keeps the others in their order. With tagIds 5, 12 where
// only 12 is official, and ucs_ids 30, 5, the result is 5, 30.
void replace_ucs_tag_selection(Json& rule, const std::unordered_map<std::uint32_t, search_index::TagNode>& tags,
                               const std::vector<std::uint32_t>& ucs_ids) {
  std::vector<std::uint32_t> ids;
  if (auto found = rule.find("tagIds"); found != rule.end() && found->is_array()) {
    for (const Json& element : *found) {
      // Entries that are no whole number of 32 bits are dropped without an error, such as the
      // string "7", -1 or 4294967296.
      if (!element.is_number_integer() && !element.is_number_unsigned()) continue;
      if (element.is_number_integer() && element.get<std::int64_t>() < 0) continue;
      const auto value = element.get<std::uint64_t>();
      if (value > std::numeric_limits<std::uint32_t>::max()) continue;
      const auto id = static_cast<std::uint32_t>(value);
      if (!mutation::is_official_ucs_tag(tags, id)) ids.push_back(id);
    }
  }
  for (std::uint32_t id : ucs_ids) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  // The mode goes together with the last id, so no tagMode stays behind without a list.
  if (ids.empty()) {
    rule.erase("tagIds");
    rule.erase("tagMode");
    return;
  }
  rule["tagIds"] = ids;
  // A mode already chosen, such as "and", survives; "or" only fills in when there is no usable
  // text.
  auto mode = rule.find("tagMode");
  if (mode == rule.end() || !mode->is_string() || mode->get<std::string>().empty()) rule["tagMode"] = "or";
}

}  // namespace orvane::domain::organize

/*
 * Turns loosely typed JSON into the structs that placing works with. An item is refused with a
 * reason when its path, rate or segment list is unusable, whereas a bad option quietly takes a
 * default. Segments leave here sorted by start and free of overlaps, which the layout code builds
 * on. Times are checked against the file's real length later, in place_items.
 */
#include "place/payload.h"

#include <algorithm>
#include <cmath>

namespace orvane::reaper {
namespace {

// A missing key, a value of another type and a non-finite number all give the same empty result,
// so callers handle one case.
std::optional<double> finite_number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

double clamp_seconds(const Json& options, const char* key) {
  auto v = finite_number(options, key);
  if (!v) return 0;
  // For example -2 becomes 0 and 5000 becomes 3600.
  return std::min(std::max(*v, 0.0), 3600.0);
}

// Length of a White_Space character at i, or 0.
size_t white_space_at(const std::string& s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // Near the end of the text compare sees fewer bytes than the sequence has and reports a
  // difference, so a cut-off character is not matched and nothing past the end is read.
  auto starts = [&](const char* seq) { return s.compare(i, std::char_traits<char>::length(seq), seq) == 0; };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
      starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
    return 3;
  }
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A) {
    return 3;  // U+2000..U+200A
  }
  return 0;
}

}  // namespace

std::string trim_white_space(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const size_t n = white_space_at(text, start);
    // The match must reach exactly to the end. For a space followed by a stray continuation byte,
    // the step back lands on the space, whose length of 1 falls short, and trimming stops there.
    if (n == 0 || start + n != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string last_path_component(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Checks run in a fixed order and the first failure is returned; the failure carries the path once
// one has been read, and an empty path before that.
std::variant<PayloadItem, SendFailure> parse_payload_item(const Json& value) {
  if (!value.is_object()) return SendFailure{"", "unreadable item"};
  auto path_it = value.find("path");
  if (path_it == value.end() || !path_it->is_string() || path_it->get_ref<const std::string&>().empty()) {
    return SendFailure{"", "no file path"};
  }
  PayloadItem item;
  item.path = path_it->get<std::string>();
  // A NUL would cut the path short wherever it is passed on as a C string.
  if (item.path.find('\0') != std::string::npos) return SendFailure{item.path, "invalid file path"};
  if (auto rate = finite_number(value, "rate")) {
    // Only a numeric rate can be refused. A missing one or one of another type keeps 1.0. Being
    // above zero matters because the layout divides by it.
    if (*rate <= 0) return SendFailure{item.path, "invalid speed"};
    item.rate = *rate;
  }
  if (auto seg = value.find("segments"); seg != value.end() && !seg->is_null()) {
    if (!seg->is_array()) return SendFailure{item.path, "invalid segments"};
    std::vector<std::pair<double, double>> kept;
    for (const auto& e : *seg) {
      if (!e.is_object()) continue;
      auto s = finite_number(e, "start_s");
      auto en = finite_number(e, "end_s");
      // Unusable entries are skipped one by one; the item is refused only if none is left, so an
      // empty array is refused as well.
      if (!s || !en || *s < 0 || !(*en > *s)) continue;
      kept.emplace_back(*s, *en);
    }
    if (kept.empty()) return SendFailure{item.path, "invalid segments"};
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> merged;
    for (const auto& p : kept) {
      // Touching segments are joined too: (0,2), (2,3), (5,9), (6,7) become (0,3), (5,9). Taking
      // the larger end keeps a segment nested in the previous one from shortening it.
      if (!merged.empty() && !(p.first > merged.back().second)) {
        merged.back().second = std::max(merged.back().second, p.second);
      } else {
        merged.push_back(p);
      }
    }
    item.segments = std::move(merged);
  }
  if (auto it = value.find("id"); it != value.end() && it->is_string()) item.id = it->get<std::string>();
  // Taken as they are, negative or reversed values included; place_items clamps them and rejects
  // an empty range.
  item.start_s = finite_number(value, "start_s");
  item.end_s = finite_number(value, "end_s");
  if (auto it = value.find("name"); it != value.end() && it->is_string()) item.name = it->get<std::string>();
  return item;
}

PlaceOptions parse_place_options(const Json* value) {
  PlaceOptions o;
  if (!value || !value->is_object()) return o;
  const Json& v = *value;
  if (auto it = v.find("copy_dir"); it != v.end() && it->is_string()) o.copy_dir = trim_white_space(it->get<std::string>());
  if (auto it = v.find("forbidden_dirs"); it != v.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      std::string t = trim_white_space(e.get<std::string>());
      if (!t.empty()) o.forbidden_dirs.push_back(std::move(t));
    }
  }
  // Any value other than null asks for a replacement, even one that is not an object; arm and
  // files are then empty.
  if (auto it = v.find("replace_drop"); it != v.end() && !it->is_null()) {
    ReplaceDrop r;
    if (it->is_object()) {
      if (auto a = it->find("arm"); a != it->end() && a->is_string()) r.arm = a->get<std::string>();
      if (auto f = it->find("files"); f != it->end() && f->is_array()) {
        // An entry that is not a string becomes an empty one instead of being skipped, so the
        // others keep their positions in the list.
        for (const auto& e : *f) r.files.push_back(e.is_string() ? e.get<std::string>() : std::string());
      }
    }
    o.replace_drop = std::move(r);
  }
  o.gap_s = clamp_seconds(v, "gap_s");
  o.segments_gap_s = clamp_seconds(v, "segments_gap_s");
  // Not clamped like the gaps: zero or a negative interval would put parts on top of or before one
  // another, so those keep the default of 1.0.
  if (auto iv = finite_number(v, "segments_interval_s"); iv && *iv > 0) o.segments_interval_s = std::min(*iv, 3600.0);
  if (auto it = v.find("stack"); it != v.end() && it->is_string()) o.vertical = it->get<std::string>() == "vertical";
  if (auto it = v.find("advance_cursor"); it != v.end() && it->is_boolean()) o.advance_cursor = it->get<bool>();
  if (auto it = v.find("segments_layout"); it != v.end() && it->is_string()) {
    const auto s = it->get<std::string>();
    // Any other text leaves Keep in force.
    if (s == "close") o.segments_layout = SegmentLayout::Close;
    if (s == "interval") o.segments_layout = SegmentLayout::Interval;
  }
  return o;
}

}  // namespace orvane::reaper

// Marks of the scratch list that positions were counted in.
#include "cli/scratch_marks.h"

#include <algorithm>
#include <cstdio>

namespace orvane::cli {

// Computes a 16-digit mark from the scratch ids in list order and attaches it to positional
// references. Adding, removing or reordering ids is meant to give another mark.
std::string scratch_list_mark(const std::vector<std::uint32_t>& ids_in_list_order) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto mix = [&](std::uint32_t value) {
    // Mixes the low byte first by shifting, so the mark does not depend on the machine's byte
    // order.
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (value >> shift) & 0xFFu;
      hash *= 0x100000001b3ull;
    }
  };
  mix(static_cast<std::uint32_t>(ids_in_list_order.size()));
  for (auto id : ids_in_list_order) mix(id);
  // Room for 16 digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool is_scratch_list_mark(std::string_view text) {
  // Capital letters are refused, because the mark is written in lowercase.
  return text.size() == 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> scratch_mark_of_end_line(const json::Json& end_line) {
  auto it = end_line.find(std::string(kScratchListKey));
  if (it == end_line.end() || !it->is_string()) return std::nullopt;
  auto mark = it->get<std::string>();
  if (!is_scratch_list_mark(mark)) return std::nullopt;
  return mark;
}

std::string with_scratch_mark(std::string_view ref, std::string_view mark) {
  constexpr std::string_view prefix = "scratch:#";
  if (ref.size() <= prefix.size() || ref.substr(0, prefix.size()) != prefix) return std::string(ref);
  auto digits = ref.substr(prefix.size());
  // Only plain digits take a mark: "scratch:#12" becomes "scratch:#12@" plus the mark, while a
  // reference that already has one is returned unchanged.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::string(ref);
  return std::string(ref) + "@" + std::string(mark);
}

}  // namespace orvane::cli

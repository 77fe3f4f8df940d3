#include "domain_organize/scratch_order.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "search_index/text.h"

namespace orvane::domain::organize {

namespace {

struct Keyed {
  enum class Kind { Number, Text, None } kind;
  double number = 0;
  std::string text;
  std::uint64_t id = 0;
};

Keyed keyed(const ScratchItem& item) {
  if (item.sort_number && !std::isnan(*item.sort_number))
    return {Keyed::Kind::Number, *item.sort_number, {}, item.id};
  std::string text = search_index::normalize_text(item.sort_text);
  if (text.empty()) return {Keyed::Kind::None, 0, {}, item.id};
  return {Keyed::Kind::Text, 0, std::move(text), item.id};
}

// Compares values of the same kind: below zero when `a` comes first ascending.
int compare_values(const Keyed& a, const Keyed& b) {
  if (a.kind == Keyed::Kind::Number) return a.number < b.number ? -1 : b.number < a.number ? 1 : 0;
  if (a.kind == Keyed::Kind::Text) {
    const auto order = search_index::natural_cmp(a.text, b.text);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  return 0;
}

}  // namespace

std::vector<std::uint64_t> scratch_sort_order(const std::vector<ScratchItem>& items,
                                              bool descending) {
  std::vector<Keyed> keys;
  keys.reserve(items.size());
  for (const ScratchItem& item : items) keys.push_back(keyed(item));
  // The kind decides first, whatever the direction, so the comparison stays
  // one ordering when numbers, texts and missing values come mixed.
  std::stable_sort(keys.begin(), keys.end(), [descending](const Keyed& a, const Keyed& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    const int order = compare_values(a, b);
    return descending ? order > 0 : order < 0;
  });
  std::vector<std::uint64_t> ids;
  ids.reserve(keys.size());
  for (const Keyed& key : keys) ids.push_back(key.id);
  return ids;
}

}  // namespace orvane::domain::organize

/*
 * Answers lookups in the embedded UCS catalogue, by category id or by name in any letter case.
 * Name lookups go through one shared UcsNameIndex, built from the catalogue rows on first use, and
 * return the spelling the index stores.
 */
#include "domain_tags/ucs.h"

#include "base/unicode.h"

namespace orvane::domain::tags {

// The database layer already parses the embedded document once (and logs a
// failure); both views share that one parse.
std::optional<UcsCategory> ucs_lookup(std::string_view cat_id) {
  return infra::database::embedded_ucs_catalog().entry_by_catid(cat_id);
}

const std::vector<infra::database::UcsEntry>& ucs_catalog() {
  return infra::database::embedded_ucs_catalog().entries();
}

// The first spelling of a category is kept, but the last one of a subcategory: AIR/HISS followed
// by air/Hiss gives "AIR" and "Hiss".
UcsNameIndex::UcsNameIndex(const std::vector<infra::database::UcsEntry>& rows) {
  for (const auto& row : rows) {
    auto [it, inserted] = categories_.try_emplace(to_lower(row.category));
    if (inserted) it->second.written = row.category;
    it->second.subcategories[to_lower(row.subcategory)] = row.subcategory;
  }
}

std::optional<std::string_view> UcsNameIndex::category(std::string_view name) const {
  auto it = categories_.find(to_lower(name));
  if (it == categories_.end()) return std::nullopt;
  // The view points into the index, not at the argument, and is valid only as long as the index
  // lives.
  return std::string_view(it->second.written);
}

std::optional<std::string_view> UcsNameIndex::subcategory(std::string_view category,
                                                          std::string_view subcategory) const {
  auto it = categories_.find(to_lower(category));
  if (it == categories_.end()) return std::nullopt;
  auto sub = it->second.subcategories.find(to_lower(subcategory));
  if (sub == it->second.subcategories.end()) return std::nullopt;
  return std::string_view(sub->second);
}

namespace {

const UcsNameIndex& name_index() {
  // A function-local static is initialised once, even when several threads make the first call.
  static const UcsNameIndex built(ucs_catalog());
  return built;
}

}  // namespace

std::optional<std::string_view> ucs_category_name(std::string_view name) { return name_index().category(name); }

std::optional<std::string_view> ucs_subcategory_name(std::string_view category, std::string_view subcategory) {
  return name_index().subcategory(category, subcategory);
}

}  // namespace orvane::domain::tags

// UCS name look-up over the built-in catalogue.
#include "startup/ucs_names.h"

#include <mutex>

#include "base/unicode.h"

namespace orvane::startup {

// Keys are lower-cased and the values keep the written spelling. For repeated names, the first row
// decides the category's spelling but the last row decides the subcategory's: ("AIR", "Blow") then
// ("Air", "BLOW") gives "AIR" and "BLOW".
UcsNameIndex::UcsNameIndex(const std::vector<UcsRow>& rows) {
  for (const auto& row : rows) {
    auto [it, inserted] = categories_.try_emplace(to_lower(row.category));
    if (inserted) it->second.written = row.category;
    it->second.subcategories[to_lower(row.subcategory)] = row.subcategory;
  }
}

// The returned view points into the index, so it is valid only while the index lives. For the
// shared index below that is until the program's static objects are destroyed.
std::optional<std::string_view> UcsNameIndex::category(std::string_view name) const {
  auto it = categories_.find(to_lower(name));
  if (it == categories_.end()) return std::nullopt;
  return std::string_view(it->second.written);
}

// The subcategory is looked up only inside its own category, so the same name may exist under
// several categories.
std::optional<std::string_view> UcsNameIndex::subcategory(std::string_view category,
                                                          std::string_view subcategory) const {
  auto it = categories_.find(to_lower(category));
  if (it == categories_.end()) return std::nullopt;
  auto sub = it->second.subcategories.find(to_lower(subcategory));
  if (sub == it->second.subcategories.end()) return std::nullopt;
  return std::string_view(sub->second);
}

namespace {
std::mutex g_source_mutex;
std::function<std::vector<UcsRow>()> g_source;

// Built once, by the first look-up. If no source was set by then, the index is empty and stays so.
const UcsNameIndex& index() {
  static const UcsNameIndex built = [] {
    std::function<std::vector<UcsRow>()> source;
    {
      // The source is copied under the lock but called after its release, so reading the rows does
      // not block a setter, and a source that itself calls the setter does not deadlock.
      std::lock_guard lock(g_source_mutex);
      source = g_source;
    }
    return UcsNameIndex(source ? source() : std::vector<UcsRow>{});
  }();
  return built;
}
}  // namespace

// Has to be called before the first look-up; a source set later is stored but no longer read.
void set_ucs_catalogue_source(std::function<std::vector<UcsRow>()> source) {
  std::lock_guard lock(g_source_mutex);
  g_source = std::move(source);
}

std::optional<std::string_view> ucs_category_name(std::string_view name) {
  return index().category(name);
}

std::optional<std::string_view> ucs_subcategory_name(std::string_view category,
                                                     std::string_view subcategory) {
  return index().subcategory(category, subcategory);
}

}  // namespace orvane::startup

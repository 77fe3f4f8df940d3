#pragma once
// Look-ups in the built-in UCS category list: a CatID (any letter case) to its
// category and subcategory, a category or subcategory name in any letter case
// to the catalogue's spelling, and the whole list in document order. Built
// once at first use; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/ucs_catalog.h"

namespace orvane::domain::tags {

using UcsCategory = std::pair<std::string, std::string>;  // (category, subcategory)

std::optional<UcsCategory> ucs_lookup(std::string_view cat_id);
const std::vector<infra::database::UcsEntry>& ucs_catalog();

// Names by their full Unicode lower-casing. Rows in catalogue order: the
// first spelling of a category is kept, the last spelling of a subcategory
// within it wins.
class UcsNameIndex {
 public:
  explicit UcsNameIndex(const std::vector<infra::database::UcsEntry>& rows);
  std::optional<std::string_view> category(std::string_view name) const;
  std::optional<std::string_view> subcategory(std::string_view category, std::string_view subcategory) const;

 private:
  struct Entry {
    std::string written;
    std::unordered_map<std::string, std::string> subcategories;
  };
  std::unordered_map<std::string, Entry> categories_;
};

// The catalogue's spelling of a category, or of a subcategory within one,
// given in any letter case; none when the catalogue has no such name. The
// texts live as long as the process.
std::optional<std::string_view> ucs_category_name(std::string_view name);
std::optional<std::string_view> ucs_subcategory_name(std::string_view category, std::string_view subcategory);

}  // namespace orvane::domain::tags

#pragma once
// UCS category and subcategory names given in any letter case, turned into the
// form the built-in UCS catalogue writes. The index is built once, on first use,
// from the catalogue rows and read without locks afterwards.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::startup {

struct UcsRow {
  std::string cat_id;
  std::string category;
  std::string subcategory;
};

class UcsNameIndex {
 public:
  // Rows in catalogue order: the first spelling of a category is kept, the
  // last spelling of a subcategory within it wins.
  explicit UcsNameIndex(const std::vector<UcsRow>& rows);
  std::optional<std::string_view> category(std::string_view name) const;
  std::optional<std::string_view> subcategory(std::string_view category,
                                              std::string_view subcategory) const;

 private:
  struct Entry {
    std::string written;
    std::unordered_map<std::string, std::string> subcategories;
  };
  std::unordered_map<std::string, Entry> categories_;
};

// The catalogue's rows; set once by the owner of the UCS catalogue before the
// first look-up. Without it the look-ups find nothing.
void set_ucs_catalogue_source(std::function<std::vector<UcsRow>()> source);

std::optional<std::string_view> ucs_category_name(std::string_view name);
std::optional<std::string_view> ucs_subcategory_name(std::string_view category,
                                                     std::string_view subcategory);

}  // namespace orvane::startup

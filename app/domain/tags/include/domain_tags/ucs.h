#pragma once
// Look-ups in the built-in UCS category list: a CatID (any letter case) to its
// category and subcategory, and the whole list in document order. Built once
// at first use; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/ucs_catalog.h"

namespace orvane::domain::tags {

using UcsCategory = std::pair<std::string, std::string>;  // (category, subcategory)

std::optional<UcsCategory> ucs_lookup(std::string_view cat_id);
const std::vector<infra::database::UcsEntry>& ucs_catalog();

}  // namespace orvane::domain::tags

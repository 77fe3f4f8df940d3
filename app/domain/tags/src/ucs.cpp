#include "domain_tags/ucs.h"

namespace orvane::domain::tags {

// The database layer already parses the embedded document once (and logs a
// failure); both views share that one parse.
std::optional<UcsCategory> ucs_lookup(std::string_view cat_id) {
  return infra::database::embedded_ucs_catalog().entry_by_catid(cat_id);
}

const std::vector<infra::database::UcsEntry>& ucs_catalog() {
  return infra::database::embedded_ucs_catalog().entries();
}

}  // namespace orvane::domain::tags

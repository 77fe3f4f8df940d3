// The UCS name look-up fed from the embedded catalogue.
#include "assembly/ucs_feed.h"

#include "database/ucs_catalog.h"
#include "startup/ucs_names.h"

namespace orvane::assembly {

void feed_ucs_catalogue() {
  startup::set_ucs_catalogue_source([] {
    std::vector<startup::UcsRow> rows;
    for (const auto& e : infra::database::embedded_ucs_catalog().entries())
      rows.push_back({e.cat_id, e.category, e.subcategory});
    return rows;
  });
}

}  // namespace orvane::assembly

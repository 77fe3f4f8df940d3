// get ucs over the libraries' stored UCS values.
#include "cli_verbs/ucs_listing.h"

#include <limits>
#include <unordered_map>

#include "cli_verbs/listing_errors.h"
#include "base/unicode.h"
#include "domain_search/catalogue_lookups.h"
#include "domain_search/text_util.h"

namespace orvane::cli_verbs {
namespace {

using cli::SortedJson;

// The sum is made in 64 bits before clamping: 4294967290 + 10 gives 4294967295, where 32-bit
// addition would wrap to 4.
std::uint32_t add_capped(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

Result<std::vector<SortedJson>, cli::CmdError> ucs_listing(infra::database::Db& db,
                                                           const infra::database::UcsCatalog& catalog) {
  auto holdings = domain::search::ucs_holdings_counts(db, std::nullopt);
  if (!holdings) return unexpected(read_failure_error("the UCS holdings", holdings.error()));
  std::vector<SortedJson> out;
  std::vector<std::uint32_t> totals;
  std::unordered_map<std::string, std::size_t> position;
  for (const auto& entry : catalog.entries()) {
    // The key has to be spelled as the holdings map spells it: "RAIN" and "Light" become "rain -
    // light". A catalogue entry without a match is still listed, with 0 files.
    const std::string key =
        to_lower(domain::search::trim_unicode_whitespace(entry.category + " - " + entry.subcategory));
    const auto held = holdings->find(key);
    const std::uint32_t files = held == holdings->end() ? 0u : held->second;
    // Categories are grouped by their exact spelling, in order of first entry.
    const auto [slot, first] = position.try_emplace(entry.category, out.size());
    // `out` and `totals` grow together, so one index serves both. try_emplace leaves the index of
    // a known category unchanged, which lets its entries be scattered over the catalogue.
    const std::size_t at = slot->second;
    if (first) {
      out.push_back(SortedJson{{"category", entry.category}, {"subcategories", SortedJson::array()}});
      totals.push_back(0);
    }
    out[at]["subcategories"].push_back(SortedJson{{"name", entry.subcategory}, {"files", files}});
    totals[at] = add_capped(totals[at], files);
  }
  // Category totals are written only after the loop, because a later entry can still add to an
  // earlier category.
  for (std::size_t i = 0; i < out.size(); ++i) out[i]["files"] = totals[i];
  return out;
}

}  // namespace orvane::cli_verbs

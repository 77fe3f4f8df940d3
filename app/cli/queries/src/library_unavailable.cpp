/*
 * Words the error text for a library whose catalogue cannot be read.
 */
#include "cli_queries/library_unavailable.h"

#include "domain_search/unread_libraries.h"

namespace orvane::cli::queries {

std::string library_unavailable_reason(const infra::database::DbError& error) {
  return domain::search::catalogue_unavailable_reason(error);
}

// The text of doing follows the number directly, so it must bring its own leading space.
std::string could_not_read_library(std::uint32_t id, const infra::database::DbError& error, std::string_view doing) {
  std::string text = "could not read library #" + std::to_string(id) + std::string(doing);
  // Compared as exact text: rewording either kind in domain::search would silently drop the
  // reason.
  if (const std::string kind = domain::search::catalogue_unavailable_kind(error);
      kind == "its catalogue is damaged" || kind == "a file of the data folder is damaged")
    text += ", as " + library_unavailable_reason(error);
  return text;
}

}  // namespace orvane::cli::queries

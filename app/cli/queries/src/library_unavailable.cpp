#include "cli_queries/library_unavailable.h"

#include "domain_search/unread_libraries.h"

namespace orvane::cli::queries {

std::string library_unavailable_reason(const infra::database::DbError& error) {
  return domain::search::catalogue_unavailable_reason(error);
}

}  // namespace orvane::cli::queries

#pragma once
// Which libraries a tool looks at: the `library_scope` argument (all, the
// user's home, everything outside it) bounded by the active library set.
// None means no restriction; an empty list means nothing counts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/search_settings.h"
#include "mcp_support/arg_values.h"

namespace orvane::mcp_support {

using LibraryRestriction = std::optional<std::vector<std::uint32_t>>;

// The home's libraries: a home library that still exists, or every library
// under a home organizing folder; no home (or a vanished one) restricts nothing.
Result<LibraryRestriction, std::string> home_scope_libraries(infra::database::Db& db,
                                                             const domain::search::HomeScope& home);

Result<LibraryRestriction, std::string> library_scope_ids(infra::database::Db& db,
                                                          const domain::search::HomeScope& home,
                                                          LibraryScope scope);

// The scope's libraries that the active library set admits. An active set
// that no longer exists is a failure, never a wider scope.
Result<LibraryRestriction, std::string> library_set_member_scope(infra::database::Db& db,
                                                                 const domain::search::HomeScope& home,
                                                                 LibraryScope scope);

}  // namespace orvane::mcp_support

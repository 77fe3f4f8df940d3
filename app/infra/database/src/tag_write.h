#pragma once
// The one INSERT that creates a tag: no colour, created now, next sort order
// among its siblings, random 32-hex uuid.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::infra::database {

[[nodiscard]] Result<std::uint32_t, DbError> insert_tag_row(Connection& conn, std::string_view name,
                                                            std::optional<std::uint32_t> parent);

}  // namespace orvane::infra::database

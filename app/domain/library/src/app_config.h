#pragma once
// Reading and writing one row of the core database's app_config, on a
// connection the caller holds.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::library {

// The value; none when there is no row.
Result<std::optional<std::string>, infra::database::DbError> read_app_config(infra::database::Connection& c,
                                                                             std::string_view key);

// INSERT OR REPLACE of the row.
Result<void, infra::database::DbError> write_app_config(infra::database::Connection& c, std::string_view key,
                                                        std::string_view value);

}  // namespace orvane::domain::library

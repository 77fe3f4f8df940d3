#pragma once
// Small reads of the core catalogue that several query parts share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/result_tokens.h"
#include "database/db.h"

namespace orvane::cli::queries {

// (library id, file id) rows of a two-column statement, with ?1 bound when given.
// Errors: internal with the database's text.
Result<SoundKeys, CmdError> read_core_keys(infra::database::Db& db, const std::string& sql,
                                           std::optional<std::int64_t> parameter = std::nullopt);
// The first column of a statement's rows, with ?1 bound when given.
Result<std::vector<std::int64_t>, CmdError> read_core_ids(infra::database::Db& db, const std::string& sql,
                                                          std::optional<std::int64_t> parameter = std::nullopt);

}  // namespace orvane::cli::queries

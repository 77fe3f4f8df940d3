#pragma once
// search sounds inside the program: the first page, a page read back from an
// earlier result through --cursor, or every sound with --all, each with the
// result token that later commands name as result:<token>.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/reply.h"
#include "cli/request.h"
#include "cli_queries/evaluation.h"
#include "database/write_gate.h"

namespace orvane::cli::queries {

// The program's side of a query verb: its services when the program is
// ready for queries (else notReady), the index generation and the write gate.
struct QueryEnvironment {
  std::function<Result<QueryServices, CmdError>()> services;
  std::function<std::uint64_t()> index_generation;
  infra::database::WriteGate* gate = nullptr;  // none before set-up registers it
};

// Writes the reply through `reply`; an error is returned before anything was
// written, or (for --all) after the items already sent. Blocks; one thread.
Result<void, CmdError> search_sounds_command(const QueryEnvironment& environment, const CmdRequest& request, CmdReply& reply);

// "<token>.<offset>": the token and the offset, or badArgs.
Result<std::pair<std::string, std::uint64_t>, CmdError> parse_cursor(std::string_view text);
std::optional<std::string> format_next_cursor(const std::optional<std::string>& token, std::uint64_t offset);

}  // namespace orvane::cli::queries

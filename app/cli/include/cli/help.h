#pragma once
// Help and describe, made by the client from the command table; the running
// program does no work for them.
#include <string>
#include <variant>

#include "cli/parse_args.h"

namespace orvane::cli {

struct LocalOutcome {
  std::string out;
  int exit_code = 0;
  bool json = false;
};
// An error text: the message, then a line "hint: ...".
struct LocalError {
  std::string text;
};

std::string help_text(const HelpRequest& request, bool unreleased);
std::string command_usage_line(const CommandSpec& spec);
std::variant<LocalOutcome, LocalError> help_handler(const std::vector<std::string>& refs);
LocalOutcome describe_handler(const FlagMap& flags);
SortedJson describe_json(bool unreleased);

}  // namespace orvane::cli

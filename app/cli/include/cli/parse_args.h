#pragma once
// The client's first step: the process arguments parsed against the command
// table, with every argument error answered before anything is sent.
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "cli/cmd_error.h"
#include "cli/command_table.h"

namespace orvane::cli {

using FlagMap = std::map<std::string, std::vector<std::string>>;  // ascending byte order
// Options the client rewrote from an old launch form, by their name: the
// spelling the user typed ("delete-source" -> "--delete-source-after-scratch-add"),
// so the program's words about them name what was typed.
using TypedSpellings = std::map<std::string, std::string>;

struct ParsedCommand {
  const CommandSpec* spec = nullptr;
  std::vector<std::string> refs;
  FlagMap flags;         // sent to the program
  FlagMap client_flags;  // used by the client only
  std::vector<std::string> notes;  // said on standard error besides the answer
  TypedSpellings typed;            // sent to the program; set by the launch-option rewrite only
};

struct NotACommand {};
struct HelpRequest {
  enum class Kind { All, Verb, Command };
  Kind kind = Kind::All;
  std::string verb;
  const CommandSpec* spec = nullptr;
};

using CliParse = std::variant<NotACommand, HelpRequest, CmdError, ParsedCommand>;

// True when ORVANE_CLI_SHOW_UNRELEASED is exactly "1"; read at every call.
bool show_unreleased();

// Parses everything after the program name. Reads no files.
CliParse parse_cli_args(const std::vector<std::string>& args, const std::filesystem::path& current_folder);

// Absolute path joined to `current_folder`, "." and ".." removed lexically.
std::string resolve_path(std::string_view value, const std::filesystem::path& current_folder);

// Nearest verb within Levenshtein distance 2, first in table order on ties.
std::optional<std::string_view> suggest_verb(std::string_view word);

}  // namespace orvane::cli

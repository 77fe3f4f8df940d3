#pragma once
// The one static table of command-line commands that the client and the
// program both check requests against. Its order is the order of help
// listings and of every first-match rule.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cmd_error.h"

namespace orvane::cli {

enum class PositionalKind { None, Path, Word };
enum class OptionKind { Switch, String, Integer, Choice, Path, PathOrJson };
enum class ReplyKind { Text, Object, Items };

struct OptionSpec {
  std::string_view name;
  OptionKind kind = OptionKind::String;
  std::vector<std::string_view> choices;
  std::string_view description;
  std::optional<std::string_view> default_value;
  bool repeatable = false;
  bool client_side = false;
  // The command's own words for a value the kind refuses (outside the
  // choices, not an integer), "{}" standing for the value; without them the
  // table's general words answer.
  std::string_view refusal = {};
};

struct CommandSpec {
  std::string_view verb;
  std::optional<std::string_view> target;
  std::string_view description;
  PositionalKind positional = PositionalKind::None;
  unsigned min = 0;
  std::optional<unsigned> max = 0;
  std::string_view usage;
  std::vector<OptionSpec> options;
  bool local = false;         // help and describe: answered by the client
  bool changes_data = false;  // takes the changing-command path in the program
  bool probe = false;         // unreadable items make exit code 4
  ReplyKind reply = ReplyKind::Object;

  // "get status", or "undo" for a command without target.
  std::string words() const;
};

// The 44 entries in table order.
const std::vector<CommandSpec>& command_table();
// --format, --encoding, --fields: client-side options of every list command.
const std::vector<OptionSpec>& global_options();

const CommandSpec* find_command(std::string_view verb, std::optional<std::string_view> target);
std::vector<std::string_view> verb_targets(std::string_view verb);
std::vector<std::string_view> distinct_verbs();
// Own options first; for list commands the global option an own one does not shadow.
const OptionSpec* lookup_option(const CommandSpec& spec, std::string_view name);
std::vector<const OptionSpec*> options_for_display(const CommandSpec& spec);
// None when the value fits the option's kind; else the badArgs error without hint.
std::optional<CmdError> validate_option_value(const OptionSpec& option, std::string_view value);

}  // namespace orvane::cli

// Checking a received request against the command table and dispatching it.
#include "cli/request_handler.h"

#include "base/logging.h"

namespace orvane::cli {
namespace {

// Checks each request against the command table and routes it to a handler. Commands that change
// data go to one shared change path, and the others to a handler found by verb and target. Errors
// from the check and from the handlers pass through the same optional rewording step.
constexpr std::string_view kLog = "orvane::cli";

// Gives "get libraries" for a verb with a target and "get" for a verb alone.
std::string key_of(std::string_view verb, std::optional<std::string_view> target) {
  std::string k(verb);
  if (target) k += " " + std::string(*target);
  return k;
}

std::optional<std::string_view> target_view(const CmdRequest& r) {
  // The view points into the request, so it must not outlive it.
  if (r.target) return std::string_view(*r.target);
  return std::nullopt;
}

}  // namespace

Result<const CommandSpec*, CmdError> check_request(const CmdRequest& request) {
  const CommandSpec* spec = find_command(request.verb, target_view(request));
  if (!spec)
    return unexpected(CmdError::make("unknownCommand", "unknown command: " + request.verb + " " + request.target.value_or(""))
                          .with_hint("run: orvane help"));
  const std::string words = spec->words();
  if (spec->local) return unexpected(CmdError::make("badArgs", words + " is answered by the CLI itself"));
  const std::size_t n = request.refs.size();
  // The minimum counts only for commands with positional arguments; the maximum applies wherever
  // one is set.
  const bool below = spec->positional != PositionalKind::None && n < spec->min;
  const bool above = spec->max && n > *spec->max;
  if (below || above) return unexpected(CmdError::make("badArgs", words + ": wrong number of arguments"));
  for (const auto& [name, values] : request.flags) {
    const OptionSpec* option = lookup_option(*spec, name);
    // Options meant for the client alone are answered as unknown ones.
    if (!option || option->client_side)
      return unexpected(CmdError::make("badArgs", "unknown option for " + words + ": --" + name));
    if (values.size() > 1 && !option->repeatable)
      return unexpected(CmdError::make("badArgs", "--" + name + " can be given only once"));
    for (const auto& value : values) {
      if (option->kind == OptionKind::Switch) {
        // A switch is sent with the value "true"; any other value means the user gave it one.
        if (value != "true") return unexpected(CmdError::make("badArgs", "--" + name + " takes no value"));
      } else if (auto e = validate_option_value(*option, value)) {
        return unexpected(std::move(*e));
      }
    }
  }
  return spec;
}

void RequestHandler::add_read_only(std::string_view verb, std::optional<std::string_view> target, ReadOnlyHandler handler) {
  read_only_[key_of(verb, target)] = std::move(handler);
}

// An unknown command gives false here; the error comes from handle.
bool RequestHandler::is_list_command(const CmdRequest& request) const {
  const CommandSpec* spec = find_command(request.verb, target_view(request));
  return spec && spec->reply == ReplyKind::Items;
}

Result<void, CmdError> RequestHandler::handle(const CmdRequest& request, CmdReply& reply) {
  auto outcome = dispatch(request, reply);
  if (!outcome && error_words_) return unexpected(error_words_(std::move(outcome.error())));
  return outcome;
}

Result<void, CmdError> RequestHandler::dispatch(const CmdRequest& request, CmdReply& reply) {
  auto checked = check_request(request);
  ORVANE_TRY(checked);
  const CommandSpec& spec = **checked;
  const std::string words = spec.words();
  if (spec.changes_data) {
    logging::info(kLog, "CLI: 変更のコマンドを受け付けました command={}", words);
    // A command with no handler set is an internal error, as the user's request was valid.
    if (!change_path_) return unexpected(CmdError::make("internal", words + " has no handler"));
    return change_path_(spec, request, reply);
  }
  // The key uses the table's verb and target, so handlers must be registered under exactly those
  // words.
  auto it = read_only_.find(key_of(spec.verb, spec.target));
  if (it == read_only_.end()) return unexpected(CmdError::make("internal", words + " has no handler"));
  logging::info(kLog, "CLI: コマンドを受け付けました command={}", words);
  return it->second(request, reply);
}

}  // namespace orvane::cli

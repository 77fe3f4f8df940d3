// The command table and the JSON-in, JSON-out entry.
#include "commands_search/search_commands.h"

#include <array>

#include "domain_search/json_text.h"

#include "catalogue_commands.h"
#include "path_commands.h"
#include "search_file_commands.h"
#include "settings_commands.h"

namespace orvane::commands::search {
namespace {

// The one list of search commands: registration, run_search_command and the test entry all read
// it, so a new command needs only a line here and its entry in the dispatcher's table. The names
// are what the front-end sends; report_search_snapshot_command differs from its name because
// report_search_snapshot is already a domain function.
constexpr std::array kCommands = {
    CommandSpec{"clear_folder_index", true, &clear_folder_index},
    CommandSpec{"drag_paths_contain_dir", true, &drag_paths_contain_dir},
    CommandSpec{"get_facet_counts", true, &get_facet_counts},
    CommandSpec{"get_files_metadata_batch", true, &get_files_metadata_batch},
    CommandSpec{"get_index_status", false, &get_index_status},
    CommandSpec{"get_search_snapshot", false, &get_search_snapshot},
    CommandSpec{"rebuild_folder_index", true, &rebuild_folder_index},
    CommandSpec{"report_search_snapshot", false, &report_search_snapshot_command},
    CommandSpec{"resolve_clipboard_files", true, &resolve_clipboard_files},
    CommandSpec{"resolve_files_by_paths", true, &resolve_files_by_paths},
    CommandSpec{"resolve_library_file_by_identity", true, &resolve_library_file_by_identity},
    CommandSpec{"search_files", true, &search_files},
    CommandSpec{"set_mcp_home_scope", false, &set_mcp_home_scope},
    CommandSpec{"set_mcp_search_fields", false, &set_mcp_search_fields},
    CommandSpec{"sort_search_results", true, &sort_search_results},
};

}  // namespace

// Serialises at once; the document is not kept.
Reply::Reply(const OrderedJson& document) : json(domain::search::dump_json(document)) {}

// Takes the text as it is, without checking it, so the caller must pass complete JSON.
Reply Reply::from_text(std::string text) {
  Reply r;
  r.json = std::move(text);
  return r;
}

std::span<const CommandSpec> search_command_specs() { return kCommands; }

// An empty optional means that the name is unknown; a known command that fails gives a result
// holding its error.
std::optional<CommandResult> run_search_command(std::string_view name, const Json& args,
                                                SearchCommandStates& states) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.name == name) return spec.run(args, states);
  }
  return std::nullopt;
}

Result<std::string, std::string> dispatch_json_for_tests(std::string_view name, std::string_view args_text,
                                                         SearchCommandStates& states) {
  // The name is checked before the arguments are parsed, so an unknown command with broken JSON is
  // reported as not found.
  bool known = false;
  for (const CommandSpec& spec : kCommands) known = known || spec.name == name;
  if (!known) return unexpected("Command " + std::string(name) + " not found");
  auto args = domain::search::parse_strict_json(args_text);
  if (!args) {
    // A parse error is worded like a bad argument, naming the top-level key it occurred under.
    return unexpected(
        domain::search::invalid_args(args.error().top_level_key, name, args.error().message));
  }
  // The name was found in the same table above, so the optional holds a result and can be
  // dereferenced.
  auto reply = run_search_command(name, *args, states);
  if (!*reply) return unexpected(std::move(*reply).error());
  return std::move((*reply)->json);
}

}  // namespace orvane::commands::search

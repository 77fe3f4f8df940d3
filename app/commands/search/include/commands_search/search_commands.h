#pragma once
// The front-end commands of the search service, as a table the dispatcher
// registers: name, whether the body blocks (database, index or file-system
// work, run on the blocking pool), and the body. Bodies take the call's
// argument object and the shared states; they reply JSON or reject with a text.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands_search/command_args.h"
#include "database/db.h"
#include "domain_search/catalogue_lookups.h"
#include "domain_search/clipboard_files.h"
#include "domain_search/drag_classify.h"
#include "domain_search/search_service.h"
#include "domain_search/search_settings.h"

namespace orvane::commands::search {

// Delivers one progress record; a record that cannot be delivered is dropped.
using ProgressSink = std::function<void(const OrderedJson&)>;

// The shared states a search command may use; nullptr means "not managed",
// which rejects the command with the dispatcher's text.
struct SearchCommandStates {
  // The search over the live index and the catalogue (db, indexState, pending).
  domain::search::SearchService* search = nullptr;
  infra::database::Db* db = nullptr;
  // The live index (indexState / state).
  domain::search::SearchIndexPort* index = nullptr;
  // The scratch area's metadata; null when scratch.db did not open.
  domain::search::ScratchMetadataReader* scratch = nullptr;
  // Libraries being deleted (PendingDeletions snapshot) and whether the scan
  // coordinator is busy (clearing, imports or exports running, scans claimed).
  std::function<std::vector<std::uint32_t>()> pending_deletions;
  std::function<bool()> coordinator_busy;
  domain::search::McpSearchFieldsState* mcp_search_fields = nullptr;
  domain::search::McpHomeScopeState* mcp_home_scope = nullptr;
  domain::search::SearchSnapshotState* search_snapshot = nullptr;
  domain::search::LastAppCopiedFiles* last_app_copied = nullptr;
  domain::search::ClipboardFileReader* clipboard = nullptr;
  domain::search::DragFileSystem* drag_file_system = nullptr;
  // Milliseconds since 1970 (0 before it); the wall clock unless a test sets it.
  std::function<std::int64_t()> now_ms;
  // Opens the progress channel that the call's `onProgress` value names.
  std::function<Result<ProgressSink, std::string>(const Json& channel)> open_progress;
};

// A reply as JSON text. Most bodies build a document and convert it; the search
// replies are written as text directly (thousands of rows).
struct Reply {
  Reply(const OrderedJson& document);  // NOLINT: implicit on purpose
  static Reply from_text(std::string text);
  std::string json;

 private:
  Reply() = default;
};
using CommandResult = Result<Reply, std::string>;

struct CommandSpec {
  std::string_view name;
  bool blocking;  // runs on the blocking pool
  CommandResult (*run)(const Json& args, SearchCommandStates& states);
};

// Every command of this service, in name order.
std::span<const CommandSpec> search_command_specs();

// Runs one command by exact name; nothing when the name is not one of ours.
std::optional<CommandResult> run_search_command(std::string_view name, const Json& args,
                                                SearchCommandStates& states);

// JSON in, JSON out, as the window shell carries a call: the argument text is
// read strictly (a duplicate key rejects the call with the "invalid args" text
// of the argument it lies in); an unknown name gives "Command {} not found".
// The reply is the compact JSON text. A seam: tests and benchmarks call commands
// by their JSON text with it; the window shell carries its calls itself.
Result<std::string, std::string> dispatch_json_for_tests(std::string_view name, std::string_view args_text,
                                                         SearchCommandStates& states);

}  // namespace orvane::commands::search

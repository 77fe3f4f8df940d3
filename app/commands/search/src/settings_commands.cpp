// Commands that set the mirrored search settings and the reported snapshot,
// and the drag classification.
#include "settings_commands.h"

#include <exception>
#include <optional>
#include <utility>

#include "domain_mutation/node_gone.h"
#include "domain_search/drag_classify.h"

namespace orvane::commands::search {

using namespace domain::search;

CommandResult set_mcp_search_fields(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "set_mcp_search_fields";
  if (states.mcp_search_fields == nullptr) return unexpected(state_not_managed("state", kName));
  auto fields = required_arg(args, kName, "fields", [](const Json& v) {
    // Null is refused like a missing record.
    return search_fields_from_dto(v);
  });
  if (!fields) return unexpected(std::move(fields).error());
  states.mcp_search_fields->set(*fields);
  return OrderedJson(nullptr);
}

CommandResult set_mcp_home_scope(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "set_mcp_home_scope";
  if (states.mcp_home_scope == nullptr) return unexpected(state_not_managed("state", kName));
  auto folder = optional_arg(args, kName, "folderId", read_u32);
  if (!folder) return unexpected(std::move(folder).error());
  auto library = optional_arg(args, kName, "libraryId", read_u32);
  if (!library) return unexpected(std::move(library).error());
  auto dir = optional_arg(args, kName, "dirPath", read_string);
  if (!dir) return unexpected(std::move(dir).error());
  // A library or library folder removed from another face meanwhile is no
  // home for the assistant.
  const std::pair<const char*, std::optional<std::uint32_t>> homes[] = {{"organizing_folder", *folder},
                                                                        {"library", *library}};
  for (const auto& [kind, id] : homes) {
    if (!id) continue;
    if (states.db == nullptr) return unexpected(state_not_managed("db", kName));
    auto live = domain::mutation::refuse_gone_node(*states.db, kind, *id);
    if (!live) return unexpected(std::move(live).error());
  }
  states.mcp_home_scope->set(*folder, *library, std::move(*dir));
  return OrderedJson(nullptr);
}

CommandResult report_search_snapshot_command(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "report_search_snapshot";
  if (states.search_snapshot == nullptr) return unexpected(state_not_managed("state", kName));
  auto json = optional_arg(args, kName, "json", read_string);
  if (!json) return unexpected(std::move(json).error());
  std::int64_t now = states.now_ms ? states.now_ms() : 0;
  auto stored = report_search_snapshot(*states.search_snapshot, std::move(*json), now);
  if (!stored) return unexpected(std::move(stored).error());
  return OrderedJson(nullptr);
}

// The search the window reported last, for a page loaded again after its
// process died to bring back; null when none is held.
CommandResult get_search_snapshot(const Json&, SearchCommandStates& states) {
  constexpr std::string_view kName = "get_search_snapshot";
  if (states.search_snapshot == nullptr) return unexpected(state_not_managed("state", kName));
  auto text = states.search_snapshot->get();
  return text ? OrderedJson(std::move(*text)) : OrderedJson(nullptr);
}

CommandResult drag_paths_contain_dir(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "drag_paths_contain_dir";
  auto paths = required_arg(args, kName, "paths", read_string_list);
  if (!paths) return unexpected(std::move(paths).error());
  DragFileSystem& fs =
      states.drag_file_system ? *states.drag_file_system : real_drag_file_system();
  try {
    return OrderedJson(drag_classify_paths(*paths, fs));
  } catch (const std::exception& e) {
    // The job failed (for instance out of memory): the front-end gets the job text.
    return unexpected(std::string("ドラッグ分類タスク失敗: ") + e.what());
  }
}

}  // namespace orvane::commands::search

// get libraries.
#include "cli/libraries_command.h"

#include <algorithm>
#include <functional>

#include "base/unicode.h"
#include "cli/status_command.h"
#include "database/collections.h"
#include "database/libraries.h"
#include "search_index/text.h"

namespace orvane::cli {

bool library_tree_less(const LibraryTreeEntry& a, const LibraryTreeEntry& b) {
  if (a.position != b.position) return a.position < b.position;
  return search_index::natural_cmp(to_nfc(to_lower(a.name)), to_nfc(to_lower(b.name))) < 0;
}

std::vector<SortedJson> lay_out_library_tree(std::vector<LibraryTreeEntry> folders, std::vector<LibraryTreeEntry> libraries,
                                             bool nested) {
  std::stable_sort(folders.begin(), folders.end(), library_tree_less);
  std::stable_sort(libraries.begin(), libraries.end(), library_tree_less);
  std::vector<SortedJson> flat;
  // A parent that is not among the folders puts the entry at the top level.
  auto known = [&](const std::optional<std::uint32_t>& parent) {
    return parent && std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.id == *parent; });
  };
  std::function<SortedJson(std::optional<std::uint32_t>, int)> level = [&](std::optional<std::uint32_t> parent, int depth) {
    SortedJson entries = SortedJson::array();
    auto here = [&](const LibraryTreeEntry& e) { return parent ? e.parent == parent : !known(e.parent); };
    for (const auto& f : folders) {
      if (!here(f) || f.id == parent) continue;
      if (nested) {
        SortedJson object = f.object;
        object["children"] = depth < 64 ? level(f.id, depth + 1) : SortedJson::array();
        entries.push_back(std::move(object));
      } else {
        flat.push_back(f.object);
        if (depth < 64) level(f.id, depth + 1);
      }
    }
    for (const auto& l : libraries)
      if (here(l)) {
        if (nested) entries.push_back(l.object);
        else flat.push_back(l.object);
      }
    return entries;
  };
  SortedJson top = level(std::nullopt, 0);
  if (!nested) return flat;
  return std::vector<SortedJson>(top.begin(), top.end());
}

std::string library_unavailable_reason(const infra::database::DbError& error) {
  if (error.is_disk_full()) return "its catalogue cannot be opened: the disk of the data folder is full (" + error.display() + ")";
  return "its catalogue cannot be opened (" + error.display() + ")";
}

Result<void, CmdError> get_libraries_command(const shell::AppHandle& app, bool tree, CmdReply& reply) {
  auto db = app.state().try_get<infra::database::Db>();
  if (!db)
    return unexpected(CmdError::make("internal", "the database is not ready yet").with_hint("wait until the app has started, then retry"));
  auto list = infra::database::load_library_list(*db);
  if (!list) return unexpected(CmdError::make("internal", "could not read the libraries: " + list.error().display()));
  auto folder_rows = infra::database::load_organizing_folders(*db);
  if (!folder_rows) return unexpected(CmdError::make("internal", "could not read the library folders: " + folder_rows.error().display()));
  auto reachable = check_library_folders(library_folders(*db, list->entries));
  const auto held = held_libraries(app);
  auto parent_json = [](const std::optional<std::uint32_t>& p) { return p ? SortedJson(*p) : SortedJson(nullptr); };
  std::vector<LibraryTreeEntry> folders, libraries;
  for (const auto& f : *folder_rows) {
    auto position = static_cast<std::uint32_t>(f.sort_order);
    folders.push_back({f.name, f.parent_id,
                       {{"kind", "folder"}, {"id", f.id}, {"name", f.name}, {"folder", parent_json(f.parent_id)}, {"position", position}},
                       f.id, position});
  }
  for (std::size_t i = 0; i < list->entries.size(); ++i) {
    const auto& e = list->entries[i];
    SortedJson object = {{"kind", "library"},
                         {"id", e.id},
                         {"uuid", e.uuid},
                         {"name", e.display_name},
                         {"path", e.display_path.empty() ? e.root_path : e.display_path},
                         {"connected", reachable[i] ? SortedJson(*reachable[i]) : SortedJson(nullptr)},
                         {"files", e.file_count},
                         {"folder", parent_json(e.parent_folder_id)},
                         {"position", e.sort_order},
                         // The setting as stored: a hold (sync_held) only makes syncing wait.
                         {"realtime_updates", e.watch_enabled},
                         {"sync_held", sync_hold_json(held, e.id)}};
    libraries.push_back({e.display_name, e.parent_folder_id, std::move(object), e.id, e.sort_order});
  }
  // A library whose catalogue cannot be opened now (a full or failing disk, a
  // damaged file) is listed as unavailable with the reason, never left out.
  for (const auto& u : list->unavailable) {
    SortedJson object = {{"kind", "library"},
                         {"id", u.id},
                         {"uuid", u.uuid},
                         {"name", u.display_name},
                         {"path", u.display_path},
                         {"connected", nullptr},
                         {"files", nullptr},
                         {"folder", parent_json(u.parent_folder_id)},
                         {"position", u.sort_order},
                         {"realtime_updates", u.watch_enabled},
                         {"sync_held", sync_hold_json(held, u.id)},
                         {"unavailable", library_unavailable_reason(u.error)}};
    libraries.push_back({u.display_name, u.parent_folder_id, std::move(object), u.id, u.sort_order});
  }
  reply.start_list();
  for (const auto& item : lay_out_library_tree(std::move(folders), std::move(libraries), tree))
    if (auto pushed = reply.push_list_item(item); !pushed) return pushed;
  return {};
}

}  // namespace orvane::cli

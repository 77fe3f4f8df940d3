// get libraries.
#include "cli/libraries_command.h"

#include "base/unicode.h"
#include "cli/status_command.h"
#include "cli_verbs/listing_errors.h"
#include "database/collections.h"
#include "database/libraries.h"
#include "database/write_gate.h"
#include "search_index/text.h"
#include "cli_queries/library_unavailable.h"

namespace orvane::cli {

namespace {

std::uint32_t position_of(const search_index::TreeEntry& e) {
  auto it = e.object.find("position");
  return it != e.object.end() && it->is_number_unsigned() ? it->get<std::uint32_t>() : 0;
}

// Why realtime updates are off when the program, not the user, switched them
// off; null when they are as the user set them.
SortedJson realtime_updates_off_json(bool off_by_program) {
  if (!off_by_program) return nullptr;
  return "switched off by Orvane after syncing failed repeatedly; they come back on by themselves once it "
         "works again";
}

}  // namespace

bool library_tree_less(const search_index::TreeEntry& a, const search_index::TreeEntry& b) {
  const auto pa = position_of(a), pb = position_of(b);
  if (pa != pb) return pa < pb;
  return search_index::natural_cmp(to_nfc(to_lower(a.name)), to_nfc(to_lower(b.name))) < 0;
}

std::vector<SortedJson> library_listing(const std::vector<search_index::TreeEntry>& folders,
                                        const std::vector<search_index::TreeEntry>& libraries, bool tree) {
  const auto top = search_index::nest_tree(folders, libraries, false, library_tree_less);
  std::vector<SortedJson> items;
  if (tree) {
    for (const auto& record : top) items.emplace_back(record);
    return items;
  }
  std::vector<search_index::TreeJson> walked;
  search_index::flatten_tree(top, walked);
  for (auto& record : walked) {
    if (record.value("kind", std::string()) != "library") continue;
    record.erase("kind");
    items.emplace_back(std::move(record));
  }
  return items;
}

std::string library_unavailable_reason(const infra::database::DbError& error) {
  return queries::library_unavailable_reason(error);
}

Result<void, CmdError> get_libraries_command(const shell::AppHandle& app, bool tree, CmdReply& reply) {
  auto db = cli_verbs::require_db(app);
  if (!db) return unexpected(std::move(db.error()));
  // Read while no clear of the catalogue runs (it waits for the clear to end);
  // the roots are looked at after, so a slow drive holds up no clear.
  auto gate = app.state().try_get<infra::database::WriteGate>();
  std::optional<SharedGateGuard> shared;
  if (gate) shared.emplace(gate->fair_gate());
  auto list = infra::database::load_library_list(**db);
  if (!list) return unexpected(cli_verbs::read_failure_error("the libraries", list.error().display()));
  auto folder_rows = infra::database::load_organizing_folders(**db);
  if (!folder_rows) return unexpected(cli_verbs::read_failure_error("the library folders", folder_rows.error().display()));
  auto roots = library_folders(**db, list->entries);
  shared.reset();
  auto reachable = check_library_folders(roots);
  const auto held = held_libraries(app);
  auto parent_json = [](const std::optional<std::uint32_t>& p) { return p ? SortedJson(*p) : SortedJson(nullptr); };
  // A library with no root stored has no path; one whose root is not found
  // here shows the path stored for it (display_path).
  auto path_json = [](const std::string& path) { return path.empty() ? SortedJson(nullptr) : SortedJson(path); };
  std::vector<search_index::TreeEntry> folders, libraries;
  for (const auto& f : *folder_rows) {
    auto position = static_cast<std::uint32_t>(f.sort_order);
    SortedJson object = {{"kind", "folder"}, {"id", f.id}, {"name", f.name}, {"folder", parent_json(f.parent_id)}, {"position", position}};
    folders.push_back({f.id, f.parent_id, f.name, search_index::TreeJson(object)});
  }
  for (std::size_t i = 0; i < list->entries.size(); ++i) {
    const auto& e = list->entries[i];
    SortedJson object = {{"kind", "library"},
                         {"id", e.id},
                         {"uuid", e.uuid},
                         {"name", e.display_name},
                         {"path", path_json(e.display_path.empty() ? e.root_path : e.display_path)},
                         {"connected", reachable[i] ? SortedJson(*reachable[i]) : SortedJson(nullptr)},
                         {"files", e.file_count},
                         {"folder", parent_json(e.parent_folder_id)},
                         {"position", e.sort_order},
                         // The setting as stored: a hold (sync_held) only makes syncing wait.
                         {"realtime_updates", e.watch_enabled},
                         {"realtime_updates_off", realtime_updates_off_json(e.watch_off_by_program)},
                         {"sync_held", sync_hold_json(held, e.id)}};
    libraries.push_back({e.id, e.parent_folder_id, e.display_name, search_index::TreeJson(object)});
  }
  // A library whose catalogue cannot be opened now (a full or failing disk, a
  // damaged file) is listed as unavailable with the reason, never left out.
  for (const auto& u : list->unavailable) {
    SortedJson object = {{"kind", "library"},
                         {"id", u.id},
                         {"uuid", u.uuid},
                         {"name", u.display_name},
                         {"path", path_json(u.display_path)},
                         {"connected", nullptr},
                         {"files", nullptr},
                         {"folder", parent_json(u.parent_folder_id)},
                         {"position", u.sort_order},
                         {"realtime_updates", u.watch_enabled},
                         {"realtime_updates_off", realtime_updates_off_json(u.watch_off_by_program)},
                         {"sync_held", sync_hold_json(held, u.id)},
                         {"unavailable", library_unavailable_reason(u.error)}};
    libraries.push_back({u.id, u.parent_folder_id, u.display_name, search_index::TreeJson(object)});
  }
  const auto items = library_listing(folders, libraries, tree);
  reply.start_list();
  for (const auto& item : items)
    if (auto pushed = reply.push_list_item(item); !pushed) return pushed;
  reply.send_end_meta({{"total", items.size()}});
  return {};
}

}  // namespace orvane::cli

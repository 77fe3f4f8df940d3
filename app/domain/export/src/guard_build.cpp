// Building the export guard: the data folders, the library roots (resolved
// now, with their stored identities) and the identities read for each.
#include <fmt/format.h>

#include "base/logging.h"
#include "database/paths.h"
#include "database/root_matching.h"
#include "database/root_resolver.h"
#include "domain_export/export_guard.h"
#include "platform/data_paths.h"

namespace orvane::domain::export_files {
namespace {

namespace db = infra::database;
constexpr std::string_view kLog = "orvane::domain::output_sink";
constexpr std::string_view kPathsLog = "orvane::paths";

// Note shown to the user when a library ends up with neither a stored nor a readable identity.
// build() pairs it with a logged warning that carries the library's uuid instead of its name.
std::string path_only_note(const std::string& name) {
  return fmt::format(
      "the folder of the library \"{}\" could not be identified (it may be on a disconnected drive), so only its "
      "registered path is protected; connect the drive once so that Orvane can record where the library is",
      name);
}

// Turns rows into protection without touching the database. An identity is preferred because it
// still matches when the folder is reached by another path; a path entry is the fallback when no
// identity can be read now. New identities are handed back in identities_to_store so that the
// caller decides whether to write them.
ExportGuard build(const GuardRoots& roots) {
  ExportGuard g;
  for (const auto& row : roots.libraries) {
    if (row.resolved_root && !fs::path(*row.resolved_root).is_absolute()) continue;
    // Added before anything is read from disk, so a library on a disconnected drive stays
    // protected by the identity recorded earlier.
    if (row.stored_identity) g.protected_ids.push_back({*row.stored_identity, row.display_name});
    const bool registered_absolute = fs::path(row.registered_root).is_absolute();
    // With no current location there is nothing to read an identity from, so the registered path
    // is the one path left to protect. A relative registered root is not added.
    if (!row.resolved_root) {
      if (registered_absolute) g.protected_paths.push_back({row.registered_root, row.display_name});
      // The warning and the note are for libraries with no identity at all. With a stored one, the
      // entry pushed above already covers the folder.
      if (!row.stored_identity) {
        logging::record(logging::Level::Warn, kLog,
                        "書き出し先の判定: ライブラリのルートが未解決で、ID も保存していません (登録パスの配下だけを守ります)",
                        {{"library", "\"" + row.uuid + "\""}});
        g.notes.push_back(path_only_note(row.display_name));
      }
      continue;
    }
    // The folder may have been replaced or moved since its identity was stored, so it is read
    // again even when the row already has one.
    auto id = db::read_file_identity(*row.resolved_root);
    if (!id) {
      // The location is known but its identity cannot be read. Both the resolved and the
      // registered path are then protected, with the second skipped when the two are equal so the
      // list holds no duplicate.
      g.protected_paths.push_back({*row.resolved_root, row.display_name});
      if (registered_absolute && row.registered_root != *row.resolved_root) {
        g.protected_paths.push_back({row.registered_root, row.display_name});
      }
      if (!row.stored_identity) {
        logging::record(logging::Level::Warn, kLog,
                        "書き出し先の判定: ライブラリのルートの ID を保存しておらず、今も取れません (登録パスの配下だけを守ります): " +
                            id.error().message,
                        {{"library", "\"" + row.uuid + "\""}});
        g.notes.push_back(path_only_note(row.display_name));
      }
      continue;
    }
    // First successful identification: protect the folder now and queue the identity under the
    // library's row id, so later runs can protect the library while its drive is away.
    if (!row.stored_identity) {
      g.protected_ids.push_back({*id, row.display_name});
      g.identities_to_store.emplace_back(row.id, *id);
    } else if (*row.stored_identity != *id) {
      // The folder at this location is not the one recorded earlier. Both identities are
      // protected, and the stored one is kept because nothing is queued for writing.
      g.protected_ids.push_back({*id, row.display_name});
    }
  }
  // Data folders get no path fallback. One that cannot be identified becomes a blocker, unlike a
  // library, which merely gets weaker protection and a note. Their entries carry no library name,
  // hence nullopt.
  for (const auto& folder : roots.protected_folders) {
    auto id = db::read_file_identity(folder);
    if (id) {
      g.protected_ids.push_back({*id, std::nullopt});
      continue;
    }
    const std::string shown = db::path_to_display_string(folder);
    logging::warn(kLog, "書き出し先の判定: データフォルダの ID を取れません (書き出しを止めます): {}: {}", shown,
                  id.error().message);
    g.blockers.push_back("the data folder " + shown);
  }
  return g;
}

// A failed write is logged and swallowed. The guard already holds the identity in memory, so the
// current export is unaffected, and the next build finds the row without an identity and queues it
// again.
void store_root_fs_id(db::Db& database, std::uint32_t library_id, const std::string& identity) {
  if (auto stored = db::store_root_fs_id(database, library_id, identity); !stored) {
    logging::record(logging::Level::Warn, kLog, "ライブラリのルートの ID を保存できませんでした: " + stored.error().display(),
                    {{"library_id", std::to_string(library_id)}});
  }
}

}  // namespace

// Collects the shared and the local data folder. A folder that cannot be determined is logged and
// left out, and when both are the same path it is listed once, so the result holds zero to two
// entries.
std::vector<fs::path> data_folder_guard_paths() {
  std::vector<fs::path> out;
  auto first = platform::shared_data_root();
  auto second = platform::data_root();
  if (!first) logging::warn(kPathsLog, "書き出しの判定: データフォルダを決められません: {}", "no shared data folder");
  if (!second) logging::warn(kPathsLog, "書き出しの判定: データフォルダを決められません: {}", "no local data folder");
  if (first) out.push_back(*first);
  if (second && !(first && *first == *second)) out.push_back(*second);
  return out;
}

// Gathers the input for build(): one row per library plus the folders that hold application data.
// Failing to load the library list is an error, since a guard built without it would protect no
// library.
Result<GuardRoots, std::string> library_roots_for_guard(db::Db& database, const std::vector<fs::path>& data_folders) {
  auto rows = db::load_libraries_for_root_match(database);
  if (!rows) return unexpected(rows.error().message);
  GuardRoots roots;
  for (auto& r : *rows) {
    LibraryRootRow row;
    row.id = r.id;
    row.uuid = r.uuid;
    row.display_name = r.display_name;
    row.registered_root = r.root_path;
    row.stored_identity = r.root_fs_id;
    auto resolved = db::resolve_library_root(database.root_resolver(), r.uuid, r.root_path);
    // A failed or empty resolution is not an error here. resolved_root stays unset, which build()
    // reads as a library whose location is unknown.
    if (resolved && !resolved->empty()) row.resolved_root = *resolved;
    roots.libraries.push_back(std::move(row));
  }
  // The database's own folder is protected whatever the caller passes in data_folders.
  roots.protected_folders.push_back(database.data_dir());
  roots.protected_folders.insert(roots.protected_folders.end(), data_folders.begin(), data_folders.end());
  return roots;
}

// Builds from rows already at hand and stores nothing; identities_to_store is left for the caller.
ExportGuard build_guard_from_roots(const GuardRoots& roots) { return build(roots); }

// Loads the rows, builds the guard, then saves newly read identities. The returned guard still
// lists them in identities_to_store.
Result<ExportGuard, std::string> build_export_guard(db::Db& database, const std::vector<fs::path>& data_folders) {
  auto roots = library_roots_for_guard(database, data_folders);
  ORVANE_TRY(roots);
  ExportGuard g = build(*roots);
  for (const auto& [id, identity] : g.identities_to_store) store_root_fs_id(database, id, identity);
  return g;
}

}  // namespace orvane::domain::export_files

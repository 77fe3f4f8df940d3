#pragma once
// Readers and writers of the `libraries` table of core.db: the library list,
// small record queries and updates. Every reader that reports a root passes
// the stored root through the root resolver, so callers see where the
// library's folder is now. Library ids are unsigned 32-bit throughout.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

struct LibraryListEntry {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  std::string root_path;     // current root; empty when unknown
  std::string display_path;  // the path to show
  std::string source_state;  // "attached" or "missing"
  std::uint32_t file_count = 0;
  std::optional<std::uint32_t> parent_folder_id;
  std::uint32_t sort_order = 0;
  std::optional<std::string> color;
  bool watch_enabled = false;
  // watch_enabled is 0 because the program switched it off for a fault (it
  // goes back on by itself), not by the user's choice.
  bool watch_off_by_program = false;
};

// A library left out of the list because its databases could not be opened
// or counted (damaged meta.db, newer schema, ...). Libraries whose files are
// gone are left out silently and are not listed here.
struct UnavailableLibrary {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  DbError error;
  // Where its folder is and where the list would show it, as for an entry.
  std::string root_path;
  std::string display_path;
  std::optional<std::uint32_t> parent_folder_id;
  std::uint32_t sort_order = 0;
  bool watch_enabled = false;
  bool watch_off_by_program = false;
};

struct LibraryList {
  std::vector<LibraryListEntry> entries;  // ascending id
  std::vector<UnavailableLibrary> unavailable;
};

// Every registered library with its current root, path to show and file count.
// One damaged library does not fail the list: it is reported in `unavailable`
// (and logged at WARN). Errors: Db (the core query failed). Opens each
// library's connection (without creating). Any thread; blocks.
[[nodiscard]] Result<LibraryList, LibraryError> load_library_list(Db& db);
// The same with each library's file count taken from `known` where it answers
// (a count kept elsewhere, such as the live search index's), and counted in
// the library's catalogue only where it does not. Each library's catalogue
// is still opened, so one that cannot be opened is left out as above.
using KnownFileCount = std::function<std::optional<std::uint32_t>(std::uint32_t library_id)>;
[[nodiscard]] Result<LibraryList, LibraryError> load_library_list(Db& db, const KnownFileCount& known);

// Every registered library whose catalogue is refused now, by id, each with
// the refusal: damaged (found so when it opened, or marked since) or not to
// be opened; one whose catalogue is gone is not among them, as in the list.
// Opens each library's connection (without creating).
[[nodiscard]] Result<std::map<std::uint32_t, DbError>, DbError> unavailable_libraries(Db& db);

struct LibraryBrief {
  std::string uuid;
  std::string display_name;
  std::string root_path;  // current root; empty when unknown
};

struct LibraryRootEntry {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  std::optional<std::string> root_path;  // absent: NULL stored, or resolver does not know it
};

struct WatchedLibrary {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  std::string root_path;         // current root; empty when unknown
  std::string stored_root_path;  // as stored, NULL as empty
  std::string source_state;
};

// Names and current roots for `ids` (absent ids are missing from the map).
[[nodiscard]] Result<std::unordered_map<std::uint32_t, LibraryBrief>, DbError>
load_libraries_by_ids(Db& db, const std::vector<std::uint32_t>& ids);
[[nodiscard]] Result<std::vector<LibraryRootEntry>, DbError> load_library_roots(Db& db);
// The library's current root; absent when no library has the id.
[[nodiscard]] Result<std::optional<std::string>, LibraryError> library_root_by_id(
    Db& db, std::uint32_t id);
[[nodiscard]] Result<bool, LibraryError> library_watch_enabled(Db& db, std::uint32_t id);
[[nodiscard]] Result<bool, LibraryError> library_id_exists(Db& db, std::uint32_t id);
// Errors: NotFound when no library has the id.
// The user's switch (it forgets a switch-off the program made for a fault).
[[nodiscard]] Result<void, LibraryError> set_library_watch_enabled(Db& db, std::uint32_t id,
                                                                   bool enabled);
// The watcher's fail-safe: off, marked as the program's doing, when it is on.
// Errors: NotFound when no library has the id.
[[nodiscard]] Result<void, LibraryError> switch_library_watch_off_for_fault(Db& db, std::uint32_t id);
// Turns back on every library the program switched off for a fault (this run
// or an earlier one); answers how many.
[[nodiscard]] Result<std::int64_t, DbError> resume_watch_switched_off_for_faults(Db& db);
[[nodiscard]] Result<void, DbError> set_content_fingerprint(Db& db, std::string_view fingerprint,
                                                            std::uint32_t id);
// Libraries whose watch_enabled is exactly 1, ascending id.
[[nodiscard]] Result<std::vector<WatchedLibrary>, LibraryError> load_watched_libraries(Db& db);
[[nodiscard]] Result<std::vector<std::string>, DbError> list_library_uuids(Db& db);

// A library id to its uuid. Errors: NotFound (no such library), Db.
[[nodiscard]] Result<std::string, LibraryError> require_library_uuid(Db& db, std::uint32_t id);

}  // namespace orvane::infra::database

// The detail panel's metadata, the identity match of a dropped file, and the
// index status and folder-index commands.
#include "catalogue_commands.h"

#include <exception>

#include "domain_search/catalogue_lookups.h"

namespace orvane::commands::search {

using namespace domain::search;

namespace {
// Reads libraryId before fileId and gives back the first error. Both must be present and fit an
// unsigned 32-bit number; required_arg then wraps the error in the "invalid args" text.
Result<FileKey, std::string> read_file_key(const Json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct FileKeyDto"));
  auto library = read_required_member(value, "libraryId", read_u32);
  if (!library) return unexpected(std::move(library).error());
  auto file = read_required_member(value, "fileId", read_u32);
  if (!file) return unexpected(std::move(file).error());
  return FileKey{*library, *file};
}

// One bad element refuses the whole list, so a caller never gets a partial batch. An empty array
// is valid and gives no keys.
Result<std::vector<FileKey>, std::string> read_file_keys(const Json& value) {
  if (!value.is_array()) return unexpected(invalid_type(value, "a sequence"));
  std::vector<FileKey> keys;
  for (const Json& element : value) {
    auto key = read_file_key(element);
    if (!key) return unexpected(std::move(key).error());
    keys.push_back(*key);
  }
  return keys;
}
}  // namespace

// The database is checked before the arguments, so a missing state is reported even when keys is
// wrong too. The scratch reader is passed on as a pointer because it may be null.
CommandResult get_files_metadata_batch(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "get_files_metadata_batch";
  if (states.db == nullptr) return unexpected(state_not_managed("db", kName));
  auto keys = required_arg(args, kName, "keys", read_file_keys);
  if (!keys) return unexpected(std::move(keys).error());
  auto batch = files_metadata_batch(*states.db, states.scratch, *keys);
  if (!batch) return unexpected(std::move(batch).error());
  return Reply(*batch);
}

CommandResult resolve_library_file_by_identity(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "resolve_library_file_by_identity";
  if (states.db == nullptr) return unexpected(state_not_managed("db", kName));
  auto path = required_arg(args, kName, "path", read_string);
  if (!path) return unexpected(std::move(path).error());
  try {
    // The qualified name is needed: this command has the same name and hides the domain function
    // that the using directive brings in.
    auto found = domain::search::resolve_library_file_by_identity(*states.db, *path);
    if (!found) return unexpected(std::move(found).error());
    return Reply(*found);
  } catch (const std::exception& e) {
    return unexpected(std::string("ライブラリ照合タスクの実行に失敗: ") + e.what());
  }
}

// Takes no arguments. The missing-state text names the field "state" here, while the folder-index
// commands name it "indexState".
CommandResult get_index_status(const Json&, SearchCommandStates& states) {
  constexpr std::string_view kName = "get_index_status";
  if (states.index == nullptr) return unexpected(state_not_managed("state", kName));
  OrderedJson out = OrderedJson::object();
  out["generation"] = states.index->generation();
  out["activeRebuilds"] = states.index->active_rebuilds();
  // The two callbacks are optional; when unset they read as no deletions and not busy, and the
  // command still answers.
  out["pendingDeletions"] = states.pending_deletions ? states.pending_deletions().size() : 0u;
  out["coordinatorBusy"] = states.coordinator_busy ? states.coordinator_busy() : false;
  return out;
}

// Ignores its arguments and replies null on success; a failure of the index becomes the rejection
// text unchanged.
CommandResult clear_folder_index(const Json&, SearchCommandStates& states) {
  if (states.index == nullptr) return unexpected(state_not_managed("indexState", "clear_folder_index"));
  auto done = states.index->clear_folder_index();
  if (!done) return unexpected(std::move(done).error());
  return OrderedJson(nullptr);
}

// Follows the same pattern as clear_folder_index: null when done, otherwise the index's own error.
CommandResult rebuild_folder_index(const Json&, SearchCommandStates& states) {
  if (states.index == nullptr) return unexpected(state_not_managed("indexState", "rebuild_folder_index"));
  auto done = states.index->rebuild_folder_index();
  if (!done) return unexpected(std::move(done).error());
  return OrderedJson(nullptr);
}

}  // namespace orvane::commands::search

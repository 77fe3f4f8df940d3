// A file on disk against the catalogue and the scratch area's deletion fence.
#include "registered_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/logging.h"
#include "cli/scratch_add.h"
#include "cli_queries/file_matches.h"
#include "database/libraries.h"
#include "domain_export/export_guard.h"
#include "domain_scratch/fences.h"

namespace orvane::cli_verbs {

namespace {
// Compares a path with the catalogue and foresees whether its source would be kept after a copy. A
// caller first takes the matches, then turns one key into an id text; the fence warnings are a
// separate question. Nothing here changes the file or the database.
constexpr std::string_view kLog = "orvane::cli";
}  // namespace

cli::CmdError internal_error(const std::string& cause) { return cli::CmdError::make("internal", "internal error: " + cause); }

Result<cli::queries::SoundKeys, cli::CmdError> registered_matches(infra::database::Db& db, const std::string& path) {
  auto found = cli::queries::match_registered_file(db, path);
  if (!found) return unexpected(internal_error("could not look up " + path + ": " + found.error()));
  return std::move(*found);
}

Result<std::string, cli::CmdError> registered_sound_id_text(infra::database::Db& db, const cli::queries::SoundKey& key,
                                                            const std::string& path) {
  auto roots = infra::database::load_library_roots(db);
  if (!roots) return unexpected(internal_error(roots.error().display()));
  // The key holds the library's number while the id text needs its uuid, so the roots are
  // searched: uuid "u" with file 12 gives "u:12".
  for (const auto& library : *roots)
    if (static_cast<std::int64_t>(library.id) == key.library_id) return library.uuid + ":" + std::to_string(key.file_id);
  return unexpected(internal_error("library " + std::to_string(key.library_id) + " vanished while looking up " + path));
}

std::vector<std::string> delete_source_fence_warnings(infra::database::Db& db, const std::string& path,
                                                      const std::vector<std::filesystem::path>& data_folders,
                                                      std::string_view option) {
  auto guard = domain::export_files::build_export_guard(db, data_folders);
  // Without a guard the location can't be judged, so this warns; an empty list would tell the
  // caller that the file may be deleted.
  if (!guard) {
    logging::warn(kLog, "CLI: 削除の柵を用意できません error={}", guard.error());
    return {cli::fence_warning(option, "ライブラリの外であることを確かめられない")};
  }
  auto reason = domain::scratch::source_delete_fence(path, domain::scratch::user_temp_folders(), *guard);
  if (reason) return {cli::fence_warning(option, *reason)};
  // The deletion itself refuses another user's file; say so before, not
  // only in the app's log after.
  struct stat st {};
  // lstat doesn't follow a symbolic link, so the owner compared is the link's own. When lstat
  // fails, no ownership warning is given.
  if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
    return {cli::delete_source_warning(option, "the file will be kept because it belongs to another user")};
  return {};
}

}  // namespace orvane::cli_verbs

// The start-up sweeps of what an earlier run left behind: partial drag clips,
// and the named temporaries of exports it recorded as in progress.
#include "base/logging.h"
#include "clip_places.h"
#include "commands_export/register.h"
#include "database/db.h"
#include "domain_export/clip_folder.h"
#include "domain_export/export_guard.h"
#include "domain_export/pending_output.h"
#include "platform/data_paths.h"

namespace orvane::commands::export_commands {

namespace ex = domain::export_files;

constexpr std::string_view kSweepLog = "orvane::commands::clip_drag";

// Settings and library roots are read here, on the caller's thread; the returned job merely
// deletes. It owns copies of the folder and roots, so it needs neither the app nor the Db when it
// runs later.
std::optional<std::function<void()>> clip_stale_sweep_job(const shell::AppHandle& app) {
  // Done before the Db is looked up, because the recorded temporaries can be swept even when there
  // is no database.
  if (auto records = ex::export_parts_record_folder()) (void)ex::sweep_recorded_export_parts(*records);
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) {
    logging::warn(kSweepLog, "部分 D&D: 起動時の掃除を行いません (DB が未初期化)");
    return std::nullopt;
  }
  auto setting = ex::read_clip_export_dir(*db);
  if (!setting) {
    logging::warn(kSweepLog, "部分 D&D: 起動時の掃除で切り出し先の設定を読めませんでした: {}",
                  setting.error());
    return std::nullopt;
  }
  const ClipFolderPlaces places = clip_places(app);
  // The sweep deletes files, so it is given the library roots to check against; if they can't be
  // read, nothing is swept.
  auto roots = ex::library_roots_for_guard(*db, guarded_data_folders(places));
  if (!roots) {
    logging::warn(kSweepLog,
                  "部分 D&D: 起動時の掃除を行いません (ライブラリの場所を読めません): {}",
                  roots.error());
    return std::nullopt;
  }
  auto folder = ex::effective_clip_export_dir(*setting, places.portable_root, places.documents);
  if (!folder) return std::nullopt;
  return [folder = *folder, roots = std::move(*roots)] {
    (void)ex::sweep_stale_clip_parts(folder, roots);
  };
}

}  // namespace orvane::commands::export_commands

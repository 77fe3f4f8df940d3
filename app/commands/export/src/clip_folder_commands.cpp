// get/set/open of the clip folder.
#include <fmt/format.h>

#include "clip_places.h"
#include "commands_export/register.h"
#include "database/db.h"
#include "database/paths.h"
#include "domain_export/clip_folder.h"
#include "platform/data_paths.h"
#include "platform/file_manager.h"

namespace orvane::commands::export_commands {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
namespace ex = domain::export_files;
using Reply = Result<json::Json, std::string>;

// Shown when neither the setting nor the default places yield a folder.
constexpr std::string_view kNoFolder =
    "ドキュメントフォルダを特定できません。設定 > システムでクリップ保存フォルダを選んでください";

ClipFolderPlaces places_of(const CommandContext& ctx) { return clip_places(ctx.app); }

// The folder in force for a given setting, or none. It takes the setting as an argument so that
// set_clip_export_dir can ask about the value it has just stored without reading it again.
std::optional<fs::path> effective(const CommandContext& ctx,
                                  const std::optional<std::string>& setting) {
  const ClipFolderPlaces places = places_of(ctx);
  return ex::effective_clip_export_dir(setting, places.portable_root, places.documents);
}

// `selected` is the stored text, null while the default applies; `effective` is the folder that
// follows from it, null if there is none. Get and set share this reply, so the page learns the new
// folder from the set call itself.
json::Json dto(const CommandContext& ctx, const std::optional<std::string>& selected) {
  json::Json out = json::Json::object();
  out["selected"] = selected ? json::Json(*selected) : json::Json(nullptr);
  const auto folder = effective(ctx, selected);
  out["effective"] =
      folder ? json::Json(dbs::path_to_display_string(*folder)) : json::Json(nullptr);
  return out;
}

// The guard of one command, storing root identities read for the first time.
Result<ex::ExportGuard, std::string> clip_folder_guard(const CommandContext& ctx, dbs::Db& db) {
  const ClipFolderPlaces places = places_of(ctx);
  return ex::build_export_guard(db, guarded_data_folders(places));
}

Reply get_clip_export_dir(const CommandContext& ctx) {
  auto db = ctx.args.state<dbs::Db>("db");
  ORVANE_TRY(db);
  auto setting = ex::read_clip_export_dir(**db);
  ORVANE_TRY(setting);
  return dto(ctx, *setting);
}

// Without a path the setting is removed and the default applies again. All checks come before the
// write, so a refused folder leaves the earlier setting in place.
Reply set_clip_export_dir(const CommandContext& ctx) {
  auto path = ctx.args.optional<std::string>("path");
  ORVANE_TRY(path);
  auto db = ctx.args.state<dbs::Db>("db");
  ORVANE_TRY(db);
  std::optional<std::string> value;
  if (*path) value = ex::clip_folder_setting_text(**path);
  if (value) {
    // A relative path would depend on the directory the program was started from.
    if (!fs::path(*value).is_absolute())
      return unexpected(std::string("クリップ保存フォルダは絶対パスで指定してください"));
    auto guard = clip_folder_guard(ctx, **db);
    ORVANE_TRY(guard);
    if (auto ok = ex::check_clip_folder(*value, *guard); !ok) return unexpected(ok.error());
  }
  auto stored = dbs::db::with_core_mut(**db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    // Both statements use ?1 for the key, but only the insert has a ?2. The second bind must
    // therefore stay under the same condition as this choice.
    auto stmt = c.prepare(value ? "INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)"
                                : "DELETE FROM app_config WHERE key = ?1");
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    if (auto b = stmt->bind(1, ex::kClipFolderKey); !b) return unexpected(dbs::DbError(b.error()));
    if (value) {
      if (auto b = stmt->bind(2, std::string_view(*value)); !b)
        return unexpected(dbs::DbError(b.error()));
    }
    // Preparing and binding change nothing yet; the row is written or deleted by this step.
    auto done = stmt->step();
    if (!done) return unexpected(dbs::DbError(done.error()));
    return {};
  });
  if (!stored) return unexpected(stored.error().display());
  return dto(ctx, value);
}

// The folder is created before it is shown, since a default folder may not exist until the first
// clip is cut.
Reply open_clip_export_dir(const CommandContext& ctx) {
  auto db = ctx.args.state<dbs::Db>("db");
  ORVANE_TRY(db);
  auto setting = ex::read_clip_export_dir(**db);
  ORVANE_TRY(setting);
  const auto folder = effective(ctx, *setting);
  if (!folder) return unexpected(std::string(kNoFolder));
  auto guard = clip_folder_guard(ctx, **db);
  ORVANE_TRY(guard);
  if (auto made = ex::ensure_clip_folder(*folder, *guard); !made) {
    // An I/O failure gets a sentence saying that the folder could not be made; the other kinds
    // already carry a full text of their own.
    if (made.error().kind == ex::ClipExportError::Kind::Io) {
      return unexpected(fmt::format("クリップ保存フォルダを作れません: {}", made.error().text));
    }
    return unexpected(made.error().display());
  }
  Result<void, std::string> opened;
  // A registered opener comes first, even in a headless run, so a test can observe the call
  // without a window. The file manager is reached only with neither an opener nor headless mode.
  if (auto opener = ctx.app.state().try_get<ClipFolderOpener>()) {
    opened = opener->open(*folder);
  } else if (ctx.app.host().headless()) {
    return unexpected(std::string(shell::kNoWindowError));  // created, but nobody to show it to
  } else {
    opened = platform::open_folder_in_file_manager(*folder);
  }
  ORVANE_TRY(opened);
  return json::Json(nullptr);
}

}  // namespace

void register_clip_folder_commands(Dispatcher& d) {
  d.set_body("get_clip_export_dir", &get_clip_export_dir);
  d.set_body("set_clip_export_dir", &set_clip_export_dir);
  d.set_body("open_clip_export_dir", &open_clip_export_dir);
}

}  // namespace orvane::commands::export_commands

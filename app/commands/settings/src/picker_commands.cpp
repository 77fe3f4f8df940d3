// The five file and folder choosers the front-end asks for, titled and with
// their buttons in the window's language (Japanese as written here, the others from the window's
// catalogue of native texts by the same id).
#include <exception>

#include "command_support.h"
#include "messages.h"
#include "startup/startup_texts.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;
using platform::PickKind;

// The id selects the translated text; the Japanese is handed over along with it on each look-up,
// so the two must describe the same thing.
struct Text {
  std::string_view id;
  std::string_view japanese;
};

// One row per command. Folder choosers leave filter_name and extensions empty, and run_picker
// takes the empty filter id to mean that no filter name is set.
struct Picker {
  std::string_view command;
  PickKind kind;
  Text title;
  Text filter_name;
  std::vector<std::string> extensions;
};

// The table is built on the first call and lives until the program ends. The registered handlers
// keep references to its rows, so it must stay static and must not be changed after registration.
const std::vector<Picker>& pickers() {
  static const std::vector<Picker> table = {
      {"pick_scratch_files", PickKind::Files,
       {"native.picker.scratch-files", "スクラッチに追加する音声ファイルを選択 (複数選択可)"},
       {"native.picker.audio-files", "音声ファイル"}, {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a", "aac"}},
      {"pick_ovcol_files", PickKind::OneFile, {"native.picker.ovcol-file", "開くコレクションファイル (.ovcol) を選択"},
       {"native.picker.ovcol-filter", "orvane コレクション (*.ovcol)"}, {"ovcol"}},
      {"pick_ovlib_files", PickKind::Files,
       {"native.picker.ovlib-files", "インポートする .ovlib ファイルを選択 (複数選択可)"},
       {"native.picker.ovlib-filter", "orvane ライブラリ (*.ovlib)"}, {"ovlib"}},
      {"pick_export_dir", PickKind::Folder, {"native.picker.export-dir", "ライブラリのエクスポート先フォルダを選択"}, {}, {}},
      {"pick_folder", PickKind::Folder, {"native.picker.library-root", "ライブラリのルートフォルダを選択"}, {}, {}},
  };
  return table;
}

// A starting folder only when it names an existing folder; anything else
// leaves the chooser's own default.
std::optional<fs::path> starting_folder(const std::optional<std::string>& initial_dir) {
  if (!initial_dir || initial_dir->empty()) return std::nullopt;
  std::error_code ec;
  // With the error_code overload an unreadable or malformed path counts as "not a folder" and does
  // not throw, so a bad hint never stops the chooser from opening.
  if (!fs::is_directory(*initial_dir, ec)) return std::nullopt;
  return fs::path(*initial_dir);
}

// The reply's shape follows the kind, not the number of paths. A folder chooser answers one
// string, or null when nothing was chosen; both file kinds answer an array, which is empty when
// nothing was chosen.
json::Json reply_for(PickKind kind, const std::optional<std::vector<fs::path>>& chosen) {
  if (kind == PickKind::Folder) {
    if (!chosen || chosen->empty()) return json::Json(nullptr);
    return json::Json(path_text(chosen->front()));
  }
  json::Json list = json::Json::array();
  if (!chosen) return list;
  for (const auto& path : *chosen) {
    list.push_back(path_text(path));
    // A single-file chooser still answers an array, but with one entry at most: given two paths,
    // only the first is passed on.
    if (kind == PickKind::OneFile) break;
  }
  return list;
}

Reply run_picker(const Picker& picker, const CommandContext& ctx) {
  // The argument is read before the headless check, so a malformed initialDir is reported even
  // when there is no window.
  auto initial_dir = ctx.args.optional<std::string>("initialDir");
  ORVANE_TRY(initial_dir);
  if (runs_headless(ctx)) return no_window();
  platform::PickRequest request;
  request.kind = picker.kind;
  request.title = startup::startup_text(picker.title.id, picker.title.japanese);
  if (!picker.filter_name.id.empty()) request.filter_name = startup::startup_text(picker.filter_name.id, picker.filter_name.japanese);
  request.accept_label = picker.kind == PickKind::Folder ? startup::startup_text("native.picker.choose", "選択")
                                                         : startup::startup_text("native.picker.open", "開く");
  request.cancel_label = startup::startup_text("native.picker.cancel", "キャンセル");
  request.extensions = picker.extensions;
  // The dereference only unwraps the Result; the optional inside may still be empty, and
  // starting_folder handles that.
  request.initial_dir = starting_folder(*initial_dir);
  request.owner_label = ctx.window_label;
  // Covers the chooser and the building of the reply alike: a standard exception from either
  // becomes an error reply and does not leave the handler.
  try {
    return reply_for(picker.kind, desktop_of(ctx)->pick(request));
  } catch (const std::exception& e) {
    return unexpected(std::string(text::kDialogJobFailed) + e.what());
  }
}

}  // namespace

void register_picker_commands(Dispatcher& d) {
  for (const Picker& picker : pickers()) {
    // Capturing by reference is sound because picker names a row of the static table, not a copy
    // local to the loop.
    d.set_body(picker.command, [&picker](const CommandContext& ctx) { return run_picker(picker, ctx); });
  }
}

}  // namespace orvane::commands::settings

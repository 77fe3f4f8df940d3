// Small facts about the installation, and showing files and folders in the
// file manager.
#include "audio_core/decoder_library.h"
#include "command_support.h"
#include "license_text.h"
#include "messages.h"
#include "model_files.h"
#include "platform/data_paths.h"
#include "platform/process.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBridgeProgram = "orvane-mcp";

Reply get_log_dir(const CommandContext&) {
  auto root = platform::data_root_in_effect();
  ORVANE_TRY(root);
  return json::Json(path_text(*root / "logs"));
}

Reply get_license_text(const CommandContext&) { return json::Json(std::string(license_text())); }

Reply get_portable_info(const CommandContext&) {
  json::Json info = json::Json::object();
  info["isPortable"] = platform::detect_portable_root().has_value();
  return info;
}

Reply reveal_in_file_manager(const CommandContext& ctx) {
  auto path = ctx.args.required<std::string>("path");
  ORVANE_TRY(path);
  if (runs_headless(ctx)) return no_window();
  // Whether the path still exists is the file manager's business.
  if (auto shown = desktop_of(ctx)->reveal(*path); !shown)
    return unexpected(std::string(text::kFileManagerFailed) + shown.error());
  return json::Json(nullptr);
}

Reply open_folder(const CommandContext& ctx) {
  auto path = ctx.args.required<std::string>("path");
  ORVANE_TRY(path);
  if (runs_headless(ctx)) return no_window();
  // Only an existing folder, named absolutely, ever reaches the file manager.
  std::error_code ec;
  fs::path folder(*path);
  if (!folder.is_absolute() || !fs::is_directory(folder, ec)) {
    const bool there = folder.is_absolute() && fs::exists(fs::symlink_status(folder, ec));
    return unexpected(std::string(there ? text::kNotAFolder : text::kNoSuchFolder) + *path);
  }
  if (auto opened = desktop_of(ctx)->open_folder(folder); !opened)
    return unexpected(std::string(text::kFileManagerFailed) + opened.error());
  return json::Json(nullptr);
}

Reply effective_data_root(const CommandContext&) {
  auto root = platform::shared_data_root();
  if (!root) return unexpected(std::string(text::kSharedRootUnknown));
  return json::Json(path_text(*root));
}

Reply get_bridge_exe_path(const CommandContext&) {
  auto exe = platform::executable_path();
  if (!exe) return unexpected(std::string(text::kExePathFailed) + "the system did not tell");
  if (!exe->has_parent_path()) return unexpected(std::string(text::kExeWithoutParent));
  return json::Json(path_text(exe->parent_path() / kBridgeProgram));
}

Reply semantic_model_status(const CommandContext&) {
  ModelRoots roots = model_roots();
  json::Json status = json::Json::object();
  status["textModel"] = text_model_present(roots);
  status["translator"] = translation_model_present(roots);
  status["audioModel"] = audio_model_present(roots);
  // False once a decode found the library missing: a compressed sound's
  // analysis then failed through no fault of its own, and the window says so.
  // Read without loading the library.
  status["decoderLibrary"] = !audio_core::decoder_library_found_missing();
  return status;
}

}  // namespace

void register_utility_commands(Dispatcher& d) {
  d.set_body("get_log_dir", &get_log_dir);
  d.set_body("get_license_text", &get_license_text);
  d.set_body("get_portable_info", &get_portable_info);
  d.set_body("reveal_in_file_manager", &reveal_in_file_manager);
  d.set_body("open_folder", &open_folder);
  d.set_body("effective_data_root", &effective_data_root);
  d.set_body("get_bridge_exe_path", &get_bridge_exe_path);
  d.set_body("semantic_model_status", &semantic_model_status);
}

}  // namespace orvane::commands::settings

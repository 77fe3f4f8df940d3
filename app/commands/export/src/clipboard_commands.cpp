// copy_files_to_clipboard, clipboard_has_files and read_files_from_clipboard
// over the clipboard states set-up registers (none without a display).
#include <exception>

#include "commands_export/register.h"
#include "domain_search/clipboard_files.h"

namespace orvane::commands::export_commands {
namespace {

namespace ds = domain::search;
using Reply = Result<json::Json, std::string>;

// Front-end paths: an array of strings, taken byte for byte.
Result<std::vector<std::string>, std::string> read_paths(const CommandContext& ctx) {
  // One entry that is not a string refuses the whole list: ["a.wav", 1] copies nothing rather than
  // just the first file.
  auto value = ctx.args.required<json::Json>("paths");
  ORVANE_TRY(value);
  const std::string invalid = "invalid args `paths` for command `" + ctx.args.command() +
                              "`: invalid type: expected a sequence of strings";
  if (!value->is_array()) return unexpected(invalid);
  std::vector<std::string> paths;
  for (const auto& item : *value) {
    if (!item.is_string()) return unexpected(invalid);
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

// The arguments and the LastAppCopiedFiles state are checked before the empty list is, so a
// missing state is an error even when there is nothing to copy.
Reply copy_files_to_clipboard(const CommandContext& ctx) {
  auto paths = read_paths(ctx);
  ORVANE_TRY(paths);
  auto copied = ctx.args.state<ds::LastAppCopiedFiles>("lastCopied");
  ORVANE_TRY(copied);
  if (paths->empty()) return json::Json(nullptr);  // the clipboard stays as it is
  // Takes the place of a missing writer and yields the refusal text. It is a local of the whole
  // function, so the reference chosen below stays valid during the call.
  ds::HeadlessClipboardWriter headless;
  auto writer = ctx.app.state().try_get<ds::ClipboardFileWriter>();
  // The cast gives both branches the same base type, so the conditional yields a reference and
  // copies no writer.
  auto put =
      (writer ? *writer : static_cast<ds::ClipboardFileWriter&>(headless)).put_file_list(*paths);
  ORVANE_TRY(put);  // the last copy is still the one remembered
  (*copied)->store(std::move(*paths));
  return json::Json(nullptr);
}

// Having no writer is answered with false, not with an error.
Reply clipboard_has_files(const CommandContext& ctx) {
  auto writer = ctx.app.state().try_get<ds::ClipboardFileWriter>();
  return json::Json(writer && writer->has_file_list());
}

Reply read_files_from_clipboard(const CommandContext& ctx) {
  ds::HeadlessClipboardReader headless;
  auto reader = ctx.app.state().try_get<ds::ClipboardFileReader>();
  Result<std::vector<std::string>, std::string> paths;
  // The reader can fail in two ways, by an error result or by an exception. Both end as an error
  // string for the page, the exception with a prefix of its own.
  try {
    paths = (reader ? *reader : static_cast<ds::ClipboardFileReader&>(headless)).read_file_list();
  } catch (const std::exception& failed) {
    return unexpected(std::string("クリップボード読み取りタスクの実行に失敗: ") + failed.what());
  }
  ORVANE_TRY(paths);
  return json::Json(*paths);
}

}  // namespace

void register_clipboard_commands(Dispatcher& dispatcher) {
  dispatcher.set_body("copy_files_to_clipboard", copy_files_to_clipboard);
  dispatcher.set_body("clipboard_has_files", clipboard_has_files);
  dispatcher.set_body("read_files_from_clipboard", read_files_from_clipboard);
}

}  // namespace orvane::commands::export_commands

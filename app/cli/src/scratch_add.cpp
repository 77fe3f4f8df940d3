// Scratch additions and the words of delete-source checks.
#include "cli/scratch_add.h"

#include "cli/parse_args.h"
#include "domain_library/launch_options.h"

namespace orvane::cli {

// Reads the flags of a scratch addition and words its results and warnings. A switch counts as set
// only if its first value is "true", and both delete-source switches are read that way. The
// warnings start with the option's spelling, so they can be found again by prefix.
bool flag_is_true(const FlagMap& flags, const std::string& name) {
  auto it = flags.find(name);
  return it != flags.end() && !it->second.empty() && it->second.front() == "true";
}

bool is_scratch_add_request(const CmdRequest& r) {
  auto add = r.flags.find("add");
  // The first reference must be exactly "scratch:", and the add flag needs at least one value.
  return !r.refs.empty() && r.refs.front() == "scratch:" && add != r.flags.end() && !add->second.empty();
}

Result<DeleteSourceFlags, CmdError> read_delete_source_flags(const FlagMap& flags, const TypedSpellings& typed) {
  DeleteSourceFlags f{flag_is_true(flags, "delete-source"), flag_is_true(flags, "delete-source-dir")};
  if (auto spelled = typed.find("delete-source"); spelled != typed.end()) {
    // The typed spelling is taken over only if it equals the old launch form; otherwise the option
    // label keeps its default.
    if (spelled->second == domain::library::old_launch_spelling("delete-source")) f.option = spelled->second;
  }
  // Asking for the folder alone is refused, since the folder goes only after the file.
  if (f.delete_source_dir && !f.delete_source)
    return unexpected(CmdError::make("badArgs", "--delete-source-dir requires --delete-source")
                          .with_hint("the folder is removed only after the file itself has been deleted"));
  return f;
}

std::string delete_source_warning(std::string_view option, std::string_view message) {
  return std::string(option) + ": " + std::string(message);
}

std::string fence_warning(std::string_view option, std::string_view reason) {
  // The left side is compared as a whole with the reason passed in, so a change to either text
  // must be made in both places.
  static const std::pair<std::string_view, std::string_view> kReasons[] = {
      {"stat できない", "it could not be read (it may have been moved or removed)"},
      {"symlink / junction は削除しない", "it is a link (the file it points to is kept)"},
      {"通常ファイルではない", "it is not a regular file"},
      {"一時フォルダを正規化できない", "it could not be confirmed that the file is inside your own temporary folder"},
      {"元パスを正規化できない", "it could not be confirmed that the file is inside your own temporary folder"},
      {"OS 一時フォルダの配下ではない", "it is not inside your own temporary folder ($TMPDIR, $XDG_RUNTIME_DIR or Orvane's runtime folder)"},
      {"アプリのデータフォルダの配下にある", "it is inside the data folder of Orvane"},
      {"ライブラリルートの配下にある", "it is inside a library"},
      {"ライブラリの外であることを確かめられない", "it could not be confirmed that the file is outside every library"},
  };
  // Stands for a reason not in the table, so the warning still says that the file is kept.
  std::string_view english = "the safety checks could not be completed";
  for (const auto& [from, to] : kReasons)
    if (from == reason) english = to;
  return delete_source_warning(option, "the file will be kept because " + std::string(english));
}

bool has_warning_with_prefix(const std::vector<std::string>& warnings, std::string_view prefix) {
  for (const auto& w : warnings)
    if (w.rfind(prefix, 0) == 0) return true;
  return false;
}

SortedJson scratch_add_result_json(const std::optional<std::string>& id, std::string_view outcome, bool source_deleted,
                                   const std::vector<std::string>& warnings) {
  // The id is null when there is none, while the warnings key is left out if the list is empty.
  SortedJson o = {{"id", id ? SortedJson(*id) : SortedJson(nullptr)}, {"outcome", outcome}, {"source_deleted", source_deleted}};
  if (!warnings.empty()) o["warnings"] = warnings;
  return o;
}

CmdError scratch_copy_error(std::string_view error) {
  return CmdError::make("internal", "internal error: could not copy into scratch: " + std::string(error));
}

// The documented verb, whatever the switch: the launch option is only its old form.
std::string probe_hint() { return "check the file with: orvane probe files <path>"; }

}  // namespace orvane::cli

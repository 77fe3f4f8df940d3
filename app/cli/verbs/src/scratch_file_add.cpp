// update collection scratch: --add <path>: the checks, the copy and the reply.
#include "cli_verbs/scratch_file_add.h"

#include <algorithm>

#include "base/logging.h"
#include "cli_tree/tree_change.h"
#include "domain_export/export_guard.h"
#include "domain_scratch/scratch_store.h"
#include "registered_file.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
using cli::CmdError;
using cli::SortedJson;

// Carries one file from the command line into the scratch area. The request is checked first, then
// the catalogue, then whether the file can be read as audio, and only after that does the import
// run. A registered sound or a dry run is answered before the import, so neither copies anything.
// The import's counts then decide the outcome or the error, while warnings about keeping the
// source gather along the way and go out with a successful answer.
constexpr std::string_view kLog = "orvane::cli";

ScratchFileAdded answer(std::optional<std::string> id, std::string outcome, bool source_deleted,
                        const std::vector<std::string>& warnings) {
  return {cli::scratch_add_result_json(id, outcome, source_deleted, warnings), "outcome=" + outcome};
}

// scratch:#<n> counts places in the list as it is now, so the copy is named
// by its place, not by its item id.
std::optional<std::string> scratch_ref_of(const ScratchFileSources& sources, std::uint32_t id) {
  // A missing list_order becomes an error value, so it takes the same path as a failed read:
  // logged, and the id is left null while the add still counts as done.
  auto order = sources.list_order ? sources.list_order() : Result<std::vector<std::uint32_t>, std::string>(
                                                               unexpected(std::string("no Scratch tab")));
  if (!order) {
    logging::warn(kLog, "CLI: スクラッチの並びを読めません (id を null で返します) error={}", order.error());
    return std::nullopt;
  }
  auto at = std::find(order->begin(), order->end(), id);
  if (at == order->end()) return std::nullopt;  // removed again meanwhile
  // Places count from 1, so the first item in the order is "scratch:#1".
  return "scratch:#" + std::to_string(at - order->begin() + 1);
}

// Why the copy could not be made, in the command line's words: the scratch
// area's own texts are the window's and the log's (which keeps them).
std::string import_failure_text(const std::string& error) {
  if (error == domain::scratch::kUnavailableText)
    return "the scratch area is not available (its folder in the data folder could not be opened)";
  return error;
}

// A full data folder is answered as any other change it stops.
CmdError aborted_error(std::optional<domain::scratch::ScratchAbortKind> kind) {
  using K = domain::scratch::ScratchAbortKind;
  // An abort without a recorded kind is treated as Other and gets the general text.
  switch (kind.value_or(K::Other)) {
    case K::Io: return cli::scratch_copy_error("the file could not be written into the scratch area (see the app's log for the reason)");
    case K::Db: return cli::scratch_copy_error("the scratch list could not be updated (see the app's log for the reason)");
    case K::DiskFull: return cli::tree::disk_full_error();
    case K::Other: break;
  }
  return cli::scratch_copy_error("see the app's log for the reason");
}

}  // namespace

Result<ScratchFileAdded, CmdError> scratch_file_add_command(const cli::CmdRequest& request, bool dry_run,
                                                            const ScratchFileSources& sources) {
  if (request.refs.size() != 1) return unexpected(CmdError::make("badArgs", "give exactly one collection"));
  auto add = request.flags.find("add");
  // A missing flag or an empty value list leaves the path empty, which the next check refuses
  // because an empty path is not absolute.
  const std::string path = add == request.flags.end() || add->second.empty() ? std::string() : add->second.front();
  if (!fs::path(path).is_absolute()) return unexpected(CmdError::make("badArgs", "not an absolute path: " + path));
  auto deletion = cli::read_delete_source_flags(request.flags, request.typed);
  if (!deletion) return unexpected(std::move(deletion.error()));
  if (auto refused = sources.file_access(path)) return unexpected(std::move(*refused));
  if (!sources.db) return unexpected(sources.not_ready("database"));

  auto matches = registered_matches(*sources.db, path);
  if (!matches) return unexpected(std::move(matches.error()));
  std::vector<std::string> warnings;
  // Registered files are answered before the audio check, so a catalogued sound gets its id even
  // if it can't be read as audio now.
  if (!matches->empty()) {
    if (deletion->delete_source)
      warnings.push_back(
          cli::delete_source_warning(deletion->option, "the file is a registered sound, so it is not copied into scratch and is never deleted"));
    auto id = registered_sound_id_text(*sources.db, matches->front(), path);
    if (!id) return unexpected(std::move(id.error()));
    return answer(*id, "inLibrary", false, warnings);
  }
  if (auto reason = sources.audio_unfit(path))
    return unexpected(CmdError::make("unreadable", "cannot read as audio: " + path + " (" + *reason + ")")
                          .with_hint(cli::probe_hint()));
  // Worked out before the dry-run return, so "wouldAdd" carries the same fence warnings as a real
  // add would start with.
  if (deletion->delete_source) {
    auto folders = sources.data_folders ? sources.data_folders() : domain::export_files::data_folder_guard_paths();
    warnings = delete_source_fence_warnings(*sources.db, path, folders, deletion->option);
  }
  if (dry_run) return answer(std::nullopt, "wouldAdd", false, warnings);

  auto counts = sources.import(path, *deletion);
  if (!counts) return unexpected(cli::scratch_copy_error(import_failure_text(counts.error())));
  const bool source_deleted = counts->source_deleted > 0;
  // A fence warning already given for this option explains why the file stayed, so a second one is
  // added only when none has that prefix.
  if (deletion->delete_source && !source_deleted &&
      !cli::has_warning_with_prefix(warnings, deletion->option + ":"))
    warnings.push_back(cli::delete_source_warning(deletion->option,
        !counts->existing.empty() ? "the file was kept because scratch already holds a copy of it"
                                  : "the file was kept (see the app's log for the reason)"));

  // The pointers refer to lists inside counts, which must outlive this table.
  const std::pair<const std::vector<std::uint32_t>*, const char*> copies[] = {
      {&counts->added, "added"}, {&counts->updated, "updated"}, {&counts->existing, "existing"}};
  // One path went in, so the first list that isn't empty names the outcome, and its first id is
  // turned into a place in the list.
  for (const auto& [ids, outcome] : copies)
    if (!ids->empty()) return answer(scratch_ref_of(sources, ids->front()), outcome, source_deleted, warnings);
  // The add matched it to a library after all (a path spelled another way).
  if (counts->skipped_in_library > 0) return answer(std::nullopt, "inLibrary", false, warnings);
  // From here on no copy or library match was reported. The specific causes are tried before the
  // general "unreadable" answer at the end.
  if (counts->capped)
    return unexpected(CmdError::make("internal", "scratch is full").with_hint("remove sounds from the Scratch tab in the app"));
  if (counts->failed_in_use > 0)
    return unexpected(CmdError::make("internal", "the file is in use by another app: " + path)
                          .with_hint("close it in the other app (or let it finish writing), then retry"));
  // The add logged why it stopped.
  if (counts->aborted) return unexpected(aborted_error(counts->aborted_kind));
  return unexpected(CmdError::make("unreadable", "could not copy into scratch: " + path).with_hint(cli::probe_hint()));
}

}  // namespace orvane::cli_verbs

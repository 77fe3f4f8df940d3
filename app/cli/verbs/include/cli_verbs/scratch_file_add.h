#pragma once
// update collection scratch: --add <path>: one file on disk copied into the
// Scratch tab as dropping it there does. A registered sound is never copied;
// any other file must read as audio. The copy, and the deletion of the source
// when asked for, is the scratch area's own add (with its deletion fence);
// this checks the request, words the fence's verdicts in advance and turns
// the add's counts into the reply. Copying in makes no undo step and leaves
// the current one as it is.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli/scratch_add.h"
#include "database/db.h"
#include "domain_scratch/add_types.h"

namespace orvane::cli_verbs {

// What the command reads and changes of the program; a null database is one
// that is not registered yet.
struct ScratchFileSources {
  infra::database::Db* db = nullptr;
  // The notReady error for a missing state ("database").
  std::function<cli::CmdError(std::string_view)> not_ready;
  // notFound or unreadable for a file that is not a readable regular file.
  std::function<std::optional<cli::CmdError>(const std::string&)> file_access;
  // Why the file cannot be copied into scratch as audio; none when it can.
  std::function<std::optional<std::string>(const std::string&)> audio_unfit;
  // The folders no source file may be deleted from; unset: the program's own.
  std::function<std::vector<std::filesystem::path>()> data_folders;
  // The scratch area's add of one file, deleting the source as asked when its
  // fence allows. Error: why the add as a whole failed.
  std::function<Result<domain::scratch::ScratchAddCounts, std::string>(const std::string& path, cli::DeleteSourceFlags)>
      import;
  // The Scratch tab's item ids in list order, to name the copy by its place.
  std::function<Result<std::vector<std::uint32_t>, std::string>()> list_order;
};

struct ScratchFileAdded {
  cli::SortedJson reply;  // {id, outcome, source_deleted, warnings only when there are any}
  std::string summary;    // the operations log's "outcome=…"
};

// With `dry_run` nothing is copied: the reply says "wouldAdd" (or "inLibrary").
Result<ScratchFileAdded, cli::CmdError> scratch_file_add_command(const cli::CmdRequest& request, bool dry_run,
                                                                 const ScratchFileSources& sources);

}  // namespace orvane::cli_verbs

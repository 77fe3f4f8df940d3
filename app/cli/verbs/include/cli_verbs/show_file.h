#pragma once
// show sound and show similar: a file on disk handed to the window, to show
// it in the list or to search for sounds like it. The verbs check the file and
// the options, find how the file relates to the catalogue and queue a launch
// request; they answer at once and never wait for the window (so what would
// stop the window's copy into scratch, a full disk, is asked first). A refused call
// queues nothing, except show sound's refusals of the file (not on disk, not in
// a library, not looked up) without --no-focus: the window comes forward and
// says why.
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
#include "cli_queries/result_tokens.h"
#include "database/db.h"
#include "scratch_cli/launch_requests.h"

namespace orvane::cli_verbs {

// What the verbs read of the program and of the disk; a null database is one
// that is not registered yet.
struct ShowFileSources {
  infra::database::Db* db = nullptr;
  // The notReady error for a missing state ("database").
  std::function<cli::CmdError(std::string_view)> not_ready;
  // notFound or unreadable for a file that is not a readable regular file.
  std::function<std::optional<cli::CmdError>(const std::string&)> file_access;
  // Why the file cannot be copied into scratch as audio; none when it can.
  std::function<std::optional<std::string>(const std::string&)> audio_unfit;
  // Why a scan leaves the file out of its library; none: it takes it (or
  // unset: not asked).
  std::function<std::optional<std::string>(const std::string&)> scan_refusal;
  // Why a similar search from this registered sound cannot run and waiting
  // would not help (queries::seed_refusal; the missing model only when asked);
  // unset or none: it can, or it waits.
  std::function<std::optional<cli::CmdError>(const cli::queries::SoundKey&, bool ask_model)> seed_problem;
  // Whether the data folder's disk has room for a copy of this many bytes
  // into scratch; unset: it has.
  std::function<bool(std::uintmax_t bytes)> scratch_room;
  // Why the scratch folder cannot take a copy now (its disk made read-only,
  // in the system's words); none, or unset: it can.
  std::function<std::optional<std::string>()> scratch_unwritable;
  // The folders no source file may be deleted from; unset: the program's own.
  std::function<std::vector<std::filesystem::path>()> data_folders;
  // False in a program started without its window: nothing would ever take
  // the request, so the verbs refuse a file they would hand on (after its own
  // checks) rather than queue it.
  bool window = true;
  // Queues the request for the window; must not block.
  std::function<void(scratch_cli::ScratchCliRequest)> submit;
};

// {"id": "<library_uuid>:<file_id>" of the first match, "matched": n}.
Result<cli::SortedJson, cli::CmdError> show_sound_command(const cli::CmdRequest& request,
                                                          const ShowFileSources& sources);
// {"registered": bool, "warnings": [...] only when there are any}.
Result<cli::SortedJson, cli::CmdError> show_similar_command(const cli::CmdRequest& request,
                                                            const ShowFileSources& sources);

}  // namespace orvane::cli_verbs

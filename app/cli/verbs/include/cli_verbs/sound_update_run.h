#pragma once
// The run step of update sound and update sounds: a preview against the
// loaded index for --dry-run, else the journalled update; then the reply, the
// partial-failure error, the operations-log summary and what to announce.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_verbs/sound_update_apply.h"
#include "cli_verbs/sound_update_targets.h"

namespace orvane::cli_verbs {

using LibraryNames = std::map<std::uint32_t, std::string>;

// The libraries' display names by id; none when the list cannot be read
// (logged): the entries then name the libraries by number.
LibraryNames library_names(mut::Db& db);
// {"code","library","message"} naming a library whose database could not be
// written: writeFailed "the disk of the data folder is full" when its error
// says the disk is full (the one cause the user can mend), else internal.
SortedJson failed_library_entry(const FailedLibrary& failure, const LibraryNames& names);
// One failed_library_entry per library of each op of `kind` that could not be
// written, in op order.
std::vector<SortedJson> failed_libraries_of_kind(const std::vector<SoundOpResult>& ops, SoundOpKind kind,
                                                 const LibraryNames& names);

struct ReplyInput {
  const SoundUpdatePlan& plan;
  const std::vector<SoundOpResult>& ops;
  const LibraryNames& names;
  bool dry_run = false;
  queries::SoundKeys not_in_index;  // left out of the change: counted as unmatched
};
// The result object; with the single flag the sound's id, path, rating and
// tag paths too (their reads may fail: internal).
Result<SortedJson, CmdError> sound_update_reply(mut::Db& db, search_index::SearchIndexState& index, const ReplyInput& input);
// "matched={} changed={} failed_libraries={}"
std::string sound_update_summary(const SortedJson& result);

struct SoundUpdateRun {
  enum class Kind { Done, Partial, Failed };
  Kind kind = Kind::Failed;
  SortedJson result;
  std::optional<CmdError> error;  // the refusal, or code partial beside the result
  std::string summary;
  std::optional<mut::MutationBroadcastPlan> effects;  // only when an undo step was made or it stopped part way
  bool nothing_changed = true;
};

struct RunStates {
  mut::Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  mut::UndoHistory* history = nullptr;
  SoundUpdateSteps steps = real_sound_update_steps();
};

SoundUpdateRun run_sound_update(const RunStates& states, SoundUpdatePlan plan, bool dry_run);

// The tags and ratings of sounds as earlier changes of one run leave them,
// where they differ from the loaded index: a sound is read from the index
// the first time the run meets it, then from here.
struct SoundOverlay {
  std::map<queries::SoundKey, std::vector<std::uint32_t>> tags;
  std::map<queries::SoundKey, std::uint8_t> ratings;
};

// What the plan's change would record, read from the loaded index (one
// record per requested kind, in the order they run), or from `overlay` for
// the sounds it holds, which then takes this change in; keys the index does
// not hold go to `not_in_index`. Changes nothing.
Result<std::vector<SoundOpResult>, CmdError> preview_sound_update(search_index::SearchIndexState& index,
                                                                  const SoundUpdatePlan& plan, queries::SoundKeys& not_in_index,
                                                                  SoundOverlay* overlay = nullptr);

}  // namespace orvane::cli_verbs

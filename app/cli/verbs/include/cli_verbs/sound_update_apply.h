#pragma once
// The journalled sound update: remove tags, add tags and set the rating of
// the chosen sounds as one undo step shared with MCP, library by library,
// with the journal marked so a stop half way is rolled back at the next start.
//
// Locks: the caller (the changing-command runner, like MCP's tool frame)
// holds the write gate; this takes the search index's rebuild lock (the
// mutation lock) for the whole run, then the journal, and the rebuild guard
// and the index's parts only for short sections, never across a database
// write.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli_queries/result_tokens.h"
#include "database/db.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::cli_verbs {

namespace mut = domain::mutation;
namespace queries = cli::queries;

// The order a single update runs them in; a plan's collection ops come
// in its own order.
enum class SoundOpKind { RemoveTags = 0, AddTags = 1, Rating = 2, CollectionAdd = 3, CollectionRemove = 4 };
std::string_view option_name(SoundOpKind kind);  // "remove-tag", "add-tag", "rating", "add", "remove"
std::string_view log_name(SoundOpKind kind);     // "RemoveTags", "AddTags", "Rating", ...

struct FailedLibrary {
  std::uint32_t library_id = 0;
  std::string error;
};
// Whether the library's database could not be written because the disk is full.
bool is_disk_full(const FailedLibrary& failure);
// Whether another program held the library's database past the wait.
bool is_busy(const FailedLibrary& failure);
// Whether there are failures and each one is another program holding a database.
bool all_busy(const std::vector<FailedLibrary>& failures);
// Whether there are failures and each one is a full disk.
bool all_disk_full(const std::vector<FailedLibrary>& failures);

struct SoundOpResult {
  SoundOpKind kind = SoundOpKind::Rating;
  std::vector<FailedLibrary> failed;
  mut::OpRecord record;  // TagChanges or Ratings of what really changed
};

struct StoppedOp {
  SoundOpKind kind = SoundOpKind::Rating;
  mut::MutError error;
};

struct SoundUpdateOutcome {
  std::vector<SoundOpResult> ops;
  std::optional<StoppedOp> stopped;
  mut::MutationBroadcastPlan effects;
  bool undo_made = false;
  bool all_failed = false;
  bool partial = false;
  // Keys the loaded index does not hold (yet): not changed, and never
  // counted as matched.
  queries::SoundKeys not_in_index;
};

struct SoundChange {
  std::vector<std::uint32_t> remove_tag_ids;
  std::vector<std::uint32_t> add_tag_ids;
  std::map<std::uint32_t, std::vector<std::uint32_t>> relatives;  // of add_tag_ids
  bool has_rating = false;
  std::uint8_t rating = 0;
};

// The journal and index steps, replaceable so tests can make each one fail.
struct SoundUpdateSteps {
  std::function<Result<mut::JournalSession, mut::DbError>(mut::Db&)> begin;
  std::function<Result<void, mut::DbError>(mut::Db&, mut::JournalSession&, std::uint32_t, const mut::OpRecord&)> put;
  std::function<Result<void, mut::DbError>(mut::Db&, mut::JournalSession&, std::uint32_t, const mut::OpRecord&)> commit;
  std::function<Result<void, mut::DbError>(mut::Db&, mut::JournalSession&)> mark_applied;
  std::function<Result<void, mut::DbError>(mut::Db&, mut::JournalSession&)> clear;
  // The written ratings into the loaded index: rows and keys pairwise.
  std::function<Result<void, std::string>(search_index::SearchIndexState&, const std::vector<std::uint32_t>& rows,
                                          const std::vector<mut::SoundTarget>& keys, std::uint8_t rating)>
      index_ratings;
  std::function<Result<void, std::string>(mut::Db&, search_index::SearchIndexState&, const std::vector<mut::OpRecord>&)>
      compensate;
};
SoundUpdateSteps real_sound_update_steps();

struct SoundUpdateContext {
  mut::Db& db;
  search_index::SearchIndexState& index;
  mut::UndoHistory& history;
  SoundUpdateSteps steps = real_sound_update_steps();
};

// Errors (nothing stays changed unless said): Internal "sound update failed",
// "undo journal write failed", "undo-journal-write-failed (the mutation was
// rolled back)", or the first operation's own error; Partial when a rollback
// failed. Blocks; one thread.
Result<SoundUpdateOutcome, mut::MutError> apply_sound_update(SoundUpdateContext& context, const queries::SoundKeys& keys,
                                                            const SoundChange& change);

// One change of a sequence: tags or a rating of sounds, or members of a
// regular collection.
struct SoundStep {
  SoundOpKind kind = SoundOpKind::Rating;
  queries::SoundKeys keys;             // tags and rating
  std::vector<std::uint32_t> tag_ids;  // the tags to add or to remove
  mut::TagLineage relatives;           // of the tags to add
  std::uint8_t rating = 0;
  std::uint32_t collection_id = 0;  // collection members
  std::string collection_uuid;
  std::vector<mut::ItemKey> items;
};

// How a step that fails, or fails in one library, ends the run: the single
// update keeps what was made and reports the library; a plan takes every
// step back, so one library that cannot be written leaves all unchanged.
enum class StepPolicy { KeepWhatWasMade, AllOrNothing };

struct SoundStepsFailure {
  mut::MutError error;
  std::optional<std::size_t> step;  // the failing step, from 0
  std::string reason;
  std::vector<FailedLibrary> failed_libraries;  // each library once, with its first error
  std::vector<std::size_t> not_rolled_back;  // steps whose change may remain
};

// The steps in order as one journalled change (one undo step when anything
// changed), under the same locks as `apply_sound_update`, which is this run
// with the policy that keeps what was made. With all or nothing a failure
// rolls every step back (RolledBack), or says Partial with the steps that
// stayed; the journal is then left for the repair at the next start.
Result<SoundUpdateOutcome, SoundStepsFailure> apply_sound_steps(SoundUpdateContext& context,
                                                               const std::vector<SoundStep>& steps, StepPolicy policy);

}  // namespace orvane::cli_verbs

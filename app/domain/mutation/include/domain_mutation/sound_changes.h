#pragma once
// Tag and rating changes on sounds across any number of libraries. Tags live
// in core.db, attachments and ratings in each library's own database, so a
// request runs one transaction per library; a library that fails is reported
// and the others go on.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct SoundTarget {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const SoundTarget&) const = default;
};

// For each tag to attach, the tags a sound may not carry together with it
// (those above and below it in the tag tree).
using TagLineage = std::map<std::uint32_t, std::vector<std::uint32_t>>;

struct LibraryFailure {
  std::uint32_t library_id = 0;
  std::string message;
  bool operator==(const LibraryFailure&) const = default;
};

inline constexpr std::string_view kLibraryGone = "library が見つかりません (削除済み?)";

// What a write would change (read only; uuids not stamped).
[[nodiscard]] Result<std::vector<TagChange>, DbError> predict_tag_changes(Db& db,
                                                                          const std::vector<SoundTarget>& targets,
                                                                          const std::vector<std::uint32_t>& tags,
                                                                          const TagLineage& lineage, bool attach);

struct TagWriteResult {
  std::vector<TagChange> changes;  // only what changed a row, of committed libraries
  std::vector<LibraryFailure> failures;
  std::vector<SoundTarget> written;  // the targets of committed libraries that have a row, each once
};
// Errors: the library list cannot be read.
[[nodiscard]] Result<TagWriteResult, DbError> apply_file_tag_changes(Db& db, const std::vector<SoundTarget>& targets,
                                                                     const std::vector<std::uint32_t>& tags,
                                                                     const TagLineage& lineage, bool attach);

// The changes with each tag's current uuid, so undo can tell a reused id.
[[nodiscard]] Result<std::vector<TagChange>, DbError> stamp_tag_uuids(Db& db, std::vector<TagChange> changes);

// Takes back changes just made; the pairs reverted, or why not all could be.
[[nodiscard]] Result<std::vector<TagChange>, std::string> revert_tag_changes(Db& db,
                                                                             const std::vector<TagChange>& changes);

// A failed sound operation; `partial` when its own compensation failed too.
struct SoundOpFailure {
  MutError error;
  bool partial = false;
};

struct TagApplyOutcome {
  std::vector<LibraryFailure> failures;
  OpRecord record;  // TagChanges of the changes really made, as journalled
  bool attach = false;
};

// The journalled tag change of the command line: record `seq` of the change
// the caller began (`change_tags` as a step).
[[nodiscard]] Result<TagApplyOutcome, SoundOpFailure> apply_tag_changes(
    Db& db, JournalSession& session, search_index::SearchIndexState& index, std::uint32_t seq,
    const std::vector<SoundTarget>& targets, const std::vector<std::uint32_t>& tags, const TagLineage& lineage,
    bool attach);

// ---- ratings ----

struct RatingTarget {
  std::int64_t file_id = 0;
  std::uint32_t library_id = 0;
  std::uint32_t ordinal = 0;  // the caller's index row, carried through
};

struct RatingWriteOutcome {
  std::vector<std::uint32_t> written_libraries;
  std::vector<LibraryFailure> failures;
  std::vector<std::uint32_t> written_ordinals;
  std::vector<SoundTarget> written;  // same order as written_ordinals
};

// The one writer of ratings. Errors: a rating above 5 (checked first), or the
// library list cannot be read.
[[nodiscard]] Result<RatingWriteOutcome, DbError> write_rating(Db& db, const std::vector<RatingTarget>& targets,
                                                               std::uint8_t rating);
// Writes each change's old value (`use_old`) or new value back.
[[nodiscard]] Result<void, std::string> restore_ratings(Db& db, const std::vector<RatingChange>& changes,
                                                        bool use_old);
// Takes back, newest first, the tag and rating records a command already made;
// one failing record does not stop the others. Errors: the texts joined.
[[nodiscard]] Result<void, std::string> compensate_sound_ops(Db& db, search_index::SearchIndexState& index,
                                                             const std::vector<OpRecord>& records);

}  // namespace orvane::domain::mutation

#pragma once
// Setting one rating on sounds: the one path behind the window's command,
// the command line's sound updates, the assistant's rating tool and the steps
// of its batches. It reads the old values when the change is journalled,
// journals the record, writes the sounds library by library, patches the live
// index and, when the patch fails, writes the old values back. What a face
// does differently is an option: the window journals nothing, the
// assistant's tool journals a change of its own, a batch or a plan journals
// one numbered step of the change it holds open. The caller holds the index's
// rebuild lock when it gives rows; the change is told to the caller's
// announcer, if it gives one, once it is done.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_mutation/change_announcer.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// What to do with a library whose old ratings cannot be read (undo could not
// give them back): refuse the whole change, or leave that library out.
enum class UnreadableOldRatings { Refuse, Skip };

struct RatingChangeRequest {
  std::vector<RatingTarget> targets;  // `ordinal` is the sound's index row when `rows_known`
  std::uint8_t rating = 0;
  bool rows_known = false;  // else the written sounds are found in the index by key
  UnreadableOldRatings unreadable = UnreadableOldRatings::Refuse;
  // Told the sounds now at `rating`: those written when nothing is
  // journalled, else those whose rating moved (an own change that changed
  // nothing tells nothing).
  ChangeAnnouncer* announcer = nullptr;
};

// Seams for the command line's tests; empty: the journal and the index.
struct RatingChangeHooks {
  std::function<Result<void, DbError>(Db&, JournalSession&, std::uint32_t, const OpRecord&)> put;
  std::function<Result<void, DbError>(Db&, JournalSession&, std::uint32_t, const OpRecord&)> commit;
  std::function<Result<void, std::string>(search_index::SearchIndexState&, const std::vector<std::uint32_t>& rows,
                                          const std::vector<SoundTarget>& sounds, std::uint8_t rating)>
      patch_rows;
};

struct RatingJournalling {
  Journalling journal;
  RatingChangeHooks hooks;
};

struct RatingChangeOutcome {
  RatingWriteOutcome written;
  std::vector<RatingChange> changes;  // journalled modes: the sounds whose rating moved, written
  std::vector<std::uint32_t> skipped_libraries;  // old ratings unreadable, left out (Skip)
  // Rows of the live index given the rating (by key: those found; at known
  // rows: those asked, a row that moved meanwhile passed over).
  std::size_t patched_rows = 0;
  bool undo_step_made = false;  // ChangeJournal::OwnChange
  OpRecord record() const { return Ratings{changes}; }
};

struct RatingChangeFailure {
  MutError error;
  // Part of the change stays in the catalogue: the journal keeps it for the
  // repair at the next start (and an own change cleared the undo step).
  bool partial = false;
  std::string reason;  // for the log
};

inline constexpr std::string_view kRatingSetFailed = "rating set failed";
inline constexpr std::string_view kRatingOutOfRange = "rating は 0-5 の範囲です";

// Errors: Internal "rating は 0-5 の範囲です" (the rating in `echo`), Internal "rating set failed" (nothing changed, or `partial`),
// Internal "undo journal write failed", Internal
// "undo-journal-write-failed (the mutation was rolled back)".
[[nodiscard]] Result<RatingChangeOutcome, RatingChangeFailure> change_ratings(Db& db,
                                                                              search_index::SearchIndexState& index,
                                                                              const RatingChangeRequest& request,
                                                                              const RatingJournalling& journalling);

}  // namespace orvane::domain::mutation

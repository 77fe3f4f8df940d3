// The one path of a rating change.
#include "domain_mutation/rating_change.h"

#include <map>
#include <optional>
#include <set>

#include "base/logging.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tree_change.h"
#include "database/libraries.h"
#include "domain_tags/ratings.h"
#include "search_index/patches.h"

namespace orvane::domain::mutation {

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::sound";

using Key = std::pair<std::uint32_t, std::int64_t>;

// Where a rating change failed; the command line's sound update logs every
// failure in its own words, the assistant's rating change and the window's in
// the rating's.
enum class FailedAt { OldRatings, Write, Journal };

// Builds the failure for the caller and logs it in the words that fit the mode and place. The log
// keeps the original message even when the caller is shown another one.
RatingChangeFailure fail(ChangeJournal mode, FailedAt at, std::string_view message, std::string reason,
                         bool partial = false) {
  // Step mode uses the sound update's words for each failure, and a journal failure uses them in
  // each mode. A failed write in OwnChange therefore logs as a rating failure, the same one in
  // Step as a sound update failure.
  const bool sound_update = mode == ChangeJournal::Step || at == FailedAt::Journal;
  logging::record(logging::Level::Warn, kLog,
                  sound_update ? "変更系: 音の変更の操作が失敗"
                  : at == FailedAt::OldRatings ? "変更系: レーティング旧値の読み取りに失敗"
                                               : "変更系: レーティング設定に失敗",
                  {{"error", reason}, {"message", std::string(message)}});
  // A busy database is tested first and replaces the whole error. A full disk only swaps the
  // message and stays an Internal error.
  if (auto busy = mut_busy_error(reason)) return RatingChangeFailure{*busy, partial, std::move(reason)};
  const std::string_view shown = infra::database::is_disk_full_text(reason) ? kDiskFull : message;
  return RatingChangeFailure{MutError{MutErrorKind::Internal, shown, std::nullopt}, partial, std::move(reason)};
}

// `to_write` may hold duplicates and sounds that already have the rating. `predicted` has at most
// one entry for a sound, and only where the value would change.
struct Prepared {
  std::vector<RatingTarget> to_write;
  std::vector<RatingChange> predicted;  // old != new, in target order
  std::vector<std::uint32_t> skipped;
};

// The old values, read before anything is written.
Result<Prepared, RatingChangeFailure> read_old(Db& db, const RatingChangeRequest& request, ChangeJournal mode) {
  std::vector<tags::RatingKey> keys;
  keys.reserve(request.targets.size());
  for (const RatingTarget& t : request.targets) keys.push_back({static_cast<std::int32_t>(t.library_id), t.file_id});
  std::vector<std::int32_t> unreadable;
  // Libraries that cannot be read come back through `unreadable` while the call still succeeds, so
  // both results have to be checked.
  auto stored = tags::read_ratings(db, keys, &unreadable);
  if (!stored)
    return unexpected(fail(mode, FailedAt::OldRatings, kRatingSetFailed,
                           stored.error().display()));
  if (!unreadable.empty() && request.unreadable == UnreadableOldRatings::Refuse) {
    // Old values we cannot read could never be restored by undo.
    logging::record(logging::Level::Warn, kLog, "変更系: レーティング旧値の読み取りに失敗",
                    {{"error", "library unreadable: " + std::to_string(unreadable.front())}});
    // A damaged catalogue is said as such, so the caller does not retry blind.
    MutError refused{MutErrorKind::Internal, kRatingSetFailed, std::nullopt};
    // Only the first unreadable library is looked up. If the lookup fails or names no damage, the
    // general message stays.
    if (auto why = infra::database::unavailable_libraries(db)) {
      auto it = why->find(static_cast<std::uint32_t>(unreadable.front()));
      if (it != why->end())
        if (auto damaged = mut_damage_error(it->second.display())) refused = *damaged;
    }
    return unexpected(RatingChangeFailure{refused, false, "library unreadable: " + std::to_string(unreadable.front())});
  }
  std::map<Key, std::uint8_t> current;
  for (const auto& s : *stored) current[{static_cast<std::uint32_t>(s.library_id), s.file_id}] = s.rating;
  // The set gives one entry for each library, in ascending order, however many times it was
  // reported.
  const std::set<std::int32_t> skipped(unreadable.begin(), unreadable.end());
  Prepared out;
  std::set<Key> seen;
  for (const RatingTarget& t : request.targets) {
    // Targets in a skipped library are left out of the write as well as the prediction. Otherwise
    // a rating would change without an old value on record.
    if (skipped.count(static_cast<std::int32_t>(t.library_id))) continue;
    out.to_write.push_back(t);
    // A repeated target stays in `to_write` but is predicted once. For targets A, A with old value
    // 2 and new rating 4, two writes are listed and one change, 2 to 4.
    if (!seen.insert({t.library_id, t.file_id}).second) continue;
    auto it = current.find({t.library_id, t.file_id});
    // A sound with no stored value gives no entry, and neither does an equal one: with rating 3,
    // an old 3 is passed over and an old 1 becomes 1 to 3.
    if (it != current.end() && it->second != request.rating)
      out.predicted.push_back({t.library_id, t.file_id, it->second, request.rating});
  }
  for (auto id : skipped) out.skipped.push_back(static_cast<std::uint32_t>(id));
  return out;
}

// Copies the stored ratings into the search index, by row ordinal when the request knows the rows
// and by library and file id otherwise. The first way reports the number of sounds written, the
// second the count returned by the index.
Result<void, std::string> patch_index(search_index::SearchIndexState& index, const RatingChangeRequest& request,
                                      const RatingWriteOutcome& written, const RatingChangeHooks& hooks,
                                      std::size_t& patched_rows) {
  patched_rows = 0;
  // If nothing was stored, the index is left alone and the count stays 0.
  if (written.written.empty()) return {};
  if (request.rows_known) {
    auto patched = hooks.patch_rows ? hooks.patch_rows(index, written.written_ordinals, written.written, request.rating)
                                    : patch_written_ratings(index, written.written_ordinals, written.written, request.rating);
    if (!patched) return patched;
    patched_rows = written.written.size();
    return {};
  }
  std::vector<search_index::SoundRating> ratings;
  ratings.reserve(written.written.size());
  for (const SoundTarget& s : written.written)
    ratings.push_back({{static_cast<std::int32_t>(s.library_id), s.file_id}, request.rating});
  auto found = search_index::patch_ratings(index, ratings);
  ORVANE_TRY(found);
  patched_rows = *found;
  return {};
}

// With a journal the keys are the sounds whose value really changed; without one no old values
// were read, so the keys are those written. Setting 4 on three sounds, one of them already at 4,
// announces two keys in the first case and three in the second.
void announce(search_index::SearchIndexState& index, const RatingChangeRequest& request,
              const RatingChangeOutcome& outcome, bool journalled) {
  if (!request.announcer) return;
  std::vector<std::pair<std::uint32_t, std::int64_t>> keys;
  if (journalled) {
    for (const RatingChange& c : outcome.changes) keys.emplace_back(c.library_id, c.file_id);
  } else {
    for (const SoundTarget& s : outcome.written.written) keys.emplace_back(s.library_id, s.file_id);
  }
  MutationBroadcastPlan plan;
  plan.index_generation = index.generation();
  // Even with no sound the entry stays: the windows' cached results are
  // invalidated whenever a rating change ran.
  plan.ratings_by_value[request.rating] = std::move(keys);
  request.announcer->announce(plan);
}

}  // namespace

// Runs in a fixed order: old values, journal, catalogue, index, end of the step, announcement.
// OwnChange needs `history` set and Step needs `session`, as both are dereferenced without a test.
Result<RatingChangeOutcome, RatingChangeFailure> change_ratings(Db& db, search_index::SearchIndexState& index,
                                                                const RatingChangeRequest& request,
                                                                const RatingJournalling& journalling) {
  // Ratings run from 0 to 5. A 6 is refused here, before the database or journal is touched.
  if (request.rating > 5)
    return unexpected(RatingChangeFailure{
        MutError{MutErrorKind::Internal, kRatingOutOfRange, std::to_string(request.rating)}, false,
        std::string(kRatingOutOfRange) + ": " + std::to_string(request.rating)});
  const Journalling& j = journalling.journal;
  const bool journalled = j.mode != ChangeJournal::None;
  RatingChangeOutcome outcome;
  Prepared prepared;
  if (journalled) {
    auto read = read_old(db, request, j.mode);
    if (!read) return unexpected(std::move(read.error()));
    prepared = std::move(*read);
    outcome.skipped_libraries = prepared.skipped;
  } else {
    prepared.to_write = request.targets;
  }

  // The record goes in before the catalogue changes.
  std::optional<JournalSession> own;
  // When no value would change, this mode returns without a write or an announcement. Step mode
  // goes on in that case and journals an empty list.
  if (j.mode == ChangeJournal::OwnChange) {
    // Nothing changes: the previous undo step stays what it was.
    if (prepared.predicted.empty()) return outcome;
    auto begun = begin_single_mutation(db, Ratings{prepared.predicted});
    if (!begun) return unexpected(RatingChangeFailure{begun.error(), false, {}});
    own.emplace(std::move(*begun));
  } else if (j.mode == ChangeJournal::Step) {
    // Session and sequence number belong to the caller. If the record cannot be stored, the
    // function returns with the ratings untouched.
    const OpRecord record = Ratings{prepared.predicted};
    auto written = journalling.hooks.put ? journalling.hooks.put(db, *j.session, j.seq, record)
                                         : journal_put_op(db, *j.session, j.seq, record);
    if (!written)
      return unexpected(fail(j.mode, FailedAt::Journal, kJournalWriteFailed, written.error().display()));
  }

  auto written = write_rating(db, prepared.to_write, request.rating);
  if (!written) {
    // Only a journal begun here is cleared; in Step mode the session is left to its owner.
    if (own) clear_journal_after_failure(db, *own);
    return unexpected(fail(j.mode, FailedAt::Write, kRatingSetFailed,
                           written.error().display()));
  }
  outcome.written = std::move(*written);
  // The prediction is narrowed to what was stored. If A, B and C were predicted and B's library
  // failed, A and C remain, so undo does not touch a sound that was never written. This must come
  // before the index patch, whose failure path restores from this list.
  if (journalled) {
    std::set<Key> done;
    for (const SoundTarget& t : outcome.written.written) done.emplace(t.library_id, t.file_id);
    for (const RatingChange& c : prepared.predicted)
      if (done.count({c.library_id, c.file_id})) outcome.changes.push_back(c);
  }

  auto patched = patch_index(index, request, outcome.written, journalling.hooks, outcome.patched_rows);
  if (!patched) {
    // The catalogue must not disagree with the index: the old values go back.
    bool partial = false;
    if (journalled) {
      if (auto restored = restore_ratings(db, outcome.changes, true); !restored) {
        // The assistant's own rating change has its own words for this.
        logging::record(logging::Level::Error, kLog,
                        own ? "変更系: レーティング設定の自己補償に失敗 (部分状態が残存)"
                            : "変更系: レーティングの自己補償に失敗 (部分状態が残存)",
                        {{"error", restored.error()}});
        partial = true;
      }
      if (own) {
        if (partial) j.history->clear();  // the journal stays "applying" for the repair
        else clear_journal_after_failure(db, *own);
      }
    }
    logging::record(logging::Level::Warn, kLog, "変更系: レーティングの in-memory 反映に失敗", {{"error", patched.error()}});
    return unexpected(RatingChangeFailure{MutError{MutErrorKind::Internal, kRatingSetFailed, std::nullopt}, partial,
                                          patched.error()});
  }

  if (own && outcome.changes.empty()) {
    // Nothing was stored (every library failed): no empty step takes the place of the last one.
    clear_journal_after_failure(db, *own);
  } else if (own) {
    // The final record lists the stored changes, which can be fewer than the predicted ones the
    // journal was begun with. The callback holds its own copy, so it does not depend on `outcome`.
    const std::vector<RatingChange> changes = outcome.changes;
    auto finished = finish_single_mutation(db, std::move(*own), *j.history, Ratings{changes},
                                           [&db, changes] { return restore_ratings(db, changes, true); });
    if (!finished) return unexpected(RatingChangeFailure{finished.error(), false, {}});
    outcome.undo_step_made = true;
  } else if (j.mode == ChangeJournal::Step) {
    const OpRecord record = outcome.record();
    // The commit mark is not decisive for the result: on both branches a failure to write it
    // leaves the ratings in place and the call succeeds.
    if (!journalling.hooks.commit && j.session->voice == StepVoice::Batch) {
      (void)commit_tree_step(db, *j.session, j.seq, record);  // logs in the batch's words, goes on
    } else if (auto committed = journalling.hooks.commit ? journalling.hooks.commit(db, *j.session, j.seq, record)
                                                         : journal_commit_op(db, *j.session, j.seq, record);
               !committed)
      logging::record(logging::Level::Warn, kLog, "変更系: journal commit マークの書込に失敗 (pre-read 差分で継続)",
                      {{"error", committed.error().display()}});
  }
  // Comes last, so the index is patched and the step closed before anyone hears of the change. The
  // failure returns above skip it.
  announce(index, request, outcome, journalled);
  return outcome;
}

}  // namespace orvane::domain::mutation

// The one journalled path of a tag change.
#include "domain_mutation/tag_change.h"

#include <optional>
#include <set>
#include <string>

#include "base/logging.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tree_change.h"
#include "library_groups.h"

namespace orvane::domain::mutation {

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::sound";
constexpr std::string_view kTagApplyFailed = "tag apply failed";

void warn(std::string_view message, std::vector<logging::Field> fields) {
  logging::record(logging::Level::Warn, kLog, message, std::move(fields));
}

// Internal, as mut_internal_error answers, for a failure whose caller logs it in its own words.
SoundOpFailure unlogged_internal(const infra::database::DbError& error, std::string_view message) {
  return SoundOpFailure{MutError{MutErrorKind::Internal, error.is_disk_full() ? kDiskFull : message, std::nullopt}, false};
}

// A step of the command line's sound update that fails before anything is
// written says which of its answers it gives.
SoundOpFailure sound_update_failure(const infra::database::DbError& error, std::string_view message) {
  warn("変更系: 音の変更の操作が失敗", {{"error", error.display()}, {"message", std::string(message)}});
  return unlogged_internal(error, message);
}

SoundOpFailure internal(std::string_view message, bool partial = false) {
  return SoundOpFailure{MutError{MutErrorKind::Internal, message, std::nullopt}, partial};
}

struct Prediction {
  std::vector<TagChange> changes;
  std::vector<SoundTarget> to_write;
  std::vector<LibraryFailure> failures;
};

// Library by library: a library whose prediction fails is not written, since
// its journal record could not cover what the write would do.
Prediction predict(Db& db, const TagChangeRequest& request) {
  Prediction out;
  auto groups = group_by_library(request.targets, [](const SoundTarget& t) { return std::pair{t.library_id, t.file_id}; });
  for (const auto& group : groups) {
    auto p = predict_tag_changes(db, group.items, request.tags, request.lineage, request.attach);
    if (!p) {
      warn("変更系: タグの変化を予測できないライブラリ (書かずに失敗に数える)",
           {{"library_id", std::to_string(group.library_id)}, {"error", p.error().display()}});
      out.failures.push_back({group.library_id, p.error().display()});
      continue;
    }
    out.changes.insert(out.changes.end(), p->begin(), p->end());
    out.to_write.insert(out.to_write.end(), group.items.begin(), group.items.end());
  }
  return out;
}

std::size_t library_count(const std::vector<SoundTarget>& targets) {
  std::set<std::uint32_t> libraries;
  for (const SoundTarget& t : targets) libraries.insert(t.library_id);
  return libraries.size();
}

}  // namespace

Result<TagChangeOutcome, SoundOpFailure> change_tags(Db& db, search_index::SearchIndexState& index,
                                                    const TagChangeRequest& request, const Journalling& j) {
  const bool own_change = j.mode == ChangeJournal::OwnChange;
  TagChangeOutcome outcome;
  Prediction predicted;
  if (j.mode == ChangeJournal::None) {
    predicted.to_write = request.targets;
  } else {
    predicted = predict(db, request);
    if (own_change && !predicted.failures.empty()) {
      // The assistant's change is all or nothing: one library it cannot foresee fails it.
      warn("変更系: タグ変化の予測に失敗", {{"error", predicted.failures.front().message}});
      // A damaged catalogue is said as such, so the assistant does not retry blind.
      if (auto damaged = mut_damage_error(predicted.failures.front().message)) {
        return unexpected(SoundOpFailure{*damaged, false});
      }
      return unexpected(internal(kTagApplyFailed));
    }
    // Nothing changes: the previous undo step stays what it was.
    if (own_change && predicted.changes.empty()) return outcome;
  }

  std::optional<JournalSession> own;
  if (j.mode != ChangeJournal::None) {
    auto stamped = stamp_tag_uuids(db, std::move(predicted.changes));
    if (!stamped) {
      if (!own_change) return unexpected(sound_update_failure(stamped.error(), kTagApplyFailed));
      warn("変更系: タグ uuid の焼き込みに失敗", {{"error", stamped.error().display()}});
      return unexpected(internal(kTagApplyFailed));
    }
    const OpRecord record = TagChanges{std::move(*stamped)};
    if (own_change) {
      auto begun = begin_single_mutation(db, record);
      if (!begun) return unexpected(SoundOpFailure{begun.error(), false});
      own.emplace(std::move(*begun));
    } else if (auto put = journal_put_op(db, *j.session, j.seq, record); !put) {
      return unexpected(sound_update_failure(put.error(), kJournalWriteFailed));
    }
  }

  auto written = apply_file_tag_changes(db, predicted.to_write, request.tags, request.lineage, request.attach);
  if (!written) {
    if (own) clear_journal_after_failure(db, *own);
    if (j.mode == ChangeJournal::Step) return unexpected(sound_update_failure(written.error(), kTagApplyFailed));
    if (!own_change) return unexpected(SoundOpFailure{mut_internal_error(kTagApplyFailed, written.error()), false});
    warn("変更系: タグ一括適用に失敗", {{"error", written.error().display()}});
    return unexpected(unlogged_internal(written.error(), kTagApplyFailed));
  }
  outcome.failures = std::move(written->failures);
  outcome.written = std::move(written->written);
  outcome.failures.insert(outcome.failures.end(), predicted.failures.begin(), predicted.failures.end());
  if (own_change && !outcome.failures.empty() && outcome.failures.size() == library_count(request.targets)) {
    for (const LibraryFailure& f : outcome.failures)
      warn("変更系: タグ適用が全 library で失敗", {{"library_id", std::to_string(f.library_id)}, {"error", f.message}});
    clear_journal_after_failure(db, *own);
    // Another program holding every catalogue is waited out, not an internal fault.
    std::vector<std::string_view> details;
    for (const LibraryFailure& f : outcome.failures) details.push_back(f.message);
    if (all_busy(details)) return unexpected(SoundOpFailure{*mut_busy_error(outcome.failures.front().message), false});
    return unexpected(internal("tag apply failed (no library could be updated)"));
  }

  if (auto indexed = apply_tag_changes_to_index(index, written->changes, false); !indexed) {
    bool partial = false;
    if (auto reverted = revert_tag_changes(db, written->changes); !reverted) {
      // The assistant's own tag change has its own words for this.
      logging::record(logging::Level::Error, kLog,
                      own_change ? "変更系: タグ適用の自己補償に失敗 (部分状態が残存)"
                                 : "変更系: タグの自己補償に失敗 (部分状態が残存)",
                      {{"error", reverted.error()}});
      partial = true;
    }
    if (own) {
      if (partial) j.history->clear();  // the journal stays "applying" for the repair
      else clear_journal_after_failure(db, *own);
    }
    return unexpected(SoundOpFailure{indexed.error(), partial});
  }

  auto stamped = stamp_tag_uuids(db, written->changes);
  if (!stamped)
    warn("変更系: タグの記録に uuid を焼き込めません (undo の同一性照合なしで記録)", {{"error", stamped.error().display()}});
  outcome.changes = stamped ? std::move(*stamped) : std::move(written->changes);
  if (own && outcome.changes.empty()) {
    // Nothing was stored: no empty step takes the place of the last one.
    clear_journal_after_failure(db, *own);
  } else if (own) {
    const std::vector<TagChange> changes = outcome.changes;
    auto finished = finish_single_mutation(db, std::move(*own), *j.history, TagChanges{changes},
                                           [&db, changes]() -> Result<void, std::string> {
                                             auto reverted = revert_tag_changes(db, changes);
                                             ORVANE_TRY(reverted);
                                             return {};
                                           });
    if (!finished) return unexpected(SoundOpFailure{finished.error(), false});
    outcome.undo_step_made = true;
  } else if (j.mode == ChangeJournal::Step) {
    if (j.session->voice == StepVoice::Batch) {
      (void)commit_tree_step(db, *j.session, j.seq, outcome.record());  // logs in the batch's words, goes on
    } else if (auto committed = journal_commit_op(db, *j.session, j.seq, outcome.record()); !committed) {
      warn("変更系: journal commit マークの書込に失敗 (pre-read 差分で継続)", {{"error", committed.error().display()}});
    }
  }
  if (request.announcer) {
    MutationBroadcastPlan plan;
    plan.index_generation = index.generation();
    plan.tags = true;
    request.announcer->announce(plan);
  }
  return outcome;
}

}  // namespace orvane::domain::mutation

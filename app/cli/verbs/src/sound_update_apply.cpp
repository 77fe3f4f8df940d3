// The journalled sound update.
#include "cli_verbs/sound_update_apply.h"

#include <set>

#include "base/logging.h"
#include "domain_mutation/single_mutation.h"
#include "domain_tags/ratings.h"
#include "search_index/column_store.h"

namespace orvane::cli_verbs {
namespace {

namespace si = search_index;
using mut::MutError;
using mut::MutErrorKind;

constexpr std::string_view kCli = "orvane::cli";
constexpr std::string_view kSound = "orvane::domain::mutation::sound";
constexpr std::string_view kUpdateFailed = "sound update failed";
constexpr std::string_view kRatingFailed = "rating set failed";
constexpr std::string_view kPartial = "sound update stopped part way and could not roll back (state may be partial)";

void log(logging::Level level, std::string_view message, logging::Fields fields) {
  logging::record(level, kSound, message, fields);
}

MutError internal(std::string_view message) { return MutError{MutErrorKind::Internal, message, std::nullopt}; }

struct Target {
  std::uint32_t row = 0;
  mut::SoundTarget key;
};

struct OpFailure {
  MutError error;
  bool partial = false;
};

// Each key the loaded index holds, with its row, in key order, once.
Result<std::vector<Target>, std::string> retarget(si::SearchIndexState& index, const queries::SoundKeys& keys,
                                                  queries::SoundKeys& missing) {
  auto access = index.read();
  if (!access) return unexpected("rebuild guard poisoned (read): " + access.error());
  auto store = si::lock_internal(access->parts().column_store);
  if (!store) return unexpected(store.error());
  std::vector<si::FileKey> file_keys;
  file_keys.reserve(keys.size());
  for (const auto& k : keys) file_keys.push_back({k.library_id, k.file_id});
  auto found = si::rows_for_keys(**store, file_keys);
  std::vector<std::optional<std::uint32_t>> row_of(keys.size());
  for (const auto& [row, position] : found.position_of_row) row_of[position] = row;
  std::vector<Target> out;
  std::set<queries::SoundKey> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!seen.insert(keys[i]).second) continue;
    if (!row_of[i]) {
      missing.push_back(keys[i]);
      continue;
    }
    out.push_back({*row_of[i], {static_cast<std::uint32_t>(keys[i].library_id), keys[i].file_id}});
  }
  return out;
}

std::vector<FailedLibrary> failed_of(const std::vector<mut::LibraryFailure>& failures) {
  std::vector<FailedLibrary> out;
  for (const auto& f : failures) out.push_back({f.library_id, f.message});
  return out;
}

Result<SoundOpResult, OpFailure> run_tags(SoundUpdateContext& ctx, mut::JournalSession& session, std::uint32_t seq,
                                          const std::vector<Target>& targets, const SoundChange& change, bool attach) {
  std::vector<mut::SoundTarget> keys;
  for (const auto& t : targets) keys.push_back(t.key);
  const auto& tags = attach ? change.add_tag_ids : change.remove_tag_ids;
  static const mut::TagLineage kNone;
  auto applied = mut::apply_tag_changes(ctx.db, session, ctx.index, seq, keys, tags, attach ? change.relatives : kNone, attach);
  if (!applied) return unexpected(OpFailure{applied.error().error, applied.error().partial});
  return SoundOpResult{attach ? SoundOpKind::AddTags : SoundOpKind::RemoveTags, failed_of(applied->failures),
                       std::move(applied->record)};
}

Result<SoundOpResult, OpFailure> run_rating(SoundUpdateContext& ctx, mut::JournalSession& session, std::uint32_t seq,
                                            const std::vector<Target>& targets, std::uint8_t rating) {
  auto fail = [](std::string_view message, const std::string& error) {
    log(logging::Level::Warn, "変更系: 音の変更の操作が失敗", {{"error", error}, {"message", std::string(message)}});
    return unexpected(OpFailure{internal(message), false});
  };
  std::vector<domain::tags::RatingKey> keys;
  for (const auto& t : targets) keys.push_back({static_cast<std::int32_t>(t.key.library_id), t.key.file_id});
  std::vector<std::int32_t> unreadable;
  auto stored = domain::tags::read_ratings(ctx.db, keys, &unreadable);
  if (!stored) return fail(kRatingFailed, stored.error().display());
  std::map<std::pair<std::uint32_t, std::int64_t>, std::uint8_t> current;
  for (const auto& s : *stored) current[{static_cast<std::uint32_t>(s.library_id), s.file_id}] = s.rating;

  // A library whose old ratings cannot be read is not written: undo could
  // never give them back.
  const std::set<std::int32_t> skipped(unreadable.begin(), unreadable.end());
  std::vector<mut::RatingChange> pre_read;
  std::vector<mut::RatingTarget> to_write;
  for (const auto& t : targets) {
    if (skipped.count(static_cast<std::int32_t>(t.key.library_id))) continue;
    to_write.push_back({t.key.file_id, t.key.library_id, t.row});
    auto it = current.find({t.key.library_id, t.key.file_id});
    if (it != current.end() && it->second != rating) pre_read.push_back({t.key.library_id, t.key.file_id, it->second, rating});
  }
  if (auto put = ctx.steps.put(ctx.db, session, seq, mut::Ratings{pre_read}); !put)
    return fail(mut::kJournalWriteFailed, put.error().display());
  auto written = mut::write_rating(ctx.db, to_write, rating);
  if (!written) return fail(kRatingFailed, written.error().display());

  std::set<std::pair<std::uint32_t, std::int64_t>> done;
  for (const auto& w : written->written) done.emplace(w.library_id, w.file_id);
  std::vector<mut::RatingChange> final_changes;
  for (const auto& c : pre_read)
    if (done.count({c.library_id, c.file_id})) final_changes.push_back(c);

  if (auto indexed = ctx.steps.index_ratings(ctx.index, written->written_ordinals, written->written, rating); !indexed) {
    bool partial = false;
    if (auto restored = mut::restore_ratings(ctx.db, final_changes, true); !restored) {
      log(logging::Level::Error, "変更系: レーティングの自己補償に失敗 (部分状態が残存)", {{"error", restored.error()}});
      partial = true;
    }
    log(logging::Level::Warn, "変更系: レーティングの in-memory 反映に失敗", {{"error", indexed.error()}});
    return unexpected(OpFailure{internal(kRatingFailed), partial});
  }
  mut::OpRecord record = mut::Ratings{std::move(final_changes)};
  if (auto committed = ctx.steps.commit(ctx.db, session, seq, record); !committed)
    log(logging::Level::Warn, "変更系: journal commit マークの書込に失敗 (pre-read 差分で継続)",
        {{"error", committed.error().display()}});
  SoundOpResult out{SoundOpKind::Rating, failed_of(written->failures), std::move(record)};
  for (auto id : skipped)
    out.failed.push_back({static_cast<std::uint32_t>(id), "the library's ratings could not be read"});
  return out;
}

bool lists_change(const mut::OpRecord& record) {
  if (const auto* t = std::get_if<mut::TagChanges>(&record)) return !t->changes.empty();
  if (const auto* r = std::get_if<mut::Ratings>(&record)) return !r->changes.empty();
  return false;
}

std::vector<mut::OpRecord> records_of(const std::vector<SoundOpResult>& ops) {
  std::vector<mut::OpRecord> out;
  for (const auto& op : ops) out.push_back(op.record);
  return out;
}

}  // namespace

std::string_view option_name(SoundOpKind kind) {
  switch (kind) {
    case SoundOpKind::RemoveTags: return "remove-tag";
    case SoundOpKind::AddTags: return "add-tag";
    case SoundOpKind::Rating: return "rating";
  }
  return "?";
}

std::string_view log_name(SoundOpKind kind) {
  switch (kind) {
    case SoundOpKind::RemoveTags: return "RemoveTags";
    case SoundOpKind::AddTags: return "AddTags";
    case SoundOpKind::Rating: return "Rating";
  }
  return "?";
}

SoundUpdateSteps real_sound_update_steps() {
  SoundUpdateSteps s;
  s.begin = [](mut::Db& db) { return mut::begin_journal(db); };
  s.put = [](mut::Db& db, mut::JournalSession& j, std::uint32_t seq, const mut::OpRecord& r) {
    return mut::journal_put_op(db, j, seq, r);
  };
  s.commit = [](mut::Db& db, mut::JournalSession& j, std::uint32_t seq, const mut::OpRecord& r) {
    return mut::journal_commit_op(db, j, seq, r);
  };
  s.mark_applied = [](mut::Db& db, mut::JournalSession& j) {
    return mut::set_journal_state(db, j, mut::JournalState::Applied);
  };
  s.clear = [](mut::Db& db, mut::JournalSession& j) { return mut::clear_journal(db, j); };
  s.index_ratings = [](si::SearchIndexState& index, const std::vector<std::uint32_t>& rows,
                       const std::vector<mut::SoundTarget>& keys, std::uint8_t rating) -> Result<void, std::string> {
    // Guard, column store, rating rows: in that order.
    auto access = index.edit();
    if (!access) return unexpected("rebuild guard poisoned (read): " + access.error());
    auto store = si::lock_internal(access->parts().column_store);
    if (!store) return unexpected(store.error());
    auto bitmaps = si::lock_internal(access->parts().format_index);
    if (!bitmaps) return unexpected(bitmaps.error());
    auto& s = **store;
    const std::size_t n = std::min(rows.size(), keys.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t row = rows[i];
      // A rebuild between the two sections may have moved the sound.
      if (row >= s.library_id.size() || row >= s.file_id.size()) continue;
      if (s.library_id[row] != static_cast<std::int32_t>(keys[i].library_id) || s.file_id[row] != keys[i].file_id) continue;
      std::uint8_t old = 0;
      if (row < s.rating.size()) {
        old = s.rating[row];
        s.rating[row] = rating;
      }
      if (old == rating) continue;
      auto& by_rating = (*bitmaps)->by_rating;
      if (auto from = by_rating.find(old); from != by_rating.end()) from->second.remove(row);
      by_rating[rating].add(row);
    }
    return {};
  };
  s.compensate = [](mut::Db& db, si::SearchIndexState& index, const std::vector<mut::OpRecord>& records) {
    return mut::compensate_sound_ops(db, index, records);
  };
  return s;
}

Result<SoundUpdateOutcome, MutError> apply_sound_update(SoundUpdateContext& ctx, const queries::SoundKeys& keys,
                                                        const SoundChange& change) {
  auto mutation = ctx.index.lock_rebuild();
  if (!mutation) return unexpected(mut::mut_internal_error(kUpdateFailed, mutation.error()));

  SoundUpdateOutcome outcome;
  auto targets = retarget(ctx.index, keys, outcome.not_in_index);
  if (!targets) {
    logging::record(logging::Level::Warn, kCli, "CLI: 音の変更の対象の当て直しに失敗", {{"error", targets.error()}});
    return unexpected(internal(kUpdateFailed));
  }
  std::set<std::uint32_t> libraries;
  for (const auto& t : *targets) libraries.insert(t.key.library_id);

  auto session = ctx.steps.begin(ctx.db);
  if (!session) return unexpected(mut::mut_internal_error(mut::kJournalWriteFailed, session.error()));

  std::vector<SoundOpKind> kinds;
  if (!change.remove_tag_ids.empty()) kinds.push_back(SoundOpKind::RemoveTags);
  if (!change.add_tag_ids.empty()) kinds.push_back(SoundOpKind::AddTags);
  if (change.has_rating) kinds.push_back(SoundOpKind::Rating);

  std::uint32_t seq = 0;
  for (auto kind : kinds) {
    ++seq;
    auto ran = kind == SoundOpKind::Rating ? run_rating(ctx, *session, seq, *targets, change.rating)
                                           : run_tags(ctx, *session, seq, *targets, change, kind == SoundOpKind::AddTags);
    if (ran) {
      outcome.ops.push_back(std::move(*ran));
      continue;
    }
    if (!ran.error().partial) {
      outcome.stopped = StoppedOp{kind, ran.error().error};
      break;
    }
    log(logging::Level::Error, "変更系: 音の変更の途中で部分状態が残った",
        {{"op", std::string(log_name(kind))}, {"error", ran.error().error.debug()}});
    ctx.history.clear();
    outcome.effects = mut::mutation_broadcast_plan(ctx.index.generation(), records_of(outcome.ops));
    if (kind != SoundOpKind::Rating) outcome.effects.tags = true;
    outcome.stopped = StoppedOp{kind, MutError{MutErrorKind::Partial, kPartial, std::nullopt}};
    outcome.partial = true;
    return outcome;  // the journal stays "applying" for the repair at the next start
  }

  bool all_failed = outcome.ops.empty();
  if (!all_failed && !libraries.empty()) {
    all_failed = true;
    for (const auto& op : outcome.ops) {
      std::set<std::uint32_t> failed;
      for (const auto& f : op.failed) failed.insert(f.library_id);
      if (failed.size() < libraries.size()) all_failed = false;
    }
  }
  bool changed = false;
  for (const auto& op : outcome.ops) changed = changed || lists_change(op.record);

  if (!changed || all_failed) {
    if (auto cleared = ctx.steps.clear(ctx.db, *session); !cleared)
      log(logging::Level::Warn, "変更系: 何も変わらなかった音の変更の journal クリアに失敗 (起動時復帰で回収)",
          {{"error", cleared.error().display()}});
    if (outcome.ops.empty() && outcome.stopped) return unexpected(outcome.stopped->error);
    outcome.effects = mut::mutation_broadcast_plan(ctx.index.generation(), {});
    outcome.all_failed = all_failed;
    return outcome;
  }

  if (auto marked = ctx.steps.mark_applied(ctx.db, *session); !marked) {
    log(logging::Level::Error, "変更系: 音の変更の完了マークの書込に失敗 — journal 破棄を試行",
        {{"error", marked.error().display()}});
    if (auto cleared = ctx.steps.clear(ctx.db, *session); !cleared) {
      log(logging::Level::Error, "変更系: journal 破棄にも失敗 — 同期補償してエラー返却", {{"error", cleared.error().display()}});
      if (auto undone = ctx.steps.compensate(ctx.db, ctx.index, records_of(outcome.ops)); !undone) {
        log(logging::Level::Error, "変更系: 音の変更の同期補償に失敗", {{"error", undone.error()}});
        ctx.history.clear();
        return unexpected(MutError{MutErrorKind::Partial, kPartial, std::nullopt});
      }
      return unexpected(internal(mut::kJournalRolledBack));
    }
  }
  auto records = records_of(outcome.ops);
  outcome.effects = mut::mutation_broadcast_plan(ctx.index.generation(), records);
  ctx.history.set(std::move(records));
  outcome.undo_made = true;
  return outcome;
}

}  // namespace orvane::cli_verbs

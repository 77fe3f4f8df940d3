/*
 * The kinds of step a batch is built from: attaching or detaching tags, rating, and adding to or
 * removing from a collection. Factories at the end wrap each one with a context whose session
 * speaks for the batch. `apply` works out its targets when it runs, makes the change under the
 * step's sequence number and returns a record; `compensate` later takes the change back from that
 * record. A tag or rating step that fails for some libraries reverts its own writes before
 * reporting, because the batch run compensates only the steps before the failing one.
 */
#include "domain_mutation/batch_steps.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "base/logging.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/rating_change.h"
#include "domain_mutation/tag_change.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_tags/ratings.h"

namespace orvane::domain::mutation {

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::batch";
// Returned by `compensate` when the record holds another kind of change than the step makes;
// nothing is written then.
constexpr std::string_view kMismatch = "op record type mismatch";

// `partial` says that some of the step's own change may remain; the batch run then lists the step
// itself as unrecovered.
StepFailure failure(std::string message, bool partial = false, std::vector<std::uint32_t> libraries = {}) {
  return StepFailure{std::move(message), std::move(libraries), partial, {}};
}

// A step some libraries of which could not be written; why, when the user can
// mend it (another program holding a catalogue, a full disk), goes to the caller.
StepFailure library_failure(std::string message, bool partial, const std::vector<LibraryFailure>& failures) {
  std::vector<std::uint32_t> libraries;
  for (const auto& f : failures) libraries.push_back(f.library_id);
  StepFailure out = failure(std::move(message), partial, std::move(libraries));
  // The first failure with a reason fit for the caller supplies the words; the ids of all the
  // failed libraries go along regardless.
  for (const auto& f : failures)
    if (auto reason = library_failure_reason_for_assistant(f.message)) {
      out.reason = std::move(*reason);
      break;
    }
  return out;
}

// A damaged database the user must mend: said to the caller, naming no file.
bool says_damage(const MutError& error) {
  return error.message == kCatalogueDamaged || error.message == kCoreDamaged;
}

// A refusal the caller can act on: its words go back to the caller too.
StepFailure refusal(const MutError& error, bool partial = false) {
  // The message is always carried, but `reason` stays empty for Internal and Partial errors unless
  // they report damage. The batch run may still fill it in when the message shows a busy database.
  StepFailure out = failure(std::string(error.message), partial);
  if ((error.kind != MutErrorKind::Internal && error.kind != MutErrorKind::Partial) || says_damage(error))
    out.reason = std::string(error.message);
  return out;
}

// Targets are either a ready list of sounds or the id of a list whose members are read now. Since
// this runs inside `apply`, a step that names a list sees the members that earlier steps of the
// same batch added or removed.
Result<std::vector<SoundTarget>, std::string> resolve_step_targets(Db& db, const StepTargets& targets) {
  if (const auto* list = std::get_if<std::vector<SoundTarget>>(&targets)) return *list;
  auto members = list_item_keys(db, std::get<std::uint32_t>(targets));
  if (!members) return unexpected(members.error().display());
  std::vector<SoundTarget> out;
  for (const ItemKey& k : *members) out.push_back({k.first, k.second});
  return out;
}

// The session runs a batch: its steps speak as the batch and go on past a
// commit mark they could not write.
BatchContext as_batch(BatchContext ctx) {
  ctx.session.voice = StepVoice::Batch;
  return ctx;
}

// A null `cell` means the caller wants no count. Larger sizes are capped at UINT32_MAX instead of
// wrapping round. The steps call this before they change anything, so the count is set even if the
// change then fails.
void count_targets(std::uint32_t* cell, std::size_t n) {
  if (cell) *cell = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

// Attaches or detaches (`attach_`) the given tags on the targets. The change counts as done only
// when no library failed; otherwise the libraries that were written are reverted too.
class TagChangesStep final : public BatchStep {
 public:
  TagChangesStep(BatchContext ctx, std::uint32_t seq, StepTargets targets, std::vector<std::uint32_t> tags,
                 TagLineage lineage, bool attach, std::uint32_t* target_files)
      : ctx_(ctx), seq_(seq), targets_(std::move(targets)), tags_(std::move(tags)), lineage_(std::move(lineage)),
        attach_(attach), target_files_(target_files) {}

  Result<OpRecord, StepFailure> apply() override {
    auto targets = resolve_step_targets(ctx_.db, targets_);
    if (!targets) return unexpected(failure(targets.error()));
    count_targets(target_files_, targets->size());
    auto changed = change_tags(ctx_.db, ctx_.index, TagChangeRequest{std::move(*targets), tags_, lineage_, attach_},
                               Journalling::step(ctx_.session, seq_));
    if (!changed) return unexpected(refusal(changed.error().error, changed.error().partial));
    // A library that could not be written fails the step: nothing may stay half done.
    if (!changed->failures.empty()) {
      const auto& failed = changed->failures;
      std::string problem = "tag step failed for " + std::to_string(failed.size()) + " libraries";
      // `changed->record()` covers what was written in spite of the failures. If reverting it
      // fails as well, the step reports itself partial and both problems go into the message.
      if (auto undone = compensate(changed->record()); !undone)
        return unexpected(library_failure(problem + "; " + undone.error(), true, failed));
      return unexpected(library_failure(problem, false, failed));
    }
    return changed->record();
  }

  // The databases are reverted first, and the index then follows `*reverted`, what the revert
  // reports, not the changes first recorded. If the revert fails, the index is left untouched.
  Result<void, std::string> compensate(const OpRecord& applied) override {
    const auto* r = std::get_if<TagChanges>(&applied);
    if (!r) return unexpected(std::string(kMismatch));
    auto reverted = revert_tag_changes(ctx_.db, r->changes);
    ORVANE_TRY(reverted);
    if (auto indexed = apply_tag_changes_to_index(ctx_.index, *reverted, true); !indexed) {
      return unexpected(std::string(indexed.error().message));
    }
    return {};
  }

 private:
  BatchContext ctx_;
  std::uint32_t seq_;
  StepTargets targets_;
  std::vector<std::uint32_t> tags_;
  TagLineage lineage_;
  bool attach_;
  std::uint32_t* target_files_;
};

// Gives one rating to all targets, with the same all-or-nothing rule across libraries as the tag
// step.
class RatingsStep final : public BatchStep {
 public:
  RatingsStep(BatchContext ctx, std::uint32_t seq, StepTargets targets, std::uint8_t rating, std::uint32_t* target_files)
      : ctx_(ctx), seq_(seq), targets_(std::move(targets)), rating_(rating), target_files_(target_files) {}

  Result<OpRecord, StepFailure> apply() override {
    auto targets = resolve_step_targets(ctx_.db, targets_);
    if (!targets) return unexpected(failure(targets.error()));
    count_targets(target_files_, targets->size());
    // No targets is a success with an empty record, not a failure. The record is still needed, as
    // the batch run pairs records with steps by position.
    if (targets->empty()) return OpRecord{Ratings{}};
    RatingChangeRequest request;
    // The file id comes first here, while an `ItemKey` pair starts with the library id.
    for (const SoundTarget& t : *targets) request.targets.push_back({t.file_id, t.library_id, 0});
    request.rating = rating_;
    RatingJournalling journalling;
    journalling.journal = Journalling::step(ctx_.session, seq_);
    auto changed = change_ratings(ctx_.db, ctx_.index, request, journalling);
    if (!changed) {
      // The more specific `reason`, when there is one, becomes the message. The failure's own
      // `reason` is set just below only for a damaged database.
      StepFailure out = failure(changed.error().reason.empty() ? std::string(changed.error().error.message)
                                                               : changed.error().reason,
                                changed.error().partial);
      if (says_damage(changed.error().error)) out.reason = std::string(changed.error().error.message);
      return unexpected(std::move(out));
    }
    // A library that could not be written fails the step: nothing may stay half done.
    if (!changed->written.failures.empty()) {
      const auto& failed = changed->written.failures;
      std::string problem = "rating write failed for " + std::to_string(failed.size()) + " libraries";
      if (auto undone = compensate(changed->record()); !undone)
        return unexpected(library_failure(problem + "; self-compensate failed: " + undone.error(), true, failed));
      return unexpected(library_failure(problem, false, failed));
    }
    return changed->record();
  }

  // Stored ratings go back before the index is touched, so a failed restore returns with the index
  // unchanged.
  Result<void, std::string> compensate(const OpRecord& applied) override {
    const auto* r = std::get_if<Ratings>(&applied);
    if (!r) return unexpected(std::string(kMismatch));
    if (auto restored = restore_ratings(ctx_.db, r->changes, true); !restored) return restored;
    return apply_rating_changes_to_index(ctx_.index, r->changes, true);
  }

 private:
  BatchContext ctx_;
  std::uint32_t seq_;
  StepTargets targets_;
  std::uint8_t rating_;
  std::uint32_t* target_files_;
};

// Adds the items to the collection given by `uuid_`. Taking the add back needs `id_` as well.
class CollectionAddStep final : public BatchStep {
 public:
  CollectionAddStep(BatchContext ctx, std::uint32_t seq, std::uint32_t id, std::string uuid, std::vector<ItemKey> items,
                    std::uint32_t* target_files)
      : ctx_(ctx), seq_(seq), id_(id), uuid_(std::move(uuid)), items_(std::move(items)), target_files_(target_files) {}

  Result<OpRecord, StepFailure> apply() override {
    count_targets(target_files_, items_.size());
    // The add every journalled change of members makes, all or nothing.
    return add_all_items_step(ctx_.db, uuid_, items_)(ctx_.session, seq_);
  }

  Result<void, std::string> compensate(const OpRecord& applied) override {
    const auto* r = std::get_if<CollectionAdd>(&applied);
    if (!r) return unexpected(std::string(kMismatch));
    // The keys to delete come from the record and not from `items_`, so only what the add recorded
    // is taken out.
    std::vector<ItemKey> keys;
    for (const auto& item : r->items) keys.emplace_back(item.library_id, item.file_id);
    if (auto removed = delete_list_items(ctx_.db, id_, keys, uuid_); !removed) {
      return unexpected(removed.error().display());
    }
    return {};
  }

 private:
  BatchContext ctx_;
  std::uint32_t seq_;
  std::uint32_t id_;
  std::string uuid_;
  std::vector<ItemKey> items_;
  std::uint32_t* target_files_;
};

// Removes members by their 1-based place in the collection. The places refer to the order at the
// time the step runs, after any earlier step of the batch has changed the collection.
class CollectionRemoveStep final : public BatchStep {
 public:
  CollectionRemoveStep(BatchContext ctx, std::uint32_t seq, std::uint32_t id, std::string uuid,
                       std::vector<std::uint32_t> positions, std::uint32_t* target_files)
      : ctx_(ctx), seq_(seq), id_(id), uuid_(std::move(uuid)), positions_(std::move(positions)),
        target_files_(target_files) {}

  Result<OpRecord, StepFailure> apply() override {
    count_targets(target_files_, positions_.size());
    // All places are turned into keys before anything is removed, so they don't shift: with
    // members A, B, C, places 1 and 3 take out A and C.
    auto members = list_item_keys(ctx_.db, id_);
    if (!members) return unexpected(failure(members.error().display()));
    auto picked = check_position_in_range(*members, positions_);
    if (!picked) return unexpected(refusal(picked.error()));
    // The members at those places go out as every journalled removal takes them.
    return remove_items_step(ctx_.db, uuid_, std::move(*picked))(ctx_.session, seq_);
  }

  // Puts back the items held in the record; `positions_` plays no part, as it can't name members
  // that are already gone.
  Result<void, std::string> compensate(const OpRecord& applied) override {
    const auto* r = std::get_if<CollectionRemove>(&applied);
    if (!r) return unexpected(std::string(kMismatch));
    if (auto back = insert_list_items(ctx_.db, id_, r->items, uuid_); !back) return unexpected(back.error().display());
    return {};
  }

 private:
  BatchContext ctx_;
  std::uint32_t seq_;
  std::uint32_t id_;
  std::string uuid_;
  std::vector<std::uint32_t> positions_;
  std::uint32_t* target_files_;
};

}  // namespace

// Gives the members at the places asked for, in the order asked; one bad place refuses the whole
// request. With three members, 3 gives `members[2]`, while 0 and 4 are refused. A place given
// twice yields its key twice, and no places yield an empty list.
Result<std::vector<ItemKey>, MutError> check_position_in_range(const std::vector<ItemKey>& members,
                                                               const std::vector<std::uint32_t>& positions) {
  std::vector<ItemKey> out;
  for (std::uint32_t p : positions) {
    // Zero must be caught here, since `p - 1` would wrap round to a huge index.
    if (p == 0 || p > members.size()) {
      return unexpected(MutError{MutErrorKind::OutOfRange, "position out of range (positions are 1-based display order)",
                                 std::nullopt});
    }
    out.push_back(members[p - 1]);
  }
  return out;
}

// `target_files` may be null; otherwise it is kept as a bare pointer and written during `apply`,
// so it must outlive the step. This holds for the other factories too.
std::unique_ptr<BatchStep> tag_changes_step(BatchContext ctx, std::uint32_t seq, StepTargets targets,
                                            std::vector<std::uint32_t> tag_ids, TagLineage lineage, bool attach,
                                            std::uint32_t* target_files) {
  return std::make_unique<TagChangesStep>(as_batch(ctx), seq, std::move(targets), std::move(tag_ids), std::move(lineage),
                                          attach, target_files);
}

std::unique_ptr<BatchStep> ratings_step(BatchContext ctx, std::uint32_t seq, StepTargets targets, std::uint8_t rating,
                                        std::uint32_t* target_files) {
  return std::make_unique<RatingsStep>(as_batch(ctx), seq, std::move(targets), rating, target_files);
}

std::unique_ptr<BatchStep> collection_add_step(BatchContext ctx, std::uint32_t seq, std::uint32_t id, std::string uuid,
                                               std::vector<ItemKey> items, std::uint32_t* target_files) {
  return std::make_unique<CollectionAddStep>(as_batch(ctx), seq, id, std::move(uuid), std::move(items), target_files);
}

// The positions are not checked here; one out of range makes the step fail when it is applied.
std::unique_ptr<BatchStep> collection_remove_step(BatchContext ctx, std::uint32_t seq, std::uint32_t id,
                                                  std::string uuid, std::vector<std::uint32_t> positions,
                                                  std::uint32_t* target_files) {
  return std::make_unique<CollectionRemoveStep>(as_batch(ctx), seq, id, std::move(uuid), std::move(positions),
                                                target_files);
}

}  // namespace orvane::domain::mutation

/*
 * Replaces the rule of one smart collection, with the journalling chosen by the caller. The write
 * passes both the old and the new rule to restore_smart_query, and the undo is the same call with
 * the two swapped. Under None only the write happens; under Step the record joins a session the
 * caller owns; under OwnChange the edit opens, finishes and clears its own session and enters the
 * undo history.
 */
#include "domain_mutation/smart_rule_change.h"

#include "domain_mutation/restore_primitives.h"
#include "domain_search/smart_rule_bounds.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tree_change.h"

namespace orvane::domain::mutation {

namespace {

constexpr std::string_view kGone = "the smart collection no longer exists";

SmartRuleChangeFailure failure(std::string reason, bool partial = false) {
  return SmartRuleChangeFailure{std::move(reason), false, partial};
}

Result<void, SmartRuleChangeFailure> write(Db& database, const SmartRuleChangeRequest& r) {
  auto written = restore_smart_query(database, r.uuid, r.old_rule, r.new_rule);
  if (!written) return unexpected(failure(written.error().display()));
  // This is the one place where the second field of the failure is true, so a caller can tell a
  // vanished collection from a database error.
  if (!*written) return unexpected(SmartRuleChangeFailure{std::string(kGone), true, false});
  return {};
}

}  // namespace

Result<std::optional<SmartQueryUpdate>, SmartRuleChangeFailure> change_smart_rule(
    Db& database, const SmartRuleChangeRequest& r, const Journalling& journalling) {
  // Equal rules return an empty optional, and neither the journal nor the database is touched. The
  // size check comes later, so keeping an oversized rule is not refused.
  if (r.old_rule == r.new_rule) return std::optional<SmartQueryUpdate>();
  // Every face's rule edit passes here: one too large is refused before anything is written.
  if (auto too_large = search::smart_rule_too_large(r.new_rule)) return unexpected(failure(std::move(*too_large)));
  SmartQueryUpdate record{r.uuid, r.old_rule, r.new_rule};
  auto take_back = [&]() { return restore_smart_query(database, r.uuid, r.new_rule, r.old_rule); };
  switch (journalling.mode) {
    case ChangeJournal::None: {
      if (auto done = write(database, r); !done) return unexpected(done.error());
      return std::optional<SmartQueryUpdate>(std::move(record));
    }
    case ChangeJournal::Step: {
      // The put must come before the write, and the commit after it. If the write fails, the
      // record stays uncommitted in the caller's session, which is not cleared here.
      if (auto put = journal_put_op(database, *journalling.session, journalling.seq, record);
          !put) {
        return unexpected(failure("journal record failed: " + put.error().display()));
      }
      if (auto done = write(database, r); !done) return unexpected(done.error());
      auto committed = commit_tree_step(database, *journalling.session, journalling.seq, record);
      if (committed) return std::optional<SmartQueryUpdate>(std::move(record));
      auto back = take_back();
      if (!back)
        return unexpected(failure(
            committed.error() + "; self-compensate failed: " + back.error().display(), true));
      return unexpected(failure(committed.error()));
    }
    case ChangeJournal::OwnChange: {
      auto session = begin_single_mutation(database, record);
      if (!session) return unexpected(failure(std::string(session.error().message)));
      if (auto done = write(database, r); !done) {
        // This session belongs to the edit alone, so it is cleared here when the write fails; no
        // undo is needed.
        clear_journal_after_failure(database, *session);
        return unexpected(done.error());
      }
      // Adapts take_back to the Compensation signature by turning its DbError into text. It
      // captures by reference, so it may be called only while this function is running.
      Compensation undo = [&]() -> Result<void, std::string> {
        auto back = take_back();
        if (!back) return unexpected(back.error().display());
        return {};
      };
      // The record is passed as a copy because it is returned below.
      if (auto finished = finish_single_mutation(database, std::move(*session),
                                                 *journalling.history, record, undo);
          !finished) {
        return unexpected(failure(std::string(finished.error().message)));
      }
      return std::optional<SmartQueryUpdate>(std::move(record));
    }
  }
  return unexpected(failure("unknown journalling"));
}

}  // namespace orvane::domain::mutation

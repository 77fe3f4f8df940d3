#pragma once
// Settles, once at start-up, a change, an undo or a redo that the program did
// not live to finish: an interrupted change is rolled back, an interrupted
// undo or redo is reversed, then the journal is emptied. Every write-back
// compares the journalled before and after values with the catalogue, so a
// record already reversed or changed since by hand is left alone and running
// the recovery twice does no harm. Failures, a damaged undo.db among them,
// are logged and keep the journal for the next start; the start goes on.
#include <functional>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include <optional>
#include <string>

#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

// `stop` is asked between pieces of the work (a few thousand sounds each):
// true ends the recovery at once and keeps the journal, so an exit signal is
// not held back by a long repair; the next start goes on from the journal.
using RecoveryStop = std::function<bool()>;
// The first error that kept the journal from being settled (each is logged
// too). `change_cut_off`: the journal holds a change cut off at the last exit
// that is still unsettled; false when the journal could not even be read, so
// nothing is known of one.
struct RecoveryFailure {
  std::string error;
  bool change_cut_off = true;
};
// Answers that failure, none when the journal was settled, empty, or stopped:
// the start words a full or failing data disk as such. An empty journal (the
// last exit was clean) is left as it is: nothing is written.
std::optional<RecoveryFailure> recover_journal_at_startup(infra::database::Db& db, const RecoveryStop& stop = {});

// Rolls one record back (undo direction) / applies it again (redo direction).
[[nodiscard]] Result<void, infra::database::DbError> recover_op_at_startup(infra::database::Db& db,
                                                                           const OpRecord& record);

}  // namespace orvane::domain::mutation

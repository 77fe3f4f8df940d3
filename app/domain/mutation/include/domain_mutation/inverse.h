#pragma once
// Applies one journal record backwards (undo) or forwards again (redo),
// changing only what is still in the state the record left behind (undo) or
// found (redo) and counting the rest as skipped. Before it changes anything it
// hands the part it is about to apply to a hook, so the undo engine can make
// that intent durable first. The live search index follows the database.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

enum class UndoDirection : std::uint8_t { Undo = 0, Redo = 1 };
inline UndoDirection opposite(UndoDirection d) {
  return d == UndoDirection::Undo ? UndoDirection::Redo : UndoDirection::Undo;
}

using PreApplyHook = std::function<Result<void, std::string>(const OpRecord&)>;
// The hook of compensation passes: nothing to make durable.
Result<void, std::string> no_pre_apply(const OpRecord&);

struct InverseOutcome {
  // Entry records: the entries really changed (possibly none); other kinds:
  // the record when applied, nothing when skipped.
  std::optional<OpRecord> applied;
  std::uint32_t reverted = 0;
  std::uint32_t skipped = 0;
};

struct InverseFailure {
  MutError error;
  bool partial = false;  // the record's own compensation failed: half of it may remain
};

inline constexpr std::string_view kUndoFailed = "undo failed";

[[nodiscard]] Result<InverseOutcome, InverseFailure> apply_op_record_inverse(
    infra::database::Db& db, search_index::SearchIndexState& index, const OpRecord& record,
    UndoDirection direction, const PreApplyHook& hook);

}  // namespace orvane::domain::mutation

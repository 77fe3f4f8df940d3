#pragma once
// How one kind of user change is journalled, chosen by its caller: the
// window journals nothing, a single tool of the assistant journals a change
// of its own (made the undo step), a batch or a plan passes the change it
// holds open, so the change becomes one numbered step of it.
#include <cstdint>

#include "domain_mutation/journal_store.h"
#include "domain_mutation/undo_history.h"

namespace orvane::domain::mutation {

enum class ChangeJournal {
  None,       // written and patched, nothing journalled
  OwnChange,  // one change of its own, made the undo step; nothing to change writes nothing
  Step,       // record `seq` of the caller's open change, which the caller finishes
};

struct Journalling {
  ChangeJournal mode = ChangeJournal::None;
  UndoHistory* history = nullptr;     // OwnChange: the undo step
  JournalSession* session = nullptr;  // Step: the open change
  std::uint32_t seq = 0;              // Step: this record's number

  static Journalling none() { return {}; }
  static Journalling own_change(UndoHistory& history) { return {ChangeJournal::OwnChange, &history, nullptr, 0}; }
  static Journalling step(JournalSession& session, std::uint32_t seq) {
    return {ChangeJournal::Step, nullptr, &session, seq};
  }
};

}  // namespace orvane::domain::mutation

#pragma once
// Setting a smart collection's rule: the one writer behind the window's
// update_smart_query, the command line's `update … --rule` and plans, and
// the assistant's smart tools and their batches. The caller checks the rule
// by its own rules; this writes it only while the collection still has the
// rule the caller read, journals it as the caller asks and takes it back when
// the journal cannot be finished. The window journals nothing; a tree change
// journals one numbered step. The caller announces the change afterwards.
#include <optional>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

struct SmartRuleChangeRequest {
  std::string uuid;      // the smart collection
  std::string old_rule;  // the rule the caller read
  std::string new_rule;
};

struct SmartRuleChangeFailure {
  std::string reason;
  bool gone = false;  // the collection was removed, is no smart one, or its rule changed meanwhile
  bool partial = false;  // a step's rule stays written and could not be taken back
};

// None when the collection had the rule already.
[[nodiscard]] Result<std::optional<SmartQueryUpdate>, SmartRuleChangeFailure> change_smart_rule(
    Db& db, const SmartRuleChangeRequest& request, const Journalling& journalling);

}  // namespace orvane::domain::mutation

#pragma once
// The journal's state as one word, for tests that compare it.
#include <string>

#include "domain_mutation/journal_store.h"

namespace orvane::domain::mutation::testing {

// "none" when no change is under way, "error" when it cannot be read.
inline std::string journal_state_of(infra::database::Db& db) {
  auto s = read_journal_state(db);
  if (!s) return "error";
  return *s ? std::string(journal_state_name(**s)) : "none";
}

}  // namespace orvane::domain::mutation::testing

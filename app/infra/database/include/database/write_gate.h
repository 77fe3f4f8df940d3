#pragma once
// The write gate: a reader/writer gate that guards no data and refuses
// nothing. The windowed application's changing commands and the assistant
// interface's reading tools hold it shared for their whole work; the
// assistant's changing tools hold it exclusive. A waiting exclusive holder
// goes before shared holders that arrive after it. A holder that failed while
// holding it changes nothing for later users. Take it before any database
// lock, and never shared twice on one thread.
#include "base/fair_gate.h"

namespace orvane::infra::database {

class WriteGate {
 public:
  // Waits (no time limit) until the gate is granted; released when dropped.
  [[nodiscard]] SharedGateGuard shared() { return SharedGateGuard(gate_); }
  [[nodiscard]] ExclusiveGateGuard exclusive() { return ExclusiveGateGuard(gate_); }
  // True when a shared holder arriving now would have to wait (an exclusive
  // holder is inside or waiting): tests see with it whether the gate is held.
  bool shared_would_wait_for_tests() {
    if (!gate_.try_lock_shared()) return true;
    gate_.unlock_shared();
    return false;
  }
  // The gate itself, for code below the database layer (scanning, watching)
  // that takes it through base's FairGate.
  FairGate& fair_gate() { return gate_; }

 private:
  FairGate gate_;
};

}  // namespace orvane::infra::database

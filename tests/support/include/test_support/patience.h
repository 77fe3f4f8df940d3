#pragma once
// How long a test waits for what it expects before it gives up. Every wait
// follows its condition, so the bound costs nothing while things go right; it
// only says when a fault is taken for one. The bound is a quiet machine's time
// times the suite's one patience factor, ORVANE_TEST_PATIENCE, which
// scripts/test-patience sets from the machine's load for the whole run (and
// CTest's outer limits with it); 3, where it is not set, holds for a machine at
// a load of a hundred (the suite beside other work), where a program's start
// that takes a second alone may take half a minute.
#include <chrono>
#include <cstdlib>

namespace orvane::testing {

inline int busy_machine_factor() {
  static const int factor = [] {
    const char* given = std::getenv("ORVANE_TEST_PATIENCE");
    const int f = given ? std::atoi(given) : 0;
    return f >= 1 ? f : 3;
  }();
  return factor;
}

// The bound for a wait that a quiet machine passes well within `quiet`.
inline std::chrono::seconds patient(std::chrono::seconds quiet) { return quiet * busy_machine_factor(); }

}  // namespace orvane::testing

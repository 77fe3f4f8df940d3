#pragma once
// How long a test waits for what it expects before it gives up. Every wait
// follows its condition, so the bound costs nothing while things go right; it
// only says when a fault is taken for one. It is set for the whole suite on a
// machine at a load of a hundred (the suite beside other work), where a
// program's start that takes a second alone may take half a minute.
#include <chrono>

namespace orvane::testing {

inline constexpr int kBusyMachineFactor = 3;

// The bound for a wait that a quiet machine passes well within `quiet`.
constexpr std::chrono::seconds patient(std::chrono::seconds quiet) { return quiet * kBusyMachineFactor; }

}  // namespace orvane::testing

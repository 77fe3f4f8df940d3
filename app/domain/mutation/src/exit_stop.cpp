/*
 * Holds one process-wide atomic flag, set once changes must stop and never cleared here.
 */
#include "domain_mutation/exit_stop.h"

#include <atomic>

namespace orvane::domain::mutation {
namespace {
std::atomic<bool> g_stopped{false};
}  // namespace

void stop_changes_for_exit() { g_stopped.store(true); }
bool changes_stopped_for_exit() { return g_stopped.load(); }

}  // namespace orvane::domain::mutation

/*
 * Hands out one process-wide atomic flag that starts out false.
 */
#include "database/shared_helpers.h"

namespace orvane::infra::database {

std::atomic<bool>& startup_matching_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace orvane::infra::database

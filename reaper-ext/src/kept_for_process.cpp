#include "kept_for_process.h"

#include <mutex>
#include <vector>

namespace orvane::reaper {

void keep_for_process(const void* published) {
  static std::mutex mutex;
  // Never destroyed: threads of the extension outlive static destruction.
  static auto* kept = new std::vector<const void*>();
  std::lock_guard lock(mutex);
  kept->push_back(published);
}

}  // namespace orvane::reaper

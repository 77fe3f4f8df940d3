// Background threads stopped at exit.
#include "startup/background_threads.h"

#include "base/logging.h"

namespace orvane::startup {

void BackgroundThreads::add(std::string name, NamedThread thread, std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(name), std::move(thread), std::move(stop)});
}

void BackgroundThreads::stop_all() {
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the shared list, so stops and joins run without the lock: a thread that
    // still calls add or names cannot deadlock, and a second call finds nothing left.
    entries.swap(entries_);
  }
  // Stops all run before the first join, so the threads wind down side by side; the joins then go
  // newest first.
  for (auto& e : entries)
    if (e.stop) e.stop();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->thread.joinable()) it->thread.join();
    logging::debug("orvane::startup", "Exit callback: {} を停止しました", it->name);
  }
}

std::vector<std::string> BackgroundThreads::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

}  // namespace orvane::startup

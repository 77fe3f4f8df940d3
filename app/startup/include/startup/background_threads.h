#pragma once
// The long-lived background threads that must end before the process does:
// each is registered with the step that stops it (closing its channel), and
// the exit callback stops and joins them all, newest first.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/named_thread.h"

namespace orvane::startup {

class BackgroundThreads {
 public:
  // `stop` must make the thread's body return soon (e.g. close its channel).
  void add(std::string name, NamedThread thread, std::function<void()> stop);
  // Stops every thread and waits for it. Later calls do nothing.
  void stop_all();
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    NamedThread thread;
    std::function<void()> stop;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace orvane::startup

#pragma once
// Background threads carry names (visible in debuggers and `top -H`). Linux
// keeps at most 15 bytes of a name; the full name is kept for log events.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane {

inline constexpr std::size_t kDefaultThreadStackBytes = 8 * 1024 * 1024;

// Cuts `name` to at most 15 bytes without splitting a UTF-8 sequence.
std::string kernel_thread_name(std::string_view name);

// Names the calling thread.
void set_current_thread_name(std::string_view name);

// The full name given to the calling thread, or "" when it was never named:
// tests see with it which thread ran their work.
const std::string& current_thread_name_for_tests();

struct ThreadStartError {
  std::string message;
};

// A joinable thread with a name and a chosen stack size. Destroying a
// still-joinable NamedThread joins it: a forgotten thread never outlives its owner.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  ~NamedThread();

  static Result<NamedThread, ThreadStartError> spawn(
      std::string name, std::function<void()> body,
      std::size_t stack_bytes = kDefaultThreadStackBytes);

  bool joinable() const { return started_; }
  void join();
  // Lets the thread run on alone; it must not touch its owner afterwards.
  void detach();

 private:
  unsigned long handle_ = 0;
  bool started_ = false;
};

}  // namespace orvane

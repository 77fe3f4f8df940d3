#pragma once
// Waiting for a forked child of a crash test: its exit status, or -1 when a
// signal ended it (the test's own SIGKILL). A child still running past the
// deadline is killed and the test fails, with -2, rather than hang the run.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>

#include "test_support/patience.h"
#include "test_support/process_handle.h"

namespace orvane::testing {

inline int wait_for_child(pid_t pid, std::chrono::seconds limit = patient(std::chrono::seconds(60))) {
  // Taken before anything can reap the child: a kill through it never reaches
  // another process that got the number once the child was reaped.
  const ProcessHandle handle(pid);
  auto reaped = std::async(std::launch::async, [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  });
  bool late = false;
  if (reaped.wait_for(limit) != std::future_status::ready) {
    late = true;
    handle.signal(SIGKILL);
  }
  const int status = reaped.get();
  if (late) {
    ADD_FAILURE() << "the child did not finish in time";
    return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvane::testing

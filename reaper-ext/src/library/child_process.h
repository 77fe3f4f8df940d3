#pragma once
// A launcher process known by a pidfd from the moment it exists. The host
// may ignore SIGCHLD or reap every child from a signal handler: the child's
// number can then be given to another process before the starter looks at
// it again. Through the pidfd a signal reaches this child or none, and its
// exit code is still read (on Linux 6.15 and later) after someone else took
// it.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::reaper {

class ChildProcess {
 public:
  // Runs `program` with `args` (args[0] is its name), standard input and
  // error on /dev/null and standard output on `stdout_fd`. Empty with the
  // reason's errno in `error` when the program cannot be started.
  static std::optional<ChildProcess> start(const std::string& program, std::vector<std::string> args, int stdout_fd,
                                           int& error);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and takes a child still running, so none is left behind.
  ~ChildProcess();

  // Waits at most `timeout_ms` (-1: no limit) for the end. The exit code
  // (128 + the signal for a killed child) once ended; empty while it runs,
  // and empty for good once `ended_unread()`.
  std::optional<int> wait(int timeout_ms);
  // Ended, taken by someone else, and its exit code lost with it.
  bool ended_unread() const { return ended_ && !code_; }
  // SIGKILL to this child and no other; nothing once it has ended.
  void kill();

 private:
  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  // Checks once, without waiting, whether the child has ended.
  void check();
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  std::optional<int> code_;
};

}  // namespace orvane::reaper

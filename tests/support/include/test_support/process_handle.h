#pragma once
// A handle on one process (a pidfd): a signal sent through it reaches that
// process or none, never another that got its number after it ended. The
// system calls directly, as this C library's header declares them without
// C linkage.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane::testing {

class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool valid() const { return fd_ >= 0; }
  // 0, or -1 with errno (ESRCH: the process has ended).
  int signal(int sig) const { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0)); }

 private:
  int fd_ = -1;
};

}  // namespace orvane::testing

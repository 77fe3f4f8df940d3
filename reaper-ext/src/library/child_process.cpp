#include "library/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

extern char** environ;

namespace orvane::reaper {
namespace {

constexpr size_t kChildStack = 64 * 1024;

// The kernel's answer to PIDFD_GET_INFO (its first version, 64 bytes).
struct PidfdInfo {
  uint64_t mask;
  uint64_t cgroupid;
  uint32_t ids[11];
  int32_t exit_code;  // a wait status
};
constexpr uint64_t kPidfdInfoExit = 1u << 3;
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);

struct Launch {
  const char* program;
  char** argv;
  int stdout_fd;
  sigset_t mask;  // the starter's, given back before exec
  int error = 0;  // set by the child, whose memory is the starter's until exec
};

int code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return 128 + (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
}

// `fd` becomes `target`, kept open across exec.
bool place(int fd, int target) {
  if (fd == target) return ::fcntl(target, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// Runs in the child on the starter's memory until exec (as posix_spawn's
// child does): only system calls, no allocation, no lock.
int run_child(void* arg) {
  auto* launch = static_cast<Launch*>(arg);
  // A handler of the host would run here on the host's memory: defaults
  // first, then the starter's mask back (ignored signals stay ignored).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN || old.sa_handler == SIG_DFL) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &launch->mask, nullptr);
  // Every descriptor made here closes at exec; the output is first moved
  // clear of the three standard ones, which are then placed in turn.
  const int out = ::fcntl(launch->stdout_fd, F_DUPFD_CLOEXEC, 3);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0 || !place(in, 0) || !place(out, 1)) {
    launch->error = errno;
    ::_exit(127);
  }
  const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (err < 0 || !place(err, 2)) {
    launch->error = errno;
    ::_exit(127);
  }
  ::execve(launch->program, launch->argv, environ);
  launch->error = errno;
  ::_exit(127);
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::string& program, std::vector<std::string> args,
                                                int stdout_fd, int& error) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Launch launch{program.c_str(), argv.data(), stdout_fd, {}, 0};
  void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    error = errno;
    return std::nullopt;
  }
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &launch.mask);
  int pidfd = -1;
  // CLONE_PIDFD: the handle exists before the child can end. CLONE_VFORK:
  // back here once the child has run exec (or failed to).
  const pid_t pid = ::clone(run_child, static_cast<char*>(stack) + kChildStack,
                            CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &launch, &pidfd);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &launch.mask, nullptr);
  ::munmap(stack, kChildStack);
  if (pid < 0) {
    error = clone_error;
    return std::nullopt;
  }
  ChildProcess child(pid, pidfd);
  if (launch.error != 0) {
    child.wait(-1);
    error = launch.error;
    return std::nullopt;
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), ended_(other.ended_), code_(other.code_) {
  other.pidfd_ = -1;
  other.ended_ = true;
}

ChildProcess::~ChildProcess() {
  if (!ended_) {
    kill();
    wait(-1);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::check() {
  siginfo_t info{};
  int r = 0;
  do {
    r = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (pidfd_ < 0 || (r < 0 && errno == EINVAL)) {
    // A kernel older than 5.4 waits by number alone.
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    } while (r < 0 && errno == EINTR);
  }
  if (r == 0) {
    if (info.si_pid == 0) return;
    ended_ = true;
    code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return;
  }
  // No such child: the host took it (it ignores SIGCHLD, or reaps every
  // child). Its end is kept on the pidfd by Linux 6.15 and later, once the
  // kernel has released the process: a wait can find it gone a moment
  // before, while the pidfd still describes a process without an end. The
  // release follows at once, so that moment is waited out; a kernel that
  // keeps no end answers ESRCH once it is released.
  ended_ = true;
  if (pidfd_ < 0) return;
  for (int tries = 0; tries < 2000; ++tries) {
    PidfdInfo end{};
    end.mask = kPidfdInfoExit;
    if (::ioctl(pidfd_, kPidfdGetInfo, &end) != 0) return;
    if (end.mask & kPidfdInfoExit) {
      code_ = code_of(end.exit_code);
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

std::optional<int> ChildProcess::wait(int timeout_ms) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    if (!ended_) check();
    if (ended_) return code_;
    int left = -1;
    if (timeout_ms >= 0) {
      left = static_cast<int>(std::max<int64_t>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
      if (left == 0) return std::nullopt;
    }
    if (pidfd_ >= 0) {
      // Readable once the child has ended; an interruption checks again.
      pollfd end{pidfd_, POLLIN, 0};
      ::poll(&end, 1, left);
    } else {
      // A kernel without pidfds: ask every 15 ms.
      std::this_thread::sleep_for(milliseconds(left < 0 ? 15 : std::min(left, 15)));
    }
  }
}

void ChildProcess::kill() {
  if (ended_) return;
  if (pidfd_ >= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  } else {
    // Older than Linux 5.2: by number, seen running just before.
    ::kill(pid_, SIGKILL);
  }
}

}  // namespace orvane::reaper

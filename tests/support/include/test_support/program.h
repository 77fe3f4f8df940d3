#pragma once
// Runs the built program as a subprocess with a chosen environment, in a
// temporary profile: `Program` captures standard output and error through
// pipes, `LoggedProgram` sends them to files a test can read while the program
// runs (the console log is written to standard error line by line).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support/eventually.h"
#include "test_support/patience.h"
#include "test_support/temp_dir.h"

namespace orvane::testing {

namespace program_detail {

// Starts `exe` with `args` and exactly `env`; standard input is /dev/null.
// `attr`, when given, sets what the child starts with (signal actions, say).
// Returns the process id, or -1 when it could not be started.
inline pid_t spawn(const std::filesystem::path& exe, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, posix_spawn_file_actions_t& fa,
                   const posix_spawnattr_t* attr = nullptr) {
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &fa, attr, argv.data(), envp.data()) != 0) pid = -1;
  return pid;
}

// Spawn attributes that start the child with `signals` at their default
// actions, as a shell starts a job in the foreground, whatever this process
// (a test runner started in the background, say) does with them.
class DefaultSignals {
 public:
  explicit DefaultSignals(std::initializer_list<int> signals) {
    posix_spawnattr_init(&attr_);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals) sigaddset(&set, sig);
    posix_spawnattr_setsigdefault(&attr_, &set);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
  }
  ~DefaultSignals() { posix_spawnattr_destroy(&attr_); }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

inline int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// An instance of the program that did not end with 0 says so in the test's
// output: how it ended (its code, or the signal that ended it) and the end of
// what it wrote to standard error, so that a failure explains itself.
inline void report_unclean_end(const std::filesystem::path& exe, pid_t pid, int status, std::string_view err) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  const std::string how = WIFSIGNALED(status) ? "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                                    ::strsignal(WTERMSIG(status)) + ")"
                                              : "exited with " + std::to_string(WEXITSTATUS(status));
  constexpr std::size_t kTail = 16 * 1024;
  const std::string_view tail = err.size() > kTail ? err.substr(err.size() - kTail) : err;
  std::fprintf(stderr, "[test harness] %s (pid %d) %s; the end of its standard error:\n%.*s\n[test harness] end\n",
               exe.filename().c_str(), static_cast<int>(pid), how.c_str(), static_cast<int>(tail.size()), tail.data());
}

// Waits at most `limit` for `pid` to end; one still running then is killed.
// Its wait status.
inline int wait_or_kill(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

}  // namespace program_detail

struct Finished {
  int code = -1;  // exit code, or 128 + signal
  std::string out, err;
};

class Program {
 public:
  // `attr`, when given, sets what the program starts with (signal actions).
  // Started without arguments it is an instance of the program (not a
  // command line): one that does not end with 0 is reported (report_unclean_end).
  // Its output is read from the start, on a thread of its own: a program that
  // logs more than a pipe holds before the test waits for it must never stall
  // on a full pipe.
  Program(const std::filesystem::path& exe, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const posix_spawnattr_t* attr = nullptr)
      : exe_(exe), instance_(args.empty()) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    pid_ = program_detail::spawn(exe, args, env, fa, attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    reader_ = std::thread([this] { drain(); });
  }
  ~Program() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // A process the program started may still hold its output open.
    stop_reading_ = true;
    if (reader_.joinable()) reader_.join();
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Only while the program has not been reaped: its number may be another
  // process's afterwards (and -1, for one that did not start, is every process).
  void signal(int sig) {
    if (pid_ > 0 && !done_) ::kill(pid_, sig);
  }

  // Waits until the program closes its output, then reaps it. A program still
  // running after `limit` is killed, so a broken start cannot hang the suite.
  Finished wait(std::chrono::seconds limit = patient(std::chrono::seconds(30))) {
    Finished f;
    if (pid_ <= 0 || done_) {
      f.err = pid_ <= 0 ? "the program could not be started" : "the program was already waited for";
      return f;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!output_closed_) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        stop_reading_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reader_.joinable()) reader_.join();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    done_ = true;
    f.code = program_detail::exit_code(status);
    f.out = std::move(out_);
    f.err = std::move(err_);
    if (instance_) program_detail::report_unclean_end(exe_, pid_, status, f.err);
    return f;
  }

 private:
  // Reads both pipes until the program closes them (or the reading is
  // stopped); only this thread touches the buffers until it is joined.
  void drain() {
    bool out_open = out_fd_ >= 0, err_open = err_fd_ >= 0;
    char buf[4096];
    while ((out_open || err_open) && !stop_reading_) {
      pollfd fds[2] = {{out_open ? out_fd_ : -1, POLLIN, 0}, {err_open ? err_fd_ : -1, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) out_open = false; else out_.append(buf, static_cast<std::size_t>(n));
      }
      if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n <= 0) err_open = false; else err_.append(buf, static_cast<std::size_t>(n));
      }
    }
    output_closed_ = true;
  }

  std::filesystem::path exe_;
  bool instance_ = false;
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  bool done_ = false;
  std::string out_, err_;
  std::atomic<bool> stop_reading_{false};
  std::atomic<bool> output_closed_{false};
  std::thread reader_;
};

inline Finished run_program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env) {
  Program p(exe, args, env);
  return p.wait();
}

// The program without arguments, its output in program.out and program.err
// under `output_dir`.
class LoggedProgram {
 public:
  LoggedProgram(const std::filesystem::path& exe, const std::map<std::string, std::string>& env,
                const std::filesystem::path& output_dir)
      : exe_(exe), out_(output_dir / "program.out"), err_(output_dir / "program.err") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_ = program_detail::spawn(exe, {}, env, fa);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~LoggedProgram() {
    if (pid_ > 0 && !done_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  std::string out() const { return read_text(out_); }
  // Standard error: fatal messages and the console log.
  std::string err() const { return read_text(err_); }

  // Sends `sig` (none: 0) and waits at most `limit` for the end; a program
  // still running then is killed. Exit code, or 128 + signal; one that is not
  // 0 is reported with the end of the program's standard error.
  int finish(int sig, std::chrono::seconds limit = patient(std::chrono::seconds(30))) {
    if (pid_ <= 0 || done_) return -1;
    if (sig != 0) ::kill(pid_, sig);
    const int status = program_detail::wait_or_kill(pid_, limit);
    done_ = true;
    program_detail::report_unclean_end(exe_, pid_, status, err());
    return program_detail::exit_code(status);
  }

 private:
  std::filesystem::path exe_;
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  bool done_ = false;
};

// A headless profile in a temporary folder: data under data/, sockets under
// run/, HOME under home/, and nothing else of the caller's environment.
struct ProgramProfile {
  TempDir tmp;
  std::filesystem::path data = tmp / "data";
  std::map<std::string, std::string> env;

  ProgramProfile() {
    std::filesystem::create_directories(tmp / "run");
    std::filesystem::create_directories(tmp / "home");
    env = {{"PATH", "/usr/bin:/bin"},
           {"HOME", (tmp / "home").string()},
           {"XDG_RUNTIME_DIR", (tmp / "run").string()},
           {"ORVANE_E2E_DATA_DIR", data.string()},
           {"ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1"},
           {"ORVANE_HEADLESS", "1"},
           {"TMPDIR", std::filesystem::temp_directory_path().string()}};
  }
};

// Makes the profile's program open its window on `display`, quietly (no
// accessibility bus, settings in memory, software drawing).
inline void show_window(ProgramProfile& profile, const std::string& display) {
  profile.env.erase("ORVANE_HEADLESS");
  profile.env["DISPLAY"] = display;
  profile.env["NO_AT_BRIDGE"] = "1";
  profile.env["GSETTINGS_BACKEND"] = "memory";
  profile.env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1";
}

// Makes the profile's program run as on a machine without the decoder
// libraries: a folder named first in LD_LIBRARY_PATH holds a file that is no
// library under each FFmpeg soname the system has, so loading them fails
// (with the loader's "file too short") whatever else is installed.
inline void hide_decoder_libraries(ProgramProfile& profile) {
  const std::filesystem::path fakes = profile.tmp / "no-decoder-libraries";
  std::filesystem::create_directories(fakes);
  std::error_code ec;
  for (const char* folder : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib", "/usr/lib", "/usr/local/lib"}) {
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      for (std::string_view lib : {"libavutil.so.", "libavcodec.so.", "libavformat.so."}) {
        if (name.rfind(lib, 0) != 0 || name.size() == lib.size()) continue;
        const std::string major = name.substr(lib.size());
        if (major.find_first_not_of("0123456789") == std::string::npos) std::fclose(std::fopen((fakes / name).c_str(), "w"));
      }
    }
    ec.clear();
  }
  profile.env["LD_LIBRARY_PATH"] = fakes.string();
}

// One thread of a running process, as /proc shows it.
struct ProcessThread {
  pid_t tid = 0;
  std::string name;                 // the kernel's (15-byte) name
  unsigned long long blocked = 0;   // the blocked-signal mask, bit n-1 for signal n
};

// A /proc file's text, empty when it cannot be read: a thread that ends
// between the open and the read makes the read fail with ESRCH, which a
// stream would throw from inside its buffer.
inline std::string read_proc_text(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The threads of `pid`. Threads come and go while the folder is read: one that
// vanished half-way is left out, and nothing here throws.
inline std::vector<ProcessThread> process_threads(pid_t pid) {
  std::vector<ProcessThread> threads;
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string status = read_proc_text(it->path() / "status");
    ProcessThread t;
    t.tid = static_cast<pid_t>(std::strtol(it->path().filename().c_str(), nullptr, 10));
    bool named = false, masked = false;
    std::size_t at = 0;
    while (at < status.size()) {
      std::size_t end = status.find('\n', at);
      if (end == std::string::npos) end = status.size();
      std::string_view line(status.data() + at, end - at);
      if (line.rfind("Name:\t", 0) == 0) {
        t.name = std::string(line.substr(6));
        named = true;
      } else if (line.rfind("SigBlk:\t", 0) == 0) {
        t.blocked = std::strtoull(std::string(line.substr(8)).c_str(), nullptr, 16);
        masked = true;
      }
      at = end + 1;
    }
    if (named && masked) threads.push_back(std::move(t));
  }
  return threads;
}

}  // namespace orvane::testing

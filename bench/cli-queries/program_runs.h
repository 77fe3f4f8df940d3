#pragma once
// Running the program and its command line from a benchmark: a private
// profile's environment, a client's run timed from start to exit with its
// peak memory or its processor time, the program's own processor time, and
// the wait until the program has settled after its start.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orvane::bench::program_runs {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::vector<std::string> environment(const fs::path& profile) {
  return {"PATH=/usr/bin:/bin", "HOME=" + profile.string(), "XDG_RUNTIME_DIR=" + (profile / "run").string(),
          "ORVANE_E2E_DATA_DIR=" + (profile / "data").string(), "ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1",
          "ORVANE_HEADLESS=1", "ORVANE_AUDIO_NULL=1", "NO_COLOR=1", "TMPDIR=" + fs::temp_directory_path().string()};
}

inline pid_t spawn(const std::vector<std::string>& args, const fs::path& profile, const char* out = "/dev/null",
            const char* in = "/dev/null") {
  auto env_s = environment(profile);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s = args;
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

inline int wait_code(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline double run_ms(const std::vector<std::string>& args, const fs::path& profile, int* failures,
              const char* out = "/dev/null", const char* in = "/dev/null") {
  auto t0 = Clock::now();
  if (wait_code(spawn(args, profile, out, in)) != 0) ++*failures;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One run of the client: its time from start to exit and its peak memory.
struct Measured {
  double ms = 0;
  long peak_kib = 0;
  bool ok = false;
};

// The high-water mark of a running process's memory; -1 once it has none.
// (ru_maxrss of a spawned child counts the spawning process's memory too.)
inline long high_water_kib(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

inline Measured run_measured(const std::vector<std::string>& args, const fs::path& profile, const char* out) {
  Measured m;
  auto t0 = Clock::now();
  const pid_t pid = spawn(args, profile, out);
  int status = 0;
  while (pid > 0) {
    m.peak_kib = std::max(m.peak_kib, high_water_kib(pid));  // the mark only rises, so a late look sees the peak
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    if (done < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return m;
}

// One run of the client: its time from start to exit and the processor time
// it used (user and system), the program's own left out.
struct Timed {
  double ms = 0;
  double cpu_s = 0;
  bool ok = false;
};

inline Timed run_timed(const std::vector<std::string>& args, const fs::path& profile, const char* out) {
  Timed t;
  auto t0 = Clock::now();
  const pid_t pid = spawn(args, profile, out);
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    auto seconds = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
    t.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  t.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return t;
}

inline long long bytes_of(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

inline double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The first three fields of /proc/loadavg: the machine is shared, so a figure
// means little without it.
inline std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f) return "unknown";
  double a = 0, b = 0, c = 0;
  const bool read = std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3;
  std::fclose(f);
  if (!read) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", a, b, c);
  return text;
}

// The processor time `pid` has used, in clock ticks.
inline long cpu_ticks(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  const char* after = std::strrchr(text, ')');  // the name may hold spaces
  if (!after) return -1;
  long utime = 0, stime = 0;
  // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
  if (std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return -1;
  return utime + stime;
}

// Once the program answers it still finishes its start (the index written,
// the folders watched) for a while; figures taken then measure that work, so
// the measuring waits until it has been nearly idle for two seconds.
inline double wait_until_settled(pid_t pid) {
  const auto start = Clock::now();
  int quiet = 0;
  for (long before = cpu_ticks(pid); quiet < 4 && Clock::now() - start < std::chrono::seconds(120);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long now = cpu_ticks(pid);
    quiet = now >= 0 && now - before <= 5 ? quiet + 1 : 0;
    before = now;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace orvane::bench::program_runs

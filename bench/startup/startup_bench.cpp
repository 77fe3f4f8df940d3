// Time from process start to `startup-index-ready`, headless, in a temporary
// profile: cold (a new profile each run) and warm (the same profile again),
// with the processor seconds each start took beside it.
// The program's own console log says when the start-up index is ready.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "bench_figures.h"

namespace {
using orvane::bench::load_average;
using orvane::bench::median;
namespace fs = std::filesystem;

fs::path make_profile() {
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  fs::create_directories(fs::path(pattern) / "run");
  return pattern;
}

// What one start took: the wall seconds to the ready line, and the processor
// seconds the program spent until it was stopped there (a bound the
// machine's load cannot move).
struct Start {
  double seconds = -1;
  double cpu_seconds = 0;
};

// Starts the program, waits for the ready line on its standard error, stops it.
Start time_to_ready(const fs::path& profile) {
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env_s = {"PATH=/usr/bin:/bin",
                                    "HOME=" + profile.string(),
                                    "XDG_RUNTIME_DIR=" + (profile / "run").string(),
                                    "ORVANE_E2E_DATA_DIR=" + (profile / "data").string(),
                                    "ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1",
                                    "ORVANE_HEADLESS=1",
                                    "NO_COLOR=1",
                                    "TMPDIR=" + fs::temp_directory_path().string()};
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = ORVANE_PROGRAM;
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = 0;
  auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  ::close(err_pipe[1]);
  std::string seen;
  double seconds = -1;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find("startup-index-ready を emit") != std::string::npos) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      break;
    }
  }
  ::kill(pid, SIGTERM);
  while (::read(err_pipe[0], buf, sizeof buf) > 0) {
  }
  ::close(err_pipe[0]);
  struct rusage usage {};
  ::wait4(pid, nullptr, 0, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds, secs(usage.ru_utime) + secs(usage.ru_stime)};
}

void BM_ColdStartToIndexReady(benchmark::State& state) {
  std::vector<double> cpu;
  for (auto _ : state) {
    fs::path profile = make_profile();
    Start s = time_to_ready(profile);
    fs::remove_all(profile);
    if (s.seconds < 0) state.SkipWithError("the program never reported the start-up index ready");
    state.SetIterationTime(std::max(0.0, s.seconds));
    cpu.push_back(s.cpu_seconds);
  }
  state.counters["cpu_s_p50"] = median(cpu);
  state.counters["load1"] = load_average();
}
BENCHMARK(BM_ColdStartToIndexReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WarmStartToIndexReady(benchmark::State& state) {
  fs::path profile = make_profile();
  time_to_ready(profile);  // first start leaves its files behind
  std::vector<double> cpu;
  for (auto _ : state) {
    Start s = time_to_ready(profile);
    if (s.seconds < 0) state.SkipWithError("the program never reported the start-up index ready");
    state.SetIterationTime(std::max(0.0, s.seconds));
    cpu.push_back(s.cpu_seconds);
  }
  state.counters["cpu_s_p50"] = median(cpu);
  state.counters["load1"] = load_average();
  fs::remove_all(profile);
}
BENCHMARK(BM_WarmStartToIndexReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

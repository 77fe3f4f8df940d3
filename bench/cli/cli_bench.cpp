// Command-line figures: the round trip of `orvane get status` from process
// start to exit against a running program (p50 of 100, target under 15 ms)
// beside `sqlite3` counting rows of the same catalogue in the same run, and
// 100,000 items streamed as ndjson (items per second; peak memory of the
// client and of the server for 10,000 and for 100,000 items, which should
// stay flat).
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
#include <thread>
#include <vector>

#include "cli/client.h"
#include "cli/request_handler.h"
#include "cli/server.h"
#include "platform/local_socket.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What is left of a finished process. A code of -1 means that it did not exit by itself, for
// instance because a signal ended it.
struct Child {
  pid_t pid = -1;
  int code = -1;
  long max_rss_kb = 0;
};

// The complete environment of a child, not an addition to the inherited one. The program and its
// clients get the same list for one profile, so they agree on the runtime and data folders and
// stay away from the user's own.
std::vector<std::string> environment(const fs::path& profile) {
  return {"PATH=/usr/bin:/bin",
          "HOME=" + profile.string(),
          "XDG_RUNTIME_DIR=" + (profile / "run").string(),
          "ORVANE_E2E_DATA_DIR=" + (profile / "data").string(),
          "ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1",
          "ORVANE_HEADLESS=1",
          "ORVANE_AUDIO_NULL=1",
          "NO_COLOR=1",
          "TMPDIR=" + fs::temp_directory_path().string()};
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& profile) {
  // env_s and argv_s own the text, while envp and argv only point into it. The strings must stay
  // alive and unchanged until posix_spawn returns, and both pointer lists need the closing null.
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
  // The child still writes its whole output, but it can't mix with the printed figures or block on
  // a full pipe.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so the first argument has to be a path to the program.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// wait4 collects the exit status together with the resource usage of that child, so the peak
// memory belongs to this process and not to all children so far.
Child wait_child(pid_t pid) {
  Child c{pid};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.max_rss_kb = usage.ru_maxrss;
  return c;
}

fs::path make_profile() {
  std::string pattern = (fs::temp_directory_path() / "orvane-cli-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  fs::create_directories(fs::path(pattern) / "run");
  fs::create_directories(fs::path(pattern) / "data");
  return pattern;
}

bool answers(const fs::path& profile) { return orvane::platform::cli_pipe_answers(profile / "data"); }

// Takes its own copy to sort and picks the element at floor(q * n), capped at the last one: with
// 100 values, 0.5 reads index 50 and 0.9 reads index 90. The list must hold at least one value,
// since size() - 1 would wrap on an empty one.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The catalogue the running program opened (core.db, wherever the data folder
// puts it).
fs::path find_catalogue(const fs::path& profile) {
  // With an error code the walk ends quietly on a folder it can't read, where the plain form would
  // throw. An empty path tells the caller that nothing was found.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(profile / "data", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename() == "core.db") return it->path();
  }
  return {};
}

// `orvane get status` from process start to exit, and its peer: `sqlite3`
// answering a count from the same catalogue, the two alternating in one run so
// that both see the same load.
void round_trip(int runs) {
  fs::path profile = make_profile();
  pid_t app = spawn({ORVANE_PROGRAM}, profile);
  ::setenv("XDG_RUNTIME_DIR", (profile / "run").c_str(), 1);
  // Polls every 50 ms for at most 60 s, so that the program's own start-up stays out of the timed
  // runs.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!answers(profile) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The profile began empty, so core.db exists only once the program has created it; the search
  // has to come after the wait.
  const fs::path catalogue = find_catalogue(profile);
  const bool peer = !catalogue.empty() && fs::exists("/usr/bin/sqlite3");
  std::vector<double> ms, peer_ms;
  int failures = 0;
  // The time runs from before the spawn until the child has been reaped, so process creation and
  // teardown count. The failure counter is shared by all the series of this function.
  auto timed = [&](const std::vector<std::string>& args, std::vector<double>& into) {
    auto t0 = Clock::now();
    Child c = wait_child(spawn(args, profile));
    into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (c.code != 0) ++failures;
  };
  for (int i = 0; i < runs; ++i) {
    timed({ORVANE_PROGRAM, "get", "status"}, ms);
    if (peer) timed({"/usr/bin/sqlite3", "-readonly", catalogue.string(), "SELECT count(*) FROM libraries"}, peer_ms);
  }
  // The same exchange inside this process: what the command line itself
  // costs, without starting a process.
  std::vector<double> inside;
  auto out = orvane::cli::make_stdout(::open("/dev/null", O_WRONLY));
  orvane::cli::ParsedCommand status;
  status.spec = orvane::cli::find_command("get", "status");
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto outcome = orvane::cli::run_cli_command(status, profile / "data", std::nullopt, *out, false);
    inside.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (outcome.exit_status != 0) ++failures;
  }
  ::kill(app, SIGTERM);
  // The program is reaped before its profile is deleted, so it can't still be writing there.
  wait_child(app);
  fs::remove_all(profile);
  double m = percentile(ms, 0.5);
  // The last ratio is the share of the target used: a p50 of 12 ms prints as 0.80x.
  std::printf("orvane get status, process start to exit: p50 %.2f ms, p90 %.2f ms over %d runs (target p50 under 15 ms: %.2fx of it)%s\n",
              m, percentile(ms, 0.9), runs, m / 15.0, failures ? " — some runs failed" : "");
  if (peer) {
    double mp = percentile(peer_ms, 0.5);
    std::printf("peer: sqlite3 counting the catalogue's libraries, start to exit: p50 %.2f ms, p90 %.2f ms (orvane / sqlite3 p50 %.2fx)\n",
                mp, percentile(peer_ms, 0.9), m / mp);
  } else {
    std::printf("peer: sqlite3 or the catalogue not found, no comparison\n");
  }
  std::printf("get status exchange inside one process: p50 %.3f ms over %d runs\n", percentile(inside, 0.5), runs);
}

long self_max_rss_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A stand-in for search sounds: `count` rows of the usual size.
std::shared_ptr<orvane::cli::RequestHandler> rows_handler(std::size_t count) {
  using namespace orvane::cli;
  auto h = std::make_shared<RequestHandler>();
  // Each row is built, pushed and dropped before the next, so the handler itself holds one row at
  // a time whatever the count. A failed push ends the loop and becomes the command's result.
  h->add_read_only("search", "sounds", [count](const CmdRequest&, CmdReply& reply) -> orvane::Result<void, CmdError> {
    for (std::size_t i = 0; i < count; ++i) {
      SortedJson row = {{"id", "0f8fad5b-d9cb-469f-a165-70867728950e:" + std::to_string(i)},
                        {"path", "/library/Foley/Footsteps/gravel_walk_" + std::to_string(i) + ".wav"},
                        {"name", "gravel_walk_" + std::to_string(i) + ".wav"},
                        {"library", "Foley"},
                        {"format", "wav"},
                        {"sample_rate", 96000},
                        {"bit_depth", 24},
                        {"channels", 2},
                        {"length_s", 3.25},
                        {"rating", 3},
                        {"tags", {"footsteps", "gravel"}},
                        {"description", "Footsteps on gravel, slow walk, close"}};
      if (auto pushed = reply.push_list_item(row); !pushed) return pushed;
    }
    return {};
  });
  return h;
}

void streaming(std::size_t count) {
  using namespace orvane;
  fs::path profile = make_profile();
  ::setenv("XDG_RUNTIME_DIR", (profile / "run").c_str(), 1);
  auto path = platform::cli_pipe_path(profile / "data");
  // The socket is bound before the client starts, so the client finds it when it connects. The
  // path comes from the same data folder that environment() passes on.
  auto listener = platform::SocketListener::bind(*path);
  if (!listener) std::abort();
  cli::ServeContext context;
  context.commands = rows_handler(count);
  auto server = std::make_unique<cli::ConnectionServer>(std::move(context));
  // Serves exactly one connection, on its own thread because the main thread is blocked waiting
  // for the client to exit.
  std::thread accept([&] {
    auto conn = listener->accept();
    if (conn) server->serve_here_for_tests(*conn);
  });
  auto t0 = Clock::now();
  Child c = wait_child(spawn({ORVANE_PROGRAM, "search", "sounds", "--all", "--format", "ndjson"}, profile));
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  // The thread uses listener and server by reference, so it must have finished before the server
  // is destroyed.
  accept.join();
  server.reset();
  fs::remove_all(profile);
  std::printf("ndjson stream of %zu items: %.0f items/s (%.2f s, exit %d); peak memory client %ld KiB, server process %ld KiB\n",
              count, static_cast<double>(count) / s, s, c.code, c.max_rss_kb, self_max_rss_kb());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 100;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // rfind at position 0 tests for the prefix, whose 7 characters are then skipped. Text that
    // isn't a number gives 0, which max raises to 1; this keeps the lists passed to percentile
    // from being empty.
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
  }
  round_trip(runs);
  // The small stream goes first because this process's peak never falls: memory that grows with
  // the item count shows up as a higher server figure in the second line.
  streaming(10000);
  streaming(100000);
  return 0;
}

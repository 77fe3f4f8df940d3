// tools/call orvane_ping through the bridge: p50 and p99 of 1,000 round
// trips (target: p50 under 2 ms), the same with 8 clients calling at once
// (each through its own bridge), and the bridge's start to its first answer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mcp/control.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The client's side of one bridge process: `to` feeds its standard input, `from` reads its
// standard output, and `pending` keeps bytes read past the last returned line. There is no
// destructor, so copies made when a vector grows close nothing; finish() has to be called once for
// each process.
struct Bridge {
  pid_t pid = -1;
  int to = -1, from = -1;
  std::string pending;

  void send(const std::string& line) { (void)!::write(to, (line + "\n").data(), line.size() + 1); }
  // Returns the next line without its newline, reading more only when `pending` holds no whole
  // line. With "a\nb" pending it returns "a" and keeps "b". End of input or a read error gives an
  // empty string, which callers take as a stopped bridge.
  std::string line() {
    while (true) {
      if (auto nl = pending.find('\n'); nl != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return l;
      }
      char buf[65536];
      ssize_t n = ::read(from, buf, sizeof buf);
      if (n <= 0) return {};
      pending.append(buf, static_cast<std::size_t>(n));
    }
  }
};

Bridge start_bridge(const orvane::mcp::EndpointFile& e) {
  int in[2], out[2];
  // Close-on-exec, so a bridge started later holds no copy of an earlier one's input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not inherit close-on-exec, so descriptors 0 and 1 stay open in the
  // bridge while the originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The bridge must not hold our ends, or it would never see its input end.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string pipe_var = "ORVANE_MCP_PIPE=" + e.pipe, token_var = "ORVANE_MCP_TOKEN=" + e.token;
  // The bridge gets only these two variables, not the parent's environment. The array points into
  // the two strings above, which must stay alive until the spawn returns, and it must end in a
  // null pointer.
  std::vector<char*> env = {pipe_var.data(), token_var.data(), nullptr};
  char* argv[] = {const_cast<char*>(ORVANE_BRIDGE), nullptr};
  Bridge b;
  // Once the child is running, the parent closes its copies of the child's ends. If the write end
  // of `out` stayed open here, line() would never see end of input after the bridge exits.
  if (posix_spawn(&b.pid, ORVANE_BRIDGE, &actions, nullptr, argv, env.data()) != 0) std::exit(1);
  ::close(in[0]);
  ::close(out[1]);
  b.to = in[1];
  b.from = out[0];
  return b;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The reply to the request is read before going on. The notification gets no reply, so the next
// line to arrive belongs to the first ping.
void initialize(Bridge& b) {
  b.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
  (void)b.line();
  b.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

// `calls` round trips of tools/call orvane_ping, in milliseconds; empty when the bridge stopped answering.
std::vector<double> ping_rounds(Bridge& b, int calls) {
  std::vector<double> rounds;
  // Ids start at 1 because initialize() used 0. Each call waits for its reply before the next is
  // sent, so a round never includes queueing behind this client's own calls.
  for (int i = 1; i <= calls; ++i) {
    std::string call = R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                       R"(,"method":"tools/call","params":{"name":"orvane_ping","arguments":{}}})";
    auto start = Clock::now();
    b.send(call);
    if (b.line().empty()) return {};
    rounds.push_back(ms(Clock::now() - start));
  }
  return rounds;
}

// Closing the input comes first: it is the bridge's signal to end, and waiting before it would
// block for good.
void finish(Bridge& b) {
  ::close(b.to);
  int status = 0;
  ::waitpid(b.pid, &status, 0);
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("orvane-mcp-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto deps = std::make_shared<orvane::mcp::McpDeps>();
  deps->data_folder = dir;
  orvane::mcp::McpControl control(deps, dir);
  if (!control.start()) return 1;
  auto endpoint = *control.live_endpoint_for_tests();

  // Timed from before the spawn until the handshake is done, so process start and connection are
  // included.
  auto t0 = Clock::now();
  Bridge b = start_bridge(endpoint);
  initialize(b);
  double first_answer = ms(Clock::now() - t0);

  constexpr int kCalls = 1000;
  std::vector<double> rounds = ping_rounds(b, kCalls);
  if (rounds.empty()) return 1;
  std::sort(rounds.begin(), rounds.end());
  // With 1,000 sorted rounds these are indexes 500 and 990, the 501st and 991st smallest.
  double p50 = rounds[rounds.size() / 2], p99 = rounds[rounds.size() * 99 / 100];
  std::printf("bridge start to first answer: %.2f ms\n", first_answer);
  std::printf("tools/call orvane_ping through the bridge, %d calls: p50 %.3f ms, p99 %.3f ms "
              "(target p50 < 2 ms: ratio %.2f)\n",
              kCalls, p50, p99, p50 / 2.0);
  finish(b);

  // Eight AI clients at once, each with its own bridge and connection.
  constexpr int kClients = 8;
  std::vector<Bridge> bridges;
  // All bridges are started and initialized before any client thread runs, which keeps start-up
  // cost out of the rounds.
  for (int i = 0; i < kClients; ++i) {
    bridges.push_back(start_bridge(endpoint));
    initialize(bridges.back());
  }
  std::vector<std::vector<double>> per_client(kClients);
  std::vector<std::thread> threads;
  // Each thread uses its own bridge and writes its own slot of a vector sized beforehand, so no
  // lock is needed. The index is captured by value because the loop variable changes.
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] { per_client[static_cast<std::size_t>(i)] = ping_rounds(bridges[static_cast<std::size_t>(i)], kCalls); });
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (const auto& r : per_client) {
    if (r.empty()) return 1;
    all.insert(all.end(), r.begin(), r.end());
  }
  // Percentiles are taken over all 8,000 rounds together, at indexes 4000 and 7920, not averaged
  // over clients.
  std::sort(all.begin(), all.end());
  double c50 = all[all.size() / 2], c99 = all[all.size() * 99 / 100];
  std::printf("tools/call orvane_ping, %d clients at once, %d calls each: p50 %.3f ms, p99 %.3f ms "
              "(target p50 < 2 ms: ratio %.2f)\n",
              kClients, kCalls, c50, c99, c50 / 2.0);
  // The bridges end before the server stops and its folder is removed.
  for (auto& br : bridges) finish(br);
  control.stop();
  fs::remove_all(dir);
  return 0;
}

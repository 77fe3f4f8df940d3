// orvane_tag_apply through the tool's own route (the frame, the headless
// host, a result handle from orvane_search) on sounds spread over 8
// libraries, half of them carrying the tag's parent so the call also
// detaches, then orvane_undo of it: the time of each, the peak memory, and
// the longest wait of a window reader for the write gate meanwhile (the gate
// is held exclusively for the length of each changing call).
// ORVANE_BENCH_SOUNDS sets the number of sounds (20,000 by default).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "database/write_gate.h"
#include "domain_mutation/undo_history.h"
#include "domain_search/search_settings.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mcp/handler.h"
#include "mcp_tools/tool_bodies.h"
#include "shell/shell.h"
#include "test_support/temp_dir.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
namespace dbs = infra::database;

constexpr int kLibraries = 8;
constexpr int kParentTag = 2;  // RAIN, a category under the UCS root
constexpr int kChildTag = 3;   // GENERAL under it

std::size_t sounds_wanted() {
  const char* env = std::getenv("ORVANE_BENCH_SOUNDS");
  return env ? static_cast<std::size_t>(std::strtoull(env, nullptr, 10)) : 20'000;
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long resident_kib() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string lib_uuid(int lib) {
  char uuid[33];
  std::snprintf(uuid, sizeof uuid, "%032x", lib);
  return uuid;
}

// The sounds dealt out over the libraries; every even-numbered one already
// carries the parent tag.
void fill(dbs::Db& db, std::size_t sounds) {
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    (void)c.execute_batch(
        "INSERT INTO tags (id, name, parent_id, created_at) VALUES "
        "(1, 'UCS', NULL, 0), (2, 'RAIN', 1, 0), (3, 'GENERAL', 2, 0);"
        "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1');");
  });
  for (int lib = 1; lib <= kLibraries; ++lib) {
    const std::size_t per_lib =
        sounds / kLibraries + (static_cast<std::size_t>(lib) <= sounds % kLibraries ? 1 : 0);
    const std::string uuid = lib_uuid(lib);
    dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
      (void)c.execute_batch(
          "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" +
          std::to_string(lib) + ", '" + uuid + "', 'Library " + std::to_string(lib) +
          "', '/data/lib" + std::to_string(lib) + "', 0)");
    });
    (void)dbs::db::with_library_mut(
        db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
          (void)c.execute_batch(
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(per_lib) +
              ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
              "modified_at, scanned_at, sample_rate, bit_depth, channels, duration_ms, rating, "
              "format_type) "
              "SELECT i, 'd' || (i % 31) || '/take ' || i || '.wav', 'take ' || i || '.wav', "
              "'wav', i, 0, 0, 48000, 24, 2, (i % 50) * 1000 + 500, i % 6, 'wav' FROM n;"
              "INSERT INTO lib.file_tags (file_id, tag_id) SELECT id, " +
              std::to_string(kParentTag) + " FROM lib.files WHERE id % 2 = 0;");
          return {};
        });
  }
}

template <typename T>
std::shared_ptr<T> borrowed(T& v) {
  return std::shared_ptr<T>(&v, [](T*) {});
}

class Gate final : public mcp::ToolGate {
 public:
  explicit Gate(dbs::WriteGate& g) : g_(g) {}
  void lock_shared() override { g_.fair_gate().lock_shared(); }
  void unlock_shared() override { g_.fair_gate().unlock_shared(); }
  void lock() override { g_.fair_gate().lock(); }
  void unlock() override { g_.fair_gate().unlock(); }

 private:
  dbs::WriteGate& g_;
};

// A window reader taking the shared side of the gate over and over; its
// longest wait is how long a changing call kept the gate to itself.
class GateWatcher {
 public:
  explicit GateWatcher(dbs::WriteGate& gate)
      : thread_([this, &gate] {
          while (running_.load()) {
            auto w0 = Clock::now();
            { auto shared = gate.shared(); }
            const double waited = ms_since(w0);
            if (waited > longest_ms_.load()) longest_ms_.store(waited);
            rounds_.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~GateWatcher() {
    running_.store(false);
    thread_.join();
  }
  GateWatcher(const GateWatcher&) = delete;
  GateWatcher& operator=(const GateWatcher&) = delete;
  // Called once a call has returned: a round blocked by it ends only after
  // the return, so two more finished rounds make sure its wait is counted.
  double take_longest_ms() {
    const std::uint64_t seen = rounds_.load();
    while (rounds_.load() < seen + 2) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return longest_ms_.exchange(0);
  }

 private:
  std::atomic<bool> running_{true};
  std::atomic<double> longest_ms_{0};
  std::atomic<std::uint64_t> rounds_{0};
  std::thread thread_;
};

// The resident size sampled every millisecond: the process's high-water mark
// stays at the first call's peak, so a later call's own peak is read here.
class ResidentSampler {
 public:
  ResidentSampler()
      : thread_([this] {
          while (running_.load()) {
            const long now = resident_kib();
            if (now > highest_kib_.load()) highest_kib_.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~ResidentSampler() {
    running_.store(false);
    thread_.join();
  }
  ResidentSampler(const ResidentSampler&) = delete;
  ResidentSampler& operator=(const ResidentSampler&) = delete;
  // The highest size since the last call, starting again from now.
  double take_highest_mib() { return highest_kib_.exchange(resident_kib()) / 1024.0; }

 private:
  std::atomic<bool> running_{true};
  std::atomic<long> highest_kib_{resident_kib()};
  std::thread thread_;
};

std::string reply_text(const mcp::ToolResult& r) {
  return r.content.at(0).at("text").get<std::string>();
}

// A call's reply text; a refused or failed call ends the run.
template <typename Outcome>
std::string must(const Outcome& outcome, const char* what) {
  if (outcome && !outcome->is_error) return reply_text(*outcome);
  std::fprintf(stderr, "%s failed: %s\n", what,
               outcome ? reply_text(*outcome).c_str() : outcome.error().message.c_str());
  std::abort();
}

void BM_TagApplyToolAndUndo(benchmark::State& state) {
  const std::size_t sounds = sounds_wanted();
  orvane::testing::TempDir tmp;
  auto opened = dbs::open_databases(tmp.path() / "db", false);
  if (!opened) std::abort();
  dbs::Db& db = *opened;
  fill(db, sounds);
  auto index = domain::search::testing::DbIndexFeeder(db).build();
  domain::mutation::UndoHistory history;
  dbs::WriteGate gate;
  auto registry = std::make_shared<shell::StateRegistry>();
  registry->manage(borrowed(db));
  registry->manage(borrowed(*index));
  registry->manage(borrowed(history));
  registry->manage(borrowed(gate));
  registry->manage(std::make_shared<domain::search::McpSearchFieldsState>());
  registry->manage(std::make_shared<domain::search::McpHomeScopeState>());
  shell::AppHandle app(registry, shell::make_headless_host_for_tests());
  auto deps = std::make_shared<mcp::McpDeps>();
  deps->data_folder = tmp.path();
  deps->gate = std::make_shared<Gate>(gate);
  deps->catalog = mcp_tools::catalog_with_tool_bodies(app);
  mcp::McpHandler handler(deps);
  const json::Json none = json::Json::object();

  for (auto _ : state) {
    // Every sound's name holds "take"; the handle's full match set is
    // reached through take_top, as the assistant asks for "all of them".
    const json::Json query = json::Json::parse(R"({"queries": ["take"]})");
    const json::Json result = json::Json::parse(
        must(deps->catalog->at("orvane_search").route(handler, &query), "search"));
    const json::Json args{{"tag_ids", {kChildTag}},
                          {"result_handle", result.at("result_handle")},
                          {"take_top", static_cast<std::uint32_t>(sounds)}};
    const double resident_before = resident_kib() / 1024.0;

    GateWatcher watcher(gate);
    ResidentSampler sampler;
    auto t0 = Clock::now();
    auto applied = deps->catalog->at("orvane_tag_apply").route(handler, &args);
    const double apply_ms = ms_since(t0);
    const double apply_wait = watcher.take_longest_ms();
    const double apply_peak = sampler.take_highest_mib();
    const std::string applied_text = must(applied, "tag apply");
    t0 = Clock::now();
    auto undone = deps->catalog->at("orvane_undo").route(handler, &none);
    const double undo_ms = ms_since(t0);
    const double undo_wait = watcher.take_longest_ms();
    const double undo_peak = sampler.take_highest_mib();
    const std::string undone_text = must(undone, "undo");
    state.counters["apply_ms"] = apply_ms;
    state.counters["undo_ms"] = undo_ms;
    state.counters["peak_MiB"] = peak_kib() / 1024.0;
    std::printf(
        "%zu sounds in %d libraries, %.0f MiB resident before the calls (process peak %.0f MiB)\n"
        "tag apply %.1f ms, longest reader wait %.1f ms, peak %.0f MiB resident: %s\n"
        "undo %.1f ms, longest reader wait %.1f ms, peak %.0f MiB resident: %s\n",
        sounds, kLibraries, resident_before, peak_kib() / 1024.0, apply_ms, apply_wait, apply_peak,
        applied_text.c_str(), undo_ms, undo_wait, undo_peak, undone_text.c_str());
  }
}
BENCHMARK(BM_TagApplyToolAndUndo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

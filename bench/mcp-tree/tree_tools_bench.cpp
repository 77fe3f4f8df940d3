// orvane_collection_organize with 200 ops through the tool's own route (the
// frame, the program's host, numbers from the operation index), then
// orvane_undo of the whole call: the time of each, the peak memory, and the
// longest wait of a window reader for the write gate meanwhile (the gate is
// held exclusively for the length of each call, no longer).
// ORVANE_BENCH_SOUNDS sets the catalogue size (200,000 by default).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "database/write_gate.h"
#include "domain_change_events/op_index.h"
#include "domain_mutation/undo_history.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mcp/handler.h"
#include "mcp_tools/tool_bodies.h"
#include "test_support/temp_dir.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
namespace dbs = infra::database;
namespace ce = domain::change_events;

// ops() writes four operations for each collection (create, transfer, sort, rename), so 50 gives
// the 200 operations named in the printed line. That text is fixed and does not follow this value.
constexpr int kCollections = 50;
// The filed items take file ids 1 to 20,000, so the catalogue needs at least this many sounds for
// each item to have its file row.
constexpr int kFiled = 20000;

// The default applies only when the variable is unset. Text that does not begin with a number
// parses as 0, and fill() then still inserts one file, because its recursion starts from row 1.
std::size_t sounds_wanted() {
  const char* env = std::getenv("ORVANE_BENCH_SOUNDS");
  return env ? static_cast<std::size_t>(std::strtoull(env, nullptr, 10)) : 200'000;
}

// On Linux ru_maxrss is in KiB and is a high-water mark: it never falls during the process, so a
// difference of two readings shows only growth beyond the earlier peak.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Durations are made to fit the ranges in ops(). File i lasts (i % 50) * 1000 + 500 ms, so file 3
// lasts 3500 ms and file 50 lasts 500 ms. The 50 lengths are spread evenly, which leaves 400 of
// the 20,000 filed items for each collection.
void fill(dbs::Db& db, std::size_t sounds) {
  const std::string uuid = "00000000000000000000000000000001";
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    (void)c.execute_batch(
        "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" +
        uuid +
        "', 'L', '/data/l', 0);"
        "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
        "(1, 'all', 'collection', 'All', 0, 0, 0);"
        "INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
        "('mcp_op_index_enabled', '1');");
  });
  (void)dbs::db::with_library_mut(db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    (void)c.execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(sounds) +
        ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
        "modified_at, "
        "scanned_at, sample_rate, bit_depth, channels, duration_ms, rating, format_type) "
        "SELECT i, 'd' || (i % 97) || '/take ' || i || '.wav', 'take ' || i || '.wav', 'wav', i, "
        "0, 0, "
        "48000, 24, 2, (i % 50) * 1000 + 500, i % 6, 'wav' FROM n");
    return {};
  });
  // Runs last because the items refer to list 1, library 1 and the file ids written above.
  // Positions count from 0, so file 1 sits at position 0.
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    (void)c.execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kFiled) +
        ") INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
        "SELECT 1, 1, i, i - 1, 1 FROM n");
  });
}

// Builds the argument text in four passes, one for each kind of operation. Each collection is
// created under a ref such as "c7", and the later passes address it as "$c7", so the create pass
// has to come first.
std::string ops(const std::string& source) {
  std::string out = R"({"ops": [)";
  for (int k = 0; k < kCollections; ++k)
    out += R"({"op": "create_collection", "ref": "c)" + std::to_string(k) +
           R"(", "name": "Length )" + std::to_string(k) + R"("},)";
  // The ranges are half open, so a sound can match only one collection. For k = 3 the range is
  // 3000 up to but not including 4000, which takes the 3500 ms sounds.
  for (int k = 0; k < kCollections; ++k)
    out +=
        R"({"op": "transfer", "source": ")" + source + R"(", "target": "$c)" + std::to_string(k) +
        R"(", "conditions": [{"field": "duration", "operator": "gte", "value": {"type": "number", "value": )" +
        std::to_string(k * 1000) +
        R"(}}, {"field": "duration", "operator": "lt", "value": {"type": "number", "value": )" +
        std::to_string((k + 1) * 1000) + "}}]},";
  for (int k = 0; k < kCollections; ++k)
    out += R"({"op": "sort_items", "target": "$c)" + std::to_string(k) +
           R"(", "by": "file_name", "order": "desc"},)";
  // Only this pass drops a comma, after its last entry. The earlier passes can end in one because
  // another operation follows, while a comma before the closing bracket would make the JSON parse
  // throw.
  for (int k = 0; k < kCollections; ++k)
    out += R"({"op": "rename", "target": "$c)" + std::to_string(k) + R"(", "new_name": "Filed )" +
           std::to_string(k) + R"("})" + (k == kCollections - 1 ? "" : ",");
  return out + "]}";
}

// Wraps a caller's object in a shared_ptr whose deleter does nothing, so dropping the last copy
// leaves the object alone. The object must outlive each copy; the benchmark ensures this by
// declaring the objects before the registry.
template <typename T>
std::shared_ptr<T> borrowed(T& v) {
  return std::shared_ptr<T>(&v, [](T*) {});
}

// A host without windows: events are dropped and window actions report success, so the measured
// time holds no window work. Only current_url returns an error, as there is no page to name.
class NullHost final : public shell::WindowHost {
 public:
  bool headless() const override { return true; }
  Result<void, std::string> emit(std::optional<std::string_view>, std::string_view,
                                 const json::Json&) override {
    return {};
  }
  bool window_exists(std::string_view) override { return false; }
  std::optional<bool> window_visible(std::string_view) override { return std::nullopt; }
  Result<void, std::string> show(std::string_view) override { return {}; }
  Result<void, std::string> unminimize(std::string_view) override { return {}; }
  Result<void, std::string> focus(std::string_view) override { return {}; }
  Result<void, std::string> close(std::string_view) override { return {}; }
  Result<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
  Result<std::string, std::string> current_url(std::string_view) override {
    return unexpected(std::string("none"));
  }
  void exit(int, bool) override {}
};

// Forwards the tool layer's locking to the WriteGate that the benchmark's reader thread also uses,
// so the reader's waits come from the calls being timed. It keeps a reference only, so the
// WriteGate must outlive it.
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

void BM_OrganizeToolAndUndo(benchmark::State& state) {
  const std::size_t sounds = sounds_wanted();
  orvane::testing::TempDir tmp;
  auto opened = dbs::open_databases(tmp.path() / "db", false);
  if (!opened) std::abort();
  dbs::Db& db = *opened;
  fill(db, sounds);
  auto index = domain::search::testing::DbIndexFeeder(db).build();
  domain::mutation::UndoHistory history;
  dbs::WriteGate gate;
  auto op_index = std::make_shared<ce::OpIndexState>(true);
  {
    // The lock lives only in this block and is released before the handler is built or a tool
    // runs.
    auto inner = op_index->inner.lock();
    if (!inner || !ce::rebuild_op_index(db, **inner)) std::abort();
  }
  auto registry = std::make_shared<shell::StateRegistry>();
  registry->manage(borrowed(db));
  registry->manage(borrowed(*index));
  registry->manage(borrowed(history));
  registry->manage(borrowed(gate));
  registry->manage(op_index);
  // The registry is filled before the app is built over it and the catalogue over the app.
  shell::AppHandle app(registry, std::make_shared<NullHost>());
  auto deps = std::make_shared<mcp::McpDeps>();
  deps->gate = std::make_shared<Gate>(gate);
  deps->catalog = mcp_tools::catalog_with_tool_bodies(app);
  mcp::McpHandler handler(deps);
  // Read after the catalogue and index are loaded, so the growth printed at the end covers the
  // argument parsing and the two calls, not the loading.
  const long peak_before = peak_kib();
  const json::Json args = json::Json::parse(ops("1"));
  const json::Json none = json::Json::object();

  for (auto _ : state) {
    std::atomic<bool> running{true};
    std::atomic<double> longest_wait_ms{0};
    // Takes the gate in shared mode and drops it at once, so the time measured is almost wholly
    // the wait to get in. Both atomics are shared with the main thread, which resets the maximum
    // between the two calls.
    std::thread reader([&] {
      while (running.load()) {
        auto w0 = Clock::now();
        { auto shared = gate.shared(); }
        const double waited = ms_since(w0);
        if (waited > longest_wait_ms.load()) longest_wait_ms.store(waited);
        // Spaces the samples out so the reader does not hammer the gate. A hold much shorter than
        // 200 microseconds can fall between two samples.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    auto t0 = Clock::now();
    auto done = deps->catalog->at("orvane_collection_organize").route(handler, &args);
    const double organize_ms = ms_since(t0);
    // A call can fail in two ways: no reply at all, which carries an error message, or a reply
    // marked as an error, whose content holds the reason. The print picks the text that exists.
    if (!done || done->is_error) {
      std::fprintf(stderr, "organize failed: %s\n",
                   done ? done->content.dump().c_str() : done.error().message.c_str());
      std::abort();
    }
    // Reads and clears the maximum in one step, so the undo starts from 0. A wait counts towards
    // the phase in which it ends.
    const double organize_wait = longest_wait_ms.exchange(0);
    t0 = Clock::now();
    auto undone = deps->catalog->at("orvane_undo").route(handler, &none);
    const double undo_ms = ms_since(t0);
    // The reader must be stopped and joined inside the iteration, since it refers to locals of the
    // loop body and destroying a joinable thread ends the process. After the join the maximum is
    // final and can be printed as the undo's.
    running.store(false);
    reader.join();
    if (!undone || undone->is_error) std::abort();
    state.counters["organize_ms"] = organize_ms;
    state.counters["undo_ms"] = undo_ms;
    state.counters["peak_MiB"] = peak_kib() / 1024.0;
    std::printf(
        "%zu sounds: organize 200 ops %.1f ms (longest reader wait %.1f ms), undo %.1f ms (longest "
        "reader "
        "wait %.1f ms), reply %s; peak %.0f MiB (+%.0f MiB over the loaded catalogue and index)\n",
        sounds, organize_ms, organize_wait, undo_ms, longest_wait_ms.load(),
        undone->content.at(0).at("text").get<std::string>().c_str(), peak_kib() / 1024.0,
        (peak_kib() - peak_before) / 1024.0);
  }
}
// One iteration is fixed, so the library does not repeat the body to reach a minimum time, and the
// counters describe that single run.
BENCHMARK(BM_OrganizeToolAndUndo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane

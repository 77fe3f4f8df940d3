// A 200-op organize call over a large catalogue: 50 new collections, 50
// transfers that file 20,000 sounds into them by a duration condition, 50
// item sorts and 50 renames. Prints the planning time (the same call refused
// at its last op, so nothing is applied), the whole call, the peak memory,
// and how long a front-end reader waited for the write gate meanwhile (the
// gate should be held exclusively no longer than the call itself).
// ORVANE_BENCH_SOUNDS sets the catalogue size (1,000,000 by default).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "domain_organize/organize_run.h"
#include "domain_search_testing/db_index_feeder.h"
#include "fake_host.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::organize {
namespace {

using Clock = std::chrono::steady_clock;
namespace dbs = infra::database;

// Each collection takes four operations in batch, which makes the 200 that the failed_op check
// expects. It also equals the number of distinct durations written by fill, so a change here has
// to be carried to both.
constexpr int kCollections = 50;
// Spread over 50 durations, this is 400 sounds per collection. It does not shrink with the
// catalogue, which needs at least this many sounds for each item to have a file.
constexpr int kFiled = 20000;

std::size_t sounds_wanted() {
  const char* env = std::getenv("ORVANE_BENCH_SOUNDS");
  return env ? static_cast<std::size_t>(std::strtoull(env, nullptr, 10)) : 1'000'000;
}

// ru_maxrss is in KiB on Linux and is a high-water mark: it never falls, so a later reading minus
// an earlier one shows only growth beyond the earlier peak.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One library of `sounds` files; file i lasts (i % 50) seconds and a half.
// Collection 1 ("All", number "1") holds the first 20,000 of them.
void fill(dbs::Db& db, std::size_t sounds) {
  // The same uuid registers the library and then opens it for the file rows.
  const std::string uuid = "00000000000000000000000000000001";
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" + uuid +
                          "', 'L', '/data/l', 0);"
                          "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
                          "(1, 'all', 'collection', 'All', 0, 0, 0);");
  });
  (void)dbs::db::with_library_mut(db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    (void)c.execute_batch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(sounds) +
                          ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                          "scanned_at, sample_rate, bit_depth, channels, duration_ms, rating, format_type) "
                          "SELECT i, 'd' || (i % 97) || '/take ' || i || '.wav', 'take ' || i || '.wav', 'wav', i, 0, 0, "
                          "48000, 24, 2, (i % 50) * 1000 + 500, i % 6, 'wav' FROM n");
    return {};
  });
  // Items refer to files by library and id, with positions counted from 0: file 1 is at position
  // 0.
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    (void)c.execute_batch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(kFiled) +
                          ") INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                          "SELECT 1, 1, i, i - 1, 1 FROM n");
  });
}

// Builds the call as JSON and parses it, so the operations come from the real argument parser.
// Collections are created first because the later operations name them by reference ($c0 to $c49).
// With refuse_last the final rename targets 999 instead, and the rest of the batch is unchanged.
std::vector<OrganizeOpArgs> batch(bool refuse_last) {
  std::string ops = R"({"ops": [)";
  for (int k = 0; k < kCollections; ++k) {
    ops += R"({"op": "create_collection", "ref": "c)" + std::to_string(k) + R"(", "name": "Length )" +
           std::to_string(k) + R"("},)";
  }
  // The ranges are half open and one second wide, so each sound fits exactly one collection. For k
  // = 7 the range is 7000 up to but not including 8000, which takes the files with i % 50 = 7, all
  // 7500 ms long.
  for (int k = 0; k < kCollections; ++k) {
    ops += R"({"op": "transfer", "source": "1", "target": "$c)" + std::to_string(k) +
           R"(", "conditions": [{"field": "duration", "operator": "gte", "value": {"type": "number", "value": )" +
           std::to_string(k * 1000) +
           R"(}}, {"field": "duration", "operator": "lt", "value": {"type": "number", "value": )" +
           std::to_string((k + 1) * 1000) + "}}]},";
  }
  for (int k = 0; k < kCollections; ++k) {
    ops += R"({"op": "sort_items", "target": "$c)" + std::to_string(k) + R"(", "by": "file_name", "order": "desc"},)";
  }
  for (int k = 0; k < kCollections; ++k) {
    // The last operation closes the array, so it alone has no comma after it.
    const bool last = k == kCollections - 1;
    ops += R"({"op": "rename", "target": ")" + std::string(last && refuse_last ? "999" : "$c" + std::to_string(k)) +
           R"(", "new_name": "Filed )" + std::to_string(k) + R"("})" + (last ? "" : ",");
  }
  ops += "]}";
  auto args = parse_organize_args(ops);
  if (!args) std::abort();
  return args->ops;
}

void BM_Organize200Ops(benchmark::State& state) {
  const std::size_t sounds = sounds_wanted();
  orvane::testing::TempDir tmp;
  auto opened = dbs::open_databases(tmp.path() / "db", false);
  if (!opened) std::abort();
  dbs::Db& db = *opened;
  auto t0 = Clock::now();
  fill(db, sounds);
  const double fill_ms = ms_since(t0);
  t0 = Clock::now();
  auto index = search::testing::DbIndexFeeder(db).build();
  const double index_ms = ms_since(t0);
  // Read after the index is built, so memory used while filling and indexing counts as the
  // baseline and not as growth caused by the call.
  const long peak_before = peak_kib();
  std::printf("catalogue of %zu sounds written in %.1f s, index built in %.1f s, peak %.0f MiB\n", sounds,
              fill_ms / 1000, index_ms / 1000, peak_before / 1024.0);

  mutation::UndoHistory history;
  // The reader thread must take this same gate, the one handed to the services, or it would
  // measure no contention.
  dbs::WriteGate gate;
  testing::FakeHost host;
  // Resolves the transfers' source "1" to the list that fill created with uuid all.
  host.refs["1"] = {ResolvedRef::Class::Collection, "all"};
  OrganizeServices services{db, *index, history, gate};
  // Both batches are parsed before the loop, so the measured times leave parsing out.
  const auto planned_only = batch(true);
  const auto whole = batch(false);

  for (auto _ : state) {
    auto p0 = Clock::now();
    // Runs before the whole call so that it plans against the catalogue as filled, without the new
    // collections.
    auto refused = run_organize(services, host, planned_only);
    const double plan_ms = ms_since(p0);
    // failed_op counts from 1, so 200 is the final rename. A refusal at an earlier operation would
    // have timed only part of the planning.
    if (!refused || refused->ok || refused->failed_op != 200u) std::abort();

    // A front-end reader that keeps taking the gate shared while the call runs.
    std::atomic<bool> running{true};
    // Only the reader thread writes this, so a separate load, compare and store cannot lose a
    // longer wait.
    std::atomic<double> longest_wait_ms{0};
    std::thread reader([&] {
      while (running.load()) {
        // Times taking the shared gate and letting it go at once; the inner braces end the hold
        // before the clock is read and before the pause.
        auto w0 = Clock::now();
        { auto shared = gate.shared(); }
        const double waited = ms_since(w0);
        if (waited > longest_wait_ms.load()) longest_wait_ms.store(waited);
        // The pause keeps the reader from spinning on the gate. An exclusive hold that begins
        // during it is measured only from the next attempt, so the figure can be short by about
        // that pause.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    auto a0 = Clock::now();
    auto done = run_organize(services, host, whole);
    const double call_ms = ms_since(a0);
    // Stops and joins the reader before the result is checked, so its last wait is included and no
    // thread is still using these locals.
    running.store(false);
    reader.join();
    if (!done || !done->ok) std::abort();
    std::uint32_t filed = 0;
    // Results without an added count contribute 0.
    for (const auto& result : done->results) filed += result.added.value_or(0);
    state.counters["plan_ms"] = plan_ms;
    state.counters["call_ms"] = call_ms;
    state.counters["reader_wait_ms"] = longest_wait_ms.load();
    state.counters["peak_MiB"] = peak_kib() / 1024.0;
    // The apply time is an estimate: the whole call minus the refused one, taking planning to cost
    // the same in both.
    std::printf("planning %.1f ms, whole call %.1f ms (apply about %.1f ms), %u sounds filed; longest reader wait "
                "%.1f ms (ratio to the call %.2f); peak memory %.0f MiB (+%.0f MiB over the loaded index)\n",
                plan_ms, call_ms, call_ms - plan_ms, filed, longest_wait_ms.load(),
                longest_wait_ms.load() / call_ms, peak_kib() / 1024.0, (peak_kib() - peak_before) / 1024.0);
  }
}
// A single iteration, because the whole call changes the database: a second would start with the
// collections already made and filled.
BENCHMARK(BM_Organize200Ops)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::domain::organize

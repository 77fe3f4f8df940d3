// Start-up repair of a change cut short, per journalled sound: one library of
// N sounds, and a journal holding a tag change and a rating change on every
// one of them in the state "applying" (the program died while writing them).
// Prints the time per sound of recover_journal_at_startup.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/db.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/startup_recovery.h"

namespace {

namespace fs = std::filesystem;
namespace dbs = orvane::infra::database;
namespace mut = orvane::domain::mutation;

// Ties the libraries row to the library opened for the files; both steps in make_catalogue must
// use the same value.
const std::string kUuid = "00000000000000000000000000000001";

// Stops the program on failure, since a repair timed over a half-made catalogue would mean
// nothing.
void exec(dbs::Connection& c, const std::string& sql) {
  if (!c.execute_batch(sql)) std::abort();
}

// mkdtemp replaces the six X characters inside the string itself, so pattern holds the real folder
// name when it is returned.
fs::path make_folder() {
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

dbs::Db make_catalogue(const fs::path& dir, int sounds) {
  auto db = dbs::open_databases(dir, false);
  if (!db) std::abort();
  dbs::db::with_core_mut(*db, [&](dbs::Connection& c) {
    exec(c, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" + kUuid +
                "', 'L', NULL, 0);"
                "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES (1, 'A', NULL, 0, 0, 't1')");
  });
  auto filled = dbs::db::with_library_mut(*db, kUuid, [&](dbs::Connection& c) -> orvane::Result<void, dbs::DbError> {
    // The recursive query counts from 1 to sounds, giving file ids without gaps, which
    // leave_journal relies on when it names sounds by number.
    exec(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(sounds) +
                ") INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, rating) "
                "SELECT i, 'f' || i || '.wav', 'f' || i || '.wav', 'wav', 1, 0, 0, 3 FROM n;"
                "INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 FROM files");
    return {};
  });
  if (!filled) std::abort();
  return std::move(*db);
}

void leave_journal(dbs::Db& db, int sounds) {
  mut::TagChanges tags;
  mut::Ratings ratings;
  for (int i = 1; i <= sounds; ++i) {
    // The 1, i and t1 match the library, file and tag that make_catalogue wrote, and the 3 below
    // is the rating it gave each file.
    tags.changes.push_back({1, i, 1, true, std::string("t1")});
    ratings.changes.push_back({1, i, 0, 3});
  }
  // The state is set last, once both operations are stored. The chain stops at the first step that
  // fails and aborts.
  auto session = mut::begin_journal(db);
  if (!session || !mut::journal_put_op(db, *session, 1, tags) || !mut::journal_put_op(db, *session, 2, ratings) ||
      !mut::set_journal_state(db, *session, mut::JournalState::Applying))
    std::abort();
}

void BM_JournalRepairPerSound(benchmark::State& state) {
  const int sounds = static_cast<int>(state.range(0));
  const fs::path dir = make_folder();
  // Summed over the iterations: three repairs of 400,000 us give 1,200,000, which divided by
  // 20,000 sounds and 3 runs is 20 us per sound.
  double repair_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each run needs a new catalogue and journal, because the previous run has already repaired
    // its own. On the first run there is nothing to remove.
    fs::remove_all(dir / "db");
    auto db = make_catalogue(dir / "db", sounds);
    leave_journal(db, sounds);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    mut::recover_journal_at_startup(db);
    repair_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // Closed outside the timing, and before the next run or the final clean-up deletes the files.
    dbs::close_databases(db);
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  // Microseconds of repair per journalled sound, averaged over the runs.
  state.counters["us_per_sound"] = benchmark::Counter(repair_us / sounds, benchmark::Counter::kAvgIterations);
}
// The iteration count is fixed because the untimed set-up of 20,000 sounds is repeated for each
// run.
BENCHMARK(BM_JournalRepairPerSound)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// One side of the first-scan benchmark (first_scan_peer_bench.cpp), in a
// program of its own so that its peak memory holds only its own code and
// libraries: the program's first full scan of a library, databases open.
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/fair_gate.h"
#include "database/db.h"
#include "peak_memory.h"
#include "scan/library_sync.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::infra;
using Clock = std::chrono::steady_clock;

struct Timed {
  std::size_t files = 0;
  double seconds = 0;
};

// The program has its databases open before it scans: only the scan is timed.
Timed run_orvane(const fs::path& root, const fs::path& data) {
  auto opened = database::open_databases(data, false);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return {};
  }
  database::Db& db = *opened;
  const std::string uuid = "000000000000000000000000000000be";
  database::db::with_core_mut(db, [&](database::Connection& c) {
    (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) "
                          "VALUES (1, '" + uuid + "', 'Bench', '" + root.string() + "', 0)");
  });
  (void)database::db::with_library_mut(
      db, uuid, [](database::Connection&) -> Result<void, database::DbError> { return {}; });
  FairGate gate;
  scan::FullSyncOptions options;  // as the scan queue's first scan of a library
  options.full_scan_mode = 1;
  options.completed_full = true;
  // The running program's thread pool is up before any scan starts.
  tbb::parallel_for(0, 256, [](int) {});
  const auto t0 = Clock::now();
  auto done = scan::sync_library_full(db, 1, gate, options);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!done) {
    std::fprintf(stderr, "scan failed: %s\n", done.error().message.c_str());
    return {};
  }
  return {done->analyzed, seconds};
}

}  // namespace

// Usage: <program> ROOT OUT; prints "files seconds peak_kib".
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const Timed timed = run_orvane(argv[1], argv[2]);
  std::printf("%zu %.6f %ld\n", timed.files, timed.seconds, orvane::bench::vm_hwm_kib());
  return timed.files > 0 || fs::is_empty(argv[1]) ? 0 : 1;
}

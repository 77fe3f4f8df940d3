// Prints the scan figures: a full scan of a generated tree of small WAV files
// (files per second, peak memory), a re-scan of the unchanged tree and its
// speed-up, and the time from a file's creation to its catalogue row through
// inotify, minus the configured debounce.
//   bench_scan            20,000 files
//   bench_scan --files=N  N files (e.g. 100000)
//   --phases              also time walk, synchronisation, listing and metadata
//                         pass one by one (on a second library over the same tree)
//   --no-watch            skip the inotify part
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/fair_gate.h"
#include "peak_memory.h"
#include "test_support/wav_bytes.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "scan/file_pass.h"
#include "scan/folder_walk.h"
#include "scan/library_scan.h"
#include "scan/library_sync.h"
#include "watch/db_adapters.h"
#include "watch/library_watcher.h"

namespace {

using namespace orvane;
using namespace orvane::infra;
using database::Connection;
using database::DbError;
namespace dbw = database::db;
using Clock = std::chrono::steady_clock;
using orvane::bench::reset_hwm;
using orvane::bench::vm_hwm_kib;
using orvane::testing::wav_bytes;


// The stream closes when the function returns, so the whole content has reached the kernel before
// a caller starts to wait for the file's row.
void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The steps of a full synchronisation one by one, with their times and peaks.
void time_phases(database::Db& db, std::uint32_t id, const std::string& uuid,
                 const std::filesystem::path& root, FairGate& gate) {
  // The high-water mark is reset before each step, so a printed peak does not carry over from an
  // earlier one. The clock is read after the reset, which keeps the reset out of the time.
  reset_hwm();
  auto t0 = Clock::now();
  auto walk = scan::walk_library_root(root);
  std::printf("  walk:      %6.3f s  %zu files  peak %ld KiB\n", seconds_since(t0), walk.files.size(),
              vm_hwm_kib());
  reset_hwm();
  t0 = Clock::now();
  // The file list is moved into the call, so its size has to be printed before this line and must
  // not be read after it.
  auto summary = scan::scan_library(db, id, uuid, root, std::move(walk.files), 0, gate, {});
  if (!summary) {
    std::printf("  sync failed: %s\n", summary.error().message.c_str());
    return;
  }
  // Lets go of what the summary holds of the gate before the file pass is handed the same gate.
  // The summary itself lives until the function returns, so waiting for its destructor would be
  // too late.
  summary->gate.reset();
  std::printf("  sync:      %6.3f s  %u added  peak %ld KiB\n", seconds_since(t0), summary->added,
              vm_hwm_kib());
  reset_hwm();
  t0 = Clock::now();
  auto pending = scan::list_unanalyzed_files(db, uuid);
  if (!pending) return;
  std::printf("  list:      %6.3f s  %zu pending  peak %ld KiB\n", seconds_since(t0), pending->size(),
              vm_hwm_kib());
  reset_hwm();
  t0 = Clock::now();
  auto pass = scan::scan_files_pass(db, uuid, root, *pending, id, gate, {});
  // Taken once, before the result is checked or printed, so the seconds and the rate come from the
  // same duration: 20,000 written in 4 s prints 5000 files/s.
  const double pass_s = seconds_since(t0);
  if (!pass) return;
  std::printf("  file pass: %6.3f s  %u written = %.0f files/s (parse %.0f ms summed)  peak %ld KiB\n",
              pass_s, pass->written, pass->written / pass_s, pass->header_ms_total, vm_hwm_kib());
  reset_hwm();
  t0 = Clock::now();
  auto fp = scan::catalogue_fingerprint(db, uuid);
  std::printf("  catalogue fingerprint: %6.3f s  peak %ld KiB\n", seconds_since(t0), vm_hwm_kib());
}

// Stands in for the search index so that the measured latency ends at the catalogue row. The
// methods report success at once and do no work.
struct NoIndex final : watch::IndexUpdater {
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override {
    return false;
  }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override { return {}; }
  Result<void, std::string> rebuild_and_swap() override { return {}; }
  Result<void, std::string> prune_audio_features(const std::string&) override { return {}; }
};
// Drops the watcher's notifications, so that no listener's time enters the latency.
struct QuietEvents final : watch::WatchEvents {
  void broadcast_data_changed(const std::vector<std::string>&) override {}
  Result<void, std::string> emit(const std::string&, const std::string&) override { return {}; }
  void refresh_pending_counts(std::uint32_t, const std::string&, const std::string&) override {}
  void mark_vanished_roots(const std::vector<std::pair<std::uint32_t, std::string>>&) override {}
};

// True when exactly one row has this path and its analyzed_at is set, so a row that is stored but
// not yet analysed still counts as absent. The path is relative to the library root, as in
// "live/new_7.wav". A failed library access or prepare also gives false, which a polling caller
// treats as "not yet".
bool analyzed_row(database::Db& db, const std::string& uuid, const std::string& rel) {
  auto r = dbw::with_library(db, uuid, [&](Connection& c) -> Result<bool, DbError> {
    auto st = c.prepare_cached(
        "SELECT COUNT(*) FROM lib.files WHERE relative_path = ?1 AND analyzed_at IS NOT NULL");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, std::string_view(rel));
    (void)st->step();
    // COUNT(*) yields one row even when nothing matches, so column 0 is there to read. It is read
    // before the reset, which ends that row; the reset then stops the cached statement from
    // holding its read open between polls.
    const bool found = *st->get_i64(0) == 1;
    st->reset();
    return found;
  });
  return r && *r;
}

// Returns the process's exit code. The steps depend on their order: the tree must exist before the
// first scan, that scan must fill the catalogue before the re-scan can find it unchanged, and the
// watcher comes last because it adds files to the tree.
int run(std::size_t file_count, bool phases, bool watch_part) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/orvane-bench-scan-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path tmp = pattern;
  const auto root = tmp / "sfx";
  const std::string uuid = "000000000000000000000000000000be";

  std::printf("generating %zu files...\n", file_count);
  // Built once and written to every file, so the generated files differ only in their paths.
  const std::string bytes = wav_bytes(2400);  // 50 ms mono, 4844 bytes
  for (std::size_t i = 0; i < file_count; ++i) {
    // Each folder takes 200 files: numbers 0 to 199 go to folder0 and number 200 starts folder1,
    // so 20,000 files fill 100 folders. The folder is created only at its first file.
    const auto dir = root / ("folder" + std::to_string(i / 200));
    if (i % 200 == 0) std::filesystem::create_directories(dir);
    write_file(dir / ("sound_" + std::to_string(i) + ".wav"), bytes);
  }

  // The databases lie beside the sound tree, not inside it, so their own writes are neither
  // scanned nor watched.
  auto opened = database::open_databases(tmp / "data", false);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  database::Db& db = *opened;
  // Id 1 is what the full scans below are given, and the uuid is what analyzed_row polls, so the
  // three must stay in step.
  dbw::with_core_mut(db, [&](Connection& c) {
    (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at, "
                          "watch_enabled) VALUES (1, '" + uuid + "', 'Bench', '" + root.string() +
                          "', 0, 1)");
  });
  (void)dbw::with_library_mut(db, uuid, [](Connection&) -> Result<void, DbError> { return {}; });

  // One gate serves the phases, the full scans and the watcher's syncer.
  FairGate gate;
  if (phases) {
    // A library of its own over the same files: timing the phases on library 1 would fill its
    // catalogue, and the first full scan below would then be a re-scan.
    const std::string uuid2 = "000000000000000000000000000000bf";
    dbw::with_core_mut(db, [&](Connection& c) {
      (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) "
                            "VALUES (2, '" + uuid2 + "', 'Phases', '" + root.string() + "', 0)");
    });
    (void)dbw::with_library_mut(db, uuid2, [](Connection&) -> Result<void, DbError> { return {}; });
    std::printf("phases (first scan of a second library over the same tree):\n");
    time_phases(db, 2, uuid2, root, gate);
    std::printf("phases (unchanged re-scan of the second library):\n");
    time_phases(db, 2, uuid2, root, gate);
    // Keeps the peaks of the phases out of the "before" figure of the full scan.
    reset_hwm();
  }
  // There is no reset between this reading and the one after the scan. The mark only grows, so
  // equal figures mean that the scan stayed below a peak reached earlier.
  const long hwm_before = vm_hwm_kib();
  auto t0 = Clock::now();
  auto first = scan::sync_library_full(db, 1, gate, {});
  const double first_s = seconds_since(t0);
  if (!first) {
    std::fprintf(stderr, "scan failed: %s\n", first.error().message.c_str());
    return 1;
  }
  const long hwm_after = vm_hwm_kib();
  std::printf("full scan: %u files (%u parsed) in %.2f s = %.0f files/s; peak memory (VmHWM) "
              "%ld KiB before, %ld KiB after\n",
              first->total, first->analyzed, first_s, first->total / first_s, hwm_before,
              hwm_after);

  t0 = Clock::now();
  auto again = scan::sync_library_full(db, 1, gate, {});
  const double again_s = seconds_since(t0);
  if (!again) return 1;
  // The speed-up divides the first time by the second: 4 s and then 0.1 s prints 40.0x.
  std::printf("re-scan unchanged: %u files in %.3f s = %.0f files/s; %.1fx faster than the first\n",
              again->total, again_s, again->total / again_s, first_s / again_s);

  if (!watch_part) {
    // With an error code, a failed removal does not throw, and the run still ends with 0.
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
  }
  // inotify latency: the watcher with a short debounce, files created one by one.
  const std::uint64_t debounce_ms = 100;
  const std::map<std::string, std::string> env = {
      {"ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1"},
      {"ORVANE_WATCH_DEBOUNCE_MS", std::to_string(debounce_ms)},
      {"ORVANE_WATCH_MAX_WAIT_MS", "2000"}};
  // The lookup answers from the map alone and gives nullopt for other names, so the caller's shell
  // cannot change the debounce that is subtracted at the end.
  const auto settings = watch::WatcherSettings::from_env([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  auto coordinator = scan::ScanCoordinator::create();
  watch::DbWatchCatalogue catalogue(db);
  watch::DbLibrarySyncer syncer(db, gate, coordinator);
  NoIndex index;
  QuietEvents events;
  // The context holds plain pointers to the locals above, so these must outlive the watcher. The
  // inner block ensures that by ending the watcher first.
  watch::WatchContext ctx;
  ctx.catalogue = &catalogue;
  ctx.events = &events;
  ctx.syncer = &syncer;
  ctx.index = &index;
  ctx.coordinator = coordinator;
  ctx.write_gate = &gate;
  auto channel = std::make_shared<watch::WatcherChannel>(watch::kWatcherChannelCapacity);
  watch::NoJournalSource journal;
  watch::NoJournalStore positions;
  bool ever_started = false;
  std::vector<double> latencies_ms;
  {
    watch::LibraryWatcher watcher(
        ctx, settings, watch::make_engine_registry(channel, journal, positions, settings.usn_poll_ms),
        ever_started);
    const auto start = Clock::now();
    std::thread loop([&] {
      watch::run_library_watcher(watcher, *channel, [&] {
        // The watcher's clock counts steady milliseconds and begins at 100000, so 250 ms after the
        // start it reads 100250.
        return static_cast<std::uint64_t>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
               100000;
      });
    });
    channel->send(watch::StartReconcile{});
    // Let the start-up reconciliation (a full re-scan) finish first.
    std::filesystem::create_directories(root / "live");
    // Timing begins only once this file's row is there, so start-up work does not fall into the
    // first sample.
    write_file(root / "live" / "warmup.wav", bytes);
    while (!analyzed_row(db, uuid, "live/warmup.wav")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The next file is created only after the previous one has its row, so each sample goes
    // through a debounce of its own and no two share a batch.
    for (int i = 0; i < 100; ++i) {
      const std::string rel = "live/new_" + std::to_string(i) + ".wav";
      // Read before the write, so a sample includes writing the file and the last polling step of
      // about a millisecond.
      const auto created = Clock::now();
      write_file(root / rel, bytes);
      while (!analyzed_row(db, uuid, rel)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - created).count());
    }
    // The close must precede the join, since it is how the loop is told to return. The join must
    // precede the block's end, because the thread uses the watcher and the start time by
    // reference.
    channel->close();
    loop.join();
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  // The mean of the two middle values of exactly 100 sorted samples; changing the loop's count
  // means changing these indices. Middle values of 230 and 234 ms give 232, printed as 132 once
  // the debounce is subtracted.
  const double median = (latencies_ms[49] + latencies_ms[50]) / 2;
  std::printf("inotify: creation to catalogue row, median of 100 = %.1f ms; minus the watcher "
              "debounce (%llu ms) = %.1f ms (includes the notification engine's %llu ms coalescing)\n",
              median, static_cast<unsigned long long>(debounce_ms), median - debounce_ms,
              static_cast<unsigned long long>(watch::kNotifyDebounceMs));
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 20000;
  bool phases = false, watch_part = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The prefix is eight characters long, so "--files=100000" leaves "100000". Arguments that
    // match none of the three options are ignored.
    if (arg.rfind("--files=", 0) == 0) files = std::stoul(arg.substr(8));
    if (arg == "--phases") phases = true;
    if (arg == "--no-watch") watch_part = false;
  }
  // Line buffering shows each figure as soon as it is ready, even through a pipe. It has to be set
  // before the first output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return run(files, phases, watch_part);
}

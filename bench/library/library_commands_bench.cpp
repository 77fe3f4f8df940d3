// Register + first scan of a generated tree of small WAV files through the
// front-end commands (dispatcher, scan queue worker, index update), end to
// end to searchable, against the scan routine followed by the same index
// update called directly. Prints wall time, peak memory and the ratio.
//   bench_library_commands            20,000 files
//   bench_library_commands --files=N  N files (e.g. 100000)
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include "domain_search/catalogue_feeder.h"
#include "domain_library/shared_state.h"
#include "commands_library/register.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "scan/library_mutation.h"
#include "scan/folder_walk.h"
#include "scan/library_sync.h"
#include "scan/scan_coordinator.h"
#include "search_index/builder.h"
#include "search_index/state.h"
#include "shell/shell.h"
#include "startup/background_threads.h"
#include "test_support/wav_bytes.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
namespace dbs = infra::database;

// Reads the peak resident size that Linux keeps for this process; stol skips the blanks and stops
// before the unit. Gives -1 if the entry is absent.
long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Writing 5 makes Linux lower the recorded peak to the current size, so set-up before the timing
// does not count. The temporary stream closes, and so flushes, at the end of the statement.
void reset_hwm() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Waits for the final progress record of the scan.
class DoneHost final : public shell::WindowHost {
 public:
  bool headless() const override { return true; }
  Result<void, std::string> emit(std::optional<std::string_view>, std::string_view event,
                                 const json::Json& payload) override {
    if (event != "orvane://progress") return {};
    const auto& phase = payload["payload"]["phase"];
    // Failure and cancellation end the wait as well; without them wait() would block forever after
    // a scan that did not finish.
    if (phase == "done" || phase == "error" || phase == "cancelled") {
      std::lock_guard lock(mutex_);
      final_ = payload["payload"];
      cv_.notify_all();
    }
    return {};
  }
  // The predicate covers a final record that arrives before the wait begins. There is no time
  // limit, and final_ is not cleared, so one host serves one scan.
  json::Json wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !final_.is_null(); });
    return final_;
  }
  bool window_exists(std::string_view) override { return false; }
  std::optional<bool> window_visible(std::string_view) override { return std::nullopt; }
  Result<void, std::string> show(std::string_view) override { return {}; }
  Result<void, std::string> unminimize(std::string_view) override { return {}; }
  Result<void, std::string> focus(std::string_view) override { return {}; }
  Result<void, std::string> close(std::string_view) override { return {}; }
  Result<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
  Result<std::string, std::string> current_url(std::string_view) override { return unexpected(std::string("none")); }
  void exit(int, bool) override {}

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  json::Json final_;
};

// Turns the dispatcher's reply callback into a blocking call. A failed command also fulfils the
// promise, with its error value, so the caller is released and the message goes to stderr.
json::Json call(commands::Dispatcher& d, const shell::AppHandle& app, std::string name, json::Json args) {
  // Shared with the callback: the caller can wake and leave this function while set_value is still
  // returning on another thread, and the promise must survive that.
  auto promise = std::make_shared<std::promise<json::Json>>();
  auto answer = promise->get_future();
  shell::CommandCall c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.window_label = "main";
  c.reply = shell::Reply([promise](bool ok, json::Json v) {
    if (!ok) std::fprintf(stderr, "command failed: %s\n", v.dump().c_str());
    promise->set_value(std::move(v));
  });
  d.invoke(app, std::move(c));
  return answer.get();
}

// A data folder as the program leaves it after start-up: databases open and
// the (empty) index saved, so a scan's index update can be incremental.
Result<std::shared_ptr<dbs::Db>, std::string> open_db(const std::filesystem::path& dir) {
  auto opened = dbs::open_databases(dir, false);
  if (!opened) return unexpected(opened.error().display());
  // Shared ownership, because the feeder made below and the caller both keep using the database.
  auto db = std::make_shared<dbs::Db>(std::move(*opened));
  auto catalogue = domain::search::make_catalogue_feeder(db);
  if (auto saved = search_index::save_all_libraries(*catalogue, dir / "index"); !saved) {
    return unexpected(saved.error().message);
  }
  return db;
}

// The commands' way: register_library, then scan_library_async until "done".
double through_commands(const std::filesystem::path& data, const std::filesystem::path& root, long* peak) {
  auto db = open_db(data);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return -1;
  }
  // The states are put in the registry before the first command is called, and the queue worker is
  // started, so none of this set-up falls inside the timing.
  auto registry = std::make_shared<shell::StateRegistry>();
  auto host = std::make_shared<DoneHost>();
  shell::AppHandle app(registry, host);
  registry->manage(*db);
  registry->manage(infra::scan::ScanCoordinator::create());
  registry->manage(std::make_shared<dbs::WriteGate>());
  registry->manage(std::make_shared<infra::scan::PendingResyncs>());
  registry->manage(std::make_shared<startup::BackgroundThreads>());
  registry->manage(std::make_shared<search_index::SearchIndexState>());
  registry->manage(std::make_shared<domain::library::IndexDir>(domain::library::IndexDir{data / "index"}));
  commands::library::manage_library_states(app);
  commands::Dispatcher dispatcher(2);
  commands::library::register_library_commands(dispatcher);
  if (auto started = commands::library::scan_queue_worker().start(app); !started) return -1;

  reset_hwm();
  const auto t0 = Clock::now();
  // The reply is the new library's id, which the scan call takes as it is.
  json::Json id = call(dispatcher, app, "register_library", {{"name", "Bench"}, {"rootPath", root.string()}});
  call(dispatcher, app, "scan_library_async",
       {{"libraryId", id}, {"deleteOnCancel", true}, {"ucsAutotag", false}, {"fullScan", false}, {"onProgress", 1}});
  // The reply to the scan command does not mark the end of the scan; the final progress record
  // does, and the clock stops on it.
  json::Json final_record = host->wait();
  const double secs = seconds_since(t0);
  *peak = vm_hwm_kib();
  std::printf("  commands: %s, %s files in %.2f s, peak %ld KiB\n", final_record["phase"].get<std::string>().c_str(),
              final_record["total"].dump().c_str(), secs, *peak);
  // Stops the background threads while the host, the dispatcher and the database are still alive.
  registry->get<startup::BackgroundThreads>()->stop_all();
  return secs;
}

// The peer: the scan routine on a directly inserted library, then the same
// index update (per-library save, compose and swap).
double direct(const std::filesystem::path& data, const std::filesystem::path& root, long* peak) {
  auto db = open_db(data);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return -1;
  }
  FairGate gate;
  search_index::SearchIndexState live;
  auto catalogue = domain::search::make_catalogue_feeder(*db);

  // The library's row and databases are made inside the timing: any
  // registration has to make them.
  reset_hwm();
  const auto t0 = Clock::now();
  // This uuid and the id 1 name the same library in the row, the scan and the index save below, so
  // they have to stay in step.
  const std::string uuid = "000000000000000000000000000000be";
  dbs::db::with_core_mut(**db, [&](dbs::Connection& c) {
    (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" +
                          uuid + "', 'Bench', '" + root.string() + "', 0)");
  });
  (void)dbs::db::with_library_mut(**db, uuid, [](dbs::Connection&) -> Result<void, dbs::DbError> { return {}; });
  auto scanned = infra::scan::sync_library_full(**db, 1, gate, {});
  if (!scanned) {
    std::fprintf(stderr, "scan failed: %s\n", scanned.error().message.c_str());
    return -1;
  }
  // The order matters: the library's index is saved to disk first, then composed from that folder
  // and swapped into the live state. The clock stops after both, to match the commands'
  // "searchable".
  auto saved = search_index::save_library_incremental(*catalogue, data / "index", 1, uuid);
  auto composed = search_index::compose_and_swap(*catalogue, live, data / "index");
  const double secs = seconds_since(t0);
  *peak = vm_hwm_kib();
  std::printf("  direct:   %u files in %.2f s (index %s), peak %ld KiB\n", scanned->total, secs,
              saved && composed ? "ok" : "failed", *peak);
  if (!saved) std::printf("  index save: %s\n", saved.error().message.c_str());
  if (!composed) std::printf("  compose: %s\n", composed.error().message.c_str());
  return secs;
}

int run(std::size_t file_count) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // string constant.
  char pattern[] = "/tmp/orvane-bench-library-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path tmp = pattern;
  const auto root = tmp / "sfx";
  std::printf("generating %zu files...\n", file_count);
  const std::string bytes = testing::wav_bytes(2400);
  for (std::size_t i = 0; i < file_count; ++i) {
    // 200 files to a folder: file 450 goes to folder2. The folder is made when its first file
    // comes up, at 0, 200, 400 and so on.
    const auto dir = root / ("folder" + std::to_string(i / 200));
    if (i % 200 == 0) std::filesystem::create_directories(dir);
    std::ofstream(dir / ("sound_" + std::to_string(i) + ".wav"), std::ios::binary) << bytes;
  }
  // Each run in a process of its own, so neither inherits the other's heap
  // or threads; both read the tree from a warm cache.
  auto in_child = [&](auto&& body, const char* name) {
    // The child works on a copy of the memory, so its figures cannot come back through variables;
    // they travel in a small text file under tmp.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Walks the tree before the body starts its clock, so the first child does not pay for
      // reading the folders from disk.
      infra::scan::walk_library_root(root);
      long peak = 0;
      const double secs = body(&peak);
      std::ofstream(tmp / name) << secs << " " << peak;
      // _exit skips destructors and stdio flushing, so printed text has to be pushed out here. The
      // result file is already complete, as its temporary stream closed with the statement above.
      std::fflush(stdout);
      ::_exit(secs > 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("  %s run ended abnormally (status %d)\n", name, status);
    }
    // If the child died before writing, the file cannot be opened and these values stay: -1 marks
    // the run as failed.
    double secs = -1;
    long peak = 0;
    std::ifstream(tmp / name) >> secs >> peak;
    return std::make_pair(secs, peak);
  };
  // in_child waits for its child, so the runs never overlap or compete for the disk and processor.
  // The direct run goes first.
  const auto [d, direct_peak] = in_child([&](long* peak) { return direct(tmp / "direct", root, peak); }, "direct.txt");
  const auto [c, commands_peak] =
      in_child([&](long* peak) { return through_commands(tmp / "commands", root, peak); }, "commands.txt");
  // A ratio is printed only when both runs gave a time; a failed one reports -1, and the exit
  // status becomes 1.
  if (d > 0 && c > 0) {
    std::printf("register + first scan through the commands: %.2f s vs %.2f s direct = %.3fx (target < 1.10x); "
                "peak memory %ld KiB vs %ld KiB = %.3fx\n",
                c, d, c / d, commands_peak, direct_peak,
                static_cast<double>(commands_peak) / static_cast<double>(direct_peak));
  }
  // The error_code form does not throw, so a failed clean-up neither ends the program nor changes
  // its status.
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return d > 0 && c > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 20000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Matches the argument by its prefix; if it is given twice, the last one counts. Text that is
    // not a number makes stoul throw.
    if (arg.rfind("--files=", 0) == 0) files = std::stoul(arg.substr(8));
  }
  // Line buffering leaves nothing pending at the fork, even when stdout is a pipe or file.
  // Otherwise the child would inherit the buffered text and its fflush would print it a second
  // time.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return run(files);
}

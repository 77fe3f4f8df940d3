// The first full scan of a generated mixed library against its peer: TagLib
// reading every file on 32 threads from a streamed folder walk and feeding one
// SQLite writer (the same catalogue tables, prepared statements, transactions
// of 2,048 files, at most four batches waiting).
//
// The library (mixed_corpus.h): WAV 16- and 24-bit with INFO and sometimes
// bext, MP3 with ID3v2, FLAC, M4A/AAC and Ogg Vorbis of varied lengths, rates
// and channel counts, with tags that differ from file to file. Each run is a
// fresh process (this program again), so its peak memory (VmHWM) is its own;
// runs of the two alternate, and the ratios are given as min / median / max
// over the rounds.
//   bench_scan_first_peer                10,000 files, 3 rounds
//   bench_scan_first_peer --files=N --rounds=R
//   --corpus=DIR   keep the generated library in DIR and reuse it next time
#include <sqlite3.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tbb/parallel_for.h>

#include "base/fair_gate.h"
#include "mixed_corpus.h"
#include "peak_memory.h"
#include "database/db.h"
#include "scan/library_sync.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::infra;
using Clock = std::chrono::steady_clock;
using orvane::bench::vm_hwm_kib;

constexpr int kPeerThreads = 32;
constexpr std::size_t kPeerBatch = 2048;
// Records waiting for the writer at most: a reader that gets this far ahead
// waits, as a real program's would, instead of holding the library in memory.
constexpr std::size_t kPeerQueued = 4 * kPeerBatch;

// ---- the peer -------------------------------------------------------------

struct PeerRecord {
  std::string relative_path, file_name, extension;
  std::int64_t size = 0, modified = 0;
  int sample_rate = 0, channels = 0, bit_rate = 0, length_ms = 0;
  std::vector<std::pair<std::string, std::string>> tags;
};

bool exec_sql(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

struct Timed {
  std::size_t files = 0;
  double seconds = 0;
};

Timed run_peer(const fs::path& root, const fs::path& db_path) {
  const auto t0 = Clock::now();
  // The walk is streamed: each reader takes the next file from it, so the
  // listing is never held as a whole.
  std::mutex walk_lock;
  fs::recursive_directory_iterator walk(root), walk_end;
  auto next_file = [&]() -> std::optional<fs::path> {
    std::lock_guard g(walk_lock);
    for (; walk != walk_end; ++walk) {
      if (walk->is_regular_file()) {
        fs::path p = walk->path();
        ++walk;
        return p;
      }
    }
    return std::nullopt;
  };
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return {};
  exec_sql(db, "PRAGMA journal_mode = WAL;"
               "CREATE TABLE files (id INTEGER PRIMARY KEY, relative_path TEXT NOT NULL, "
               "file_name TEXT NOT NULL, extension TEXT NOT NULL, size_bytes INTEGER NOT NULL, "
               "sample_rate INTEGER, channels INTEGER, bit_rate INTEGER, duration_ms INTEGER, "
               "modified_at INTEGER NOT NULL, scanned_at INTEGER NOT NULL, analyzed_at INTEGER, "
               "UNIQUE (relative_path));"
               "CREATE INDEX idx_files_file_name ON files(file_name COLLATE NOCASE);"
               "CREATE TABLE file_metadata (file_id INTEGER NOT NULL, key TEXT NOT NULL, "
               "value TEXT NOT NULL, PRIMARY KEY (file_id, key));"
               "CREATE INDEX idx_file_metadata_file_id ON file_metadata(file_id);"
               "CREATE INDEX idx_file_metadata_key ON file_metadata(key);");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* meta = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO files (relative_path, file_name, extension, size_bytes, "
                     "sample_rate, channels, bit_rate, duration_ms, modified_at, scanned_at, "
                     "analyzed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, 0)",
                     -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO file_metadata VALUES (?1, ?2, ?3)", -1, &meta,
                     nullptr);

  std::mutex m;
  std::condition_variable ready;
  std::condition_variable room;
  std::deque<PeerRecord> queue;
  std::atomic<int> readers_left{kPeerThreads};
  std::vector<std::thread> readers;
  for (int t = 0; t < kPeerThreads; ++t) {
    readers.emplace_back([&] {
      while (auto path = next_file()) {
        TagLib::FileRef file(path->c_str(), true, TagLib::AudioProperties::Average);
        if (file.isNull()) continue;
        PeerRecord r;
        r.relative_path = (*path).lexically_relative(root).generic_string();
        r.file_name = (*path).filename().string();
        r.extension = (*path).extension().string();
        std::error_code ec;
        r.size = static_cast<std::int64_t>(fs::file_size((*path), ec));
        r.modified = std::chrono::duration_cast<std::chrono::seconds>(
                         fs::last_write_time((*path), ec).time_since_epoch())
                         .count();
        if (auto* p = file.audioProperties()) {
          r.sample_rate = p->sampleRate();
          r.channels = p->channels();
          r.bit_rate = p->bitrate();
          r.length_ms = p->lengthInMilliseconds();
        }
        for (const auto& [key, values] : file.file()->properties()) {
          if (!values.isEmpty()) r.tags.emplace_back(key.to8Bit(true), values.front().to8Bit(true));
        }
        std::unique_lock g(m);
        room.wait(g, [&] { return queue.size() < kPeerQueued; });
        queue.push_back(std::move(r));
        if (queue.size() >= kPeerBatch) ready.notify_one();
      }
      if (--readers_left == 0) {
        std::lock_guard g(m);
        ready.notify_one();
      }
    });
  }
  std::size_t written = 0;
  for (;;) {
    std::deque<PeerRecord> batch;
    {
      std::unique_lock g(m);
      ready.wait(g, [&] { return queue.size() >= kPeerBatch || readers_left == 0; });
      batch.swap(queue);
    }
    room.notify_all();
    if (batch.empty() && readers_left == 0) break;
    exec_sql(db, "BEGIN");
    for (const PeerRecord& r : batch) {
      sqlite3_bind_text(insert, 1, r.relative_path.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, r.file_name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, r.extension.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, r.size);
      sqlite3_bind_int(insert, 5, r.sample_rate);
      sqlite3_bind_int(insert, 6, r.channels);
      sqlite3_bind_int(insert, 7, r.bit_rate);
      sqlite3_bind_int(insert, 8, r.length_ms);
      sqlite3_bind_int64(insert, 9, r.modified);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
      for (const auto& [k, v] : r.tags) {
        sqlite3_bind_int64(meta, 1, id);
        sqlite3_bind_text(meta, 2, k.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(meta, 3, v.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(meta);
        sqlite3_reset(meta);
      }
      ++written;
    }
    exec_sql(db, "COMMIT");
  }
  for (auto& t : readers) t.join();
  sqlite3_finalize(insert);
  sqlite3_finalize(meta);
  sqlite3_close(db);
  return {written, std::chrono::duration<double>(Clock::now() - t0).count()};
}

// ---- the project ------------------------------------------------------------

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

struct RunResult {
  double seconds = 0;
  long peak_kib = 0;
  std::size_t files = 0;
};

// Runs one side in a fresh process (this program again, with --child=...):
// its files, its time and its own peak memory.
RunResult in_child(const std::string& side, const fs::path& root, const fs::path& out) {
  const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --child=" + side +
                              " '" + root.string() + "' '" + out.string() + "'";
  RunResult r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  if (std::fscanf(pipe, "%zu %lf %ld", &r.files, &r.seconds, &r.peak_kib) != 3) r = {};
  ::pclose(pipe);
  return r;
}

int child_main(const std::string& side, const fs::path& root, const fs::path& out) {
  const Timed timed = side == "peer" ? run_peer(root, out) : run_orvane(root, out);
  std::printf("%zu %.6f %ld\n", timed.files, timed.seconds, vm_hwm_kib());
  return timed.files > 0 ? 0 : 1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]).rfind("--child=", 0) == 0) {
    return child_main(std::string(argv[1]).substr(8), argv[2], argv[3]);
  }
  std::size_t files = 10000;
  int rounds = 3;
  fs::path kept_corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--files=", 0) == 0) files = std::stoul(arg.substr(8));
    if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::stoi(arg.substr(9)));
    if (arg.rfind("--corpus=", 0) == 0) kept_corpus = arg.substr(9);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char pattern[] = "/tmp/orvane-bench-first-scan-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path work = pattern;
  const fs::path corpus = kept_corpus.empty() ? work : kept_corpus / std::to_string(files);
  const fs::path root = corpus / "sfx";
  if (!fs::exists(corpus / "complete")) {
    std::printf("generating %zu mixed files (wav16, wav24, mp3, flac, m4a, ogg)...\n", files);
    std::error_code ec;
    fs::remove_all(corpus, ec);
    if (!orvane::bench::make_mixed_corpus(corpus, root, files)) return 1;
    std::ofstream(corpus / "complete") << files << "\n";
  }

  std::vector<double> speed_ratio, memory_ratio;
  for (int r = 0; r < rounds; ++r) {
    const fs::path run_dir = work / ("run" + std::to_string(r));
    fs::create_directories(run_dir);
    const RunResult peer = in_child("peer", root, run_dir / "peer.db");
    const RunResult ours = in_child("orvane", root, run_dir / "data");
    if (ours.files == 0 || peer.files == 0 || ours.seconds <= 0 || peer.seconds <= 0) {
      std::fprintf(stderr, "a run failed (orvane %zu files, peer %zu files)\n", ours.files,
                   peer.files);
      return 1;
    }
    const double ours_rate = static_cast<double>(ours.files) / ours.seconds;
    const double peer_rate = static_cast<double>(peer.files) / peer.seconds;
    speed_ratio.push_back(ours_rate / peer_rate);
    memory_ratio.push_back(static_cast<double>(ours.peak_kib) / static_cast<double>(peer.peak_kib));
    std::printf("round %d: orvane %zu files in %.3f s = %.0f files/s, peak %ld KiB | peer (TagLib "
                "x%d + one SQLite writer) %zu files in %.3f s = %.0f files/s, peak %ld KiB\n",
                r + 1, ours.files, ours.seconds, ours_rate, ours.peak_kib, kPeerThreads, peer.files,
                peer.seconds, peer_rate, peer.peak_kib);
    std::error_code ec;
    fs::remove_all(run_dir, ec);
  }
  auto [smin, smax] = std::minmax_element(speed_ratio.begin(), speed_ratio.end());
  auto [mmin, mmax] = std::minmax_element(memory_ratio.begin(), memory_ratio.end());
  std::printf("first full scan speed, orvane / peer: min %.2fx, median %.2fx, max %.2fx (target at least 1.0x)\n",
              *smin, median(speed_ratio), *smax);
  std::printf("peak memory, orvane / peer: min %.2fx, median %.2fx, max %.2fx (target at most 2.0x)\n",
              *mmin, median(memory_ratio), *mmax);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}

// One side of the first-scan benchmark (first_scan_peer_bench.cpp), in a
// program of its own so that its peak memory holds only its own code and
// libraries: TagLib reading every file on 32 threads from a streamed folder
// walk, feeding one SQLite writer, nothing else loaded. Two readings: "lean"
// keeps the tags of TagLib's tag interface (title, artist, album, comment,
// genre), the scan-memory peer; "full" every tag of its property map, as
// many as the program keeps, the speed peer.
#include <sqlite3.h>
#include <taglib/tpropertymap.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peak_memory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPeerThreads = 32;
// The writer sleeps until this many records are queued or the last reader has finished, so only
// the closing batch can be smaller than this.
constexpr std::size_t kPeerBatch = 2048;
// Records waiting for the writer at most: a reader that gets this far ahead
// waits, as a real program's would, instead of holding the library in memory.
constexpr std::size_t kPeerQueued = 4 * kPeerBatch;

// ---- the peer -------------------------------------------------------------

struct Timed {
  std::size_t files = 0;
  double seconds = 0;
};

// What one file contributes, copied out of TagLib's objects so that the record can move to the
// writer after the reader has closed the file. The audio numbers stay 0 when TagLib gives no audio
// properties.
struct PeerRecord {
  std::string relative_path, file_name, extension;
  std::int64_t size = 0, modified = 0;
  int sample_rate = 0, channels = 0, bit_rate = 0, length_ms = 0;
  std::vector<std::pair<std::string, std::string>> tags;
};

// Runs one or more statements and stops at the first that fails; those before it keep their
// effect. SQLite allocates the message, so it must be released with sqlite3_free.
bool exec_sql(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

// The calling thread is the single writer: it alone touches the database, while the readers share
// the walk under walk_lock and the queue under m. The clock starts before the database is created
// and is read after it is closed, so the result covers the schema, the walk, the reading and the
// last write.
Timed run_peer(const fs::path& root, const fs::path& db_path, bool lean) {
  const auto t0 = Clock::now();
  // The walk is streamed: each reader takes the next file from it, so the
  // listing is never held as a whole.
  std::mutex walk_lock;
  fs::recursive_directory_iterator walk(root), walk_end;
  // One iterator serves all readers and is not thread-safe, hence the lock. Folders and other
  // entries that are not regular files are passed over; an empty optional means the walk is over,
  // and later calls give the same answer.
  auto next_file = [&]() -> std::optional<fs::path> {
    std::lock_guard g(walk_lock);
    for (; walk != walk_end; ++walk) {
      if (walk->is_regular_file()) {
        fs::path p = walk->path();
        // Step on before returning, or the next reader would be given this same file.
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
  // Counts readers still running. The writer needs it to tell a pause in the queue from the end of
  // the work.
  std::atomic<int> readers_left{kPeerThreads};
  std::vector<std::thread> readers;
  for (int t = 0; t < kPeerThreads; ++t) {
    readers.emplace_back([&] {
      while (auto path = next_file()) {
        TagLib::FileRef file(path->c_str(), true, TagLib::AudioProperties::Average);
        // TagLib found no reader for this file, so it gets no row and is not in the count.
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
        if (!lean) {
          // A property can hold several values, but file_metadata has one row for each file and
          // key, so just the first is kept. The true asks TagLib for UTF-8.
          for (const auto& [key, values] : file.file()->properties()) {
            if (!values.isEmpty()) r.tags.emplace_back(key.to8Bit(true), values.front().to8Bit(true));
          }
        } else if (const TagLib::Tag* tag = file.tag()) {
          const std::pair<const char*, TagLib::String> fields[] = {
              {"TITLE", tag->title()}, {"ARTIST", tag->artist()}, {"ALBUM", tag->album()},
              {"COMMENT", tag->comment()}, {"GENRE", tag->genre()}};
          for (const auto& [key, value] : fields) {
            if (!value.isEmpty()) r.tags.emplace_back(key, value.to8Bit(true));
          }
        }
        std::unique_lock g(m);
        // Holds a reader back while 8,192 records wait. The writer wakes at 2,048, well below this
        // limit, so it is not left asleep while the readers wait for room.
        room.wait(g, [&] { return queue.size() < kPeerQueued; });
        queue.push_back(std::move(r));
        if (queue.size() >= kPeerBatch) ready.notify_one();
      }
      // The decrement returns the new value, so exactly one reader, the last, sees 0. It takes the
      // lock before notifying so that the signal cannot fall between the writer's test of the
      // condition and its going to sleep, which would leave the writer waiting for good.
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
      // Swapping takes the whole queue in one short step and lets the readers go on while the rows
      // are written. One transaction can thus hold from 2,048 to 8,192 records, or fewer for the
      // last.
      batch.swap(queue);
    }
    // The swap may have freed room for many readers at once, so all of them are woken.
    room.notify_all();
    // With no readers left, a batch that still has records is written first; the next pass then
    // finds the queue empty and leaves here.
    if (batch.empty() && readers_left == 0) break;
    exec_sql(db, "BEGIN");
    for (const PeerRecord& r : batch) {
      // SQLITE_STATIC makes SQLite use the string without copying it. That holds because batch
      // outlives the step, and each parameter is bound again before the statement's next step.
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
      // Taken before the tag rows go in, because those inserts can change the connection's last
      // row id.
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
  // Statements must be finalized before the close, or sqlite3_close refuses with SQLITE_BUSY and
  // leaves the connection open.
  sqlite3_finalize(insert);
  sqlite3_finalize(meta);
  sqlite3_close(db);
  return {written, std::chrono::duration<double>(Clock::now() - t0).count()};
}

}  // namespace

// Usage: <program> ROOT OUT lean|full; prints "files seconds peak_kib".
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const Timed timed = run_peer(argv[1], argv[2], std::string_view(argv[3]) == "lean");
  // The benchmark parses these three numbers from the pipe in this order, so nothing else may go
  // to standard output.
  std::printf("%zu %.6f %ld\n", timed.files, timed.seconds, orvane::bench::vm_hwm_kib());
  // No files is a success only when the folder was empty, as in the fixed-cost run.
  return timed.files > 0 || fs::is_empty(argv[1]) ? 0 : 1;
}

#pragma once
// The scratch area's store at start-up: the folder <data>/scratch with its
// copies under files/<base36 id>/<file name>, and scratch.db with its schema
// (version 2). Opening creates and migrates; the clean-ups repair rows without
// copies and copies without rows.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "startup/data_cleanups.h"

namespace orvane::startup {

namespace fs = std::filesystem;

// Owns one SQLite connection.
class SqliteConnection {
 public:
  SqliteConnection() = default;
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  SqliteConnection(SqliteConnection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  SqliteConnection& operator=(SqliteConnection&& o) noexcept;
  ~SqliteConnection();
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The registered scratch state.
struct ScratchDb {
  ScratchDb(fs::path d, SqliteConnection c, bool fresh)
      : dir(std::move(d)), conn(std::move(c)), created_fresh(fresh) {}
  fs::path dir;
  PoisonableMutex<SqliteConnection> conn;
  // True when this start created scratch.db or found it without any version:
  // its rows say nothing about which copies belong to it.
  bool created_fresh = false;
};

// Opens <data>/scratch/scratch.db, creating folders and migrating. The error is
// the display text ("io error: ...", the too-new text, or SQLite's message).
Result<std::unique_ptr<ScratchDb>, std::string> open_scratch_db(const fs::path& data_dir);

// The exit step: checkpoints scratch.db into its file and closes it; later
// users of the connection get SQLite's misuse error.
void close_scratch_db(ScratchDb& store);

// Runs the migrations on an open connection; `fresh` tells whether it found version 0.
Result<void, std::string> migrate_scratch_schema(sqlite3* db, bool& fresh);

// files/<key>: the item id in base 36, lower-case, no leading zeros.
std::string scratch_item_key(std::uint32_t id);
// The copy of an item, or none for a file name that is no plain name.
std::optional<fs::path> scratch_copy_path(const fs::path& scratch_dir, std::uint32_t id,
                                          std::string_view file_name);

struct ScratchCleanupCounts {
  std::uint32_t orphan_rows = 0;
  std::uint32_t orphan_files = 0;  // moved aside
  std::uint32_t unreadable = 0;
  std::uint32_t aged_removed = 0;  // deleted from scratch/orphaned after the keep time
};

// Deletes what has stayed in scratch/orphaned for kAsideKeepTime, deletes rows
// whose copy is missing, and moves entries of files/ that no row claims into
// scratch/orphaned. The last step never runs when scratch.db was just created
// or lists no item: then nothing tells which copies are orphans.
Result<ScratchCleanupCounts, std::string> clean_scratch_orphans(
    ScratchDb& store, fs::file_time_type now = fs::file_time_type::clock::now(),
    const FolderLister& list = platform::list_folder);

// Clears analyze_failed_at marks; returns how many were cleared.
Result<std::uint32_t, std::string> reset_scratch_analysis_failures(ScratchDb& store);

// The first library root that holds <scratch>/files, or none.
std::optional<std::string> scratch_files_inside_root(const fs::path& scratch_dir,
                                                     const std::vector<std::string>& roots);

}  // namespace orvane::startup

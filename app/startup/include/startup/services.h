#pragma once
// What the start-up needs of the subsystems it sets up, as narrow interfaces.
// Each owner provides the real implementation and adds it to Wiring (wiring.h);
// until then a stand-in keeps the program running without that feature.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/local_socket.h"
#include "shell/app_handle.h"
#include "startup/startup_texts.h"

namespace orvane::startup {

namespace fs = std::filesystem;

// --- core data store -------------------------------------------------------

struct DbOpenError {
  // DiskFull and Storage: the data folder's disk is full, or cannot be read or
  // written; nothing is wrong with the databases.
  enum class Kind { SchemaTooNew, Damaged, DiskFull, Storage, Other };
  Kind kind = Kind::Other;
  // SchemaTooNew: "core", "analysis", ...; Damaged: the file's path; DiskFull
  // and Storage: the data folder's.
  std::string label;
  std::int64_t found = 0;      // SchemaTooNew: the version in the file
  std::int64_t supported = 0;  // SchemaTooNew: the newest this program knows
  std::string message;         // the display text
  // Damaged: what is wrong with the file, for each face to word by its id.
  NativeText reason = {};
  // The reason of a Damaged error; its display text where it came without one.
  NativeText damage_reason() const { return reason.japanese.empty() ? NativeText{{}, message, {}} : reason; }
};

// The opened catalogue as set-up and the start-up thread use it.
class StartupCatalogue {
 public:
  virtual ~StartupCatalogue() = default;

  // True when this open created core.db, or found it without any schema. A
  // catalogue that is new knows no library, so nothing may be removed for not
  // being in it.
  virtual bool created_fresh() const = 0;
  virtual Result<std::uint64_t, std::string> library_count() = 0;
  virtual Result<bool, std::string> library_uuid_registered(std::string_view uuid) = 0;
  virtual Result<std::vector<std::string>, std::string> library_uuids() = 0;
  virtual Result<std::vector<std::uint32_t>, std::string> watched_library_ids() = 0;
  // The root path of every library, in list order (empty ones included).
  virtual Result<std::vector<std::string>, std::string> library_roots() = 0;
  // The value of an app_config key; none when missing or unreadable.
  virtual std::optional<std::string> app_config(std::string_view key) = 0;
  // {converted, needs_review} of the smart-collection UCS rewrite done while opening.
  virtual std::pair<std::uint32_t, std::uint32_t> ucs_rewrite_counts() const = 0;
  // Portable edition: the root-resolver map becomes present and empty.
  virtual void make_root_resolver_present() = 0;
  // Removes embeddings of libraries the catalogue no longer lists; rows deleted.
  virtual Result<std::uint64_t, std::string> remove_orphan_embeddings() = 0;
  virtual Result<void, std::string> shrink_analysis_db() = 0;
  // Stores the file-system identity of each library root that has none and
  // can be read now; the number stored.
  virtual Result<std::uint32_t, std::string> backfill_root_ids() { return 0u; }
  // SQLite's own check of each data-folder database, for after reading the
  // catalogue failed: the damaged file (its path) and what is wrong with it;
  // none when each one is sound. Reads only; slow on big files.
  virtual std::optional<DbOpenError> check_for_damage() { return std::nullopt; }
  // Puts the database handle (Db) into the state registry.
  virtual void register_state(shell::StateRegistry& registry) = 0;
  // The exit step, after the workers stopped: every database is checkpointed
  // and closed (the process then ends without running destructors).
  virtual void close_at_exit() {}
};

class DatabaseService {
 public:
  virtual ~DatabaseService() = default;
  // Opens core, analysis and undo databases in `db_dir` (creating it and libs/).
  virtual Result<std::shared_ptr<StartupCatalogue>, DbOpenError> open(const fs::path& db_dir) = 0;
};

// --- search index ----------------------------------------------------------

// A composed index waiting to be swapped in.
class PendingIndex {
 public:
  virtual ~PendingIndex() = default;
  virtual Result<void, std::string> swap_in() = 0;
};

struct RebuildOutcome {
  // Libraries that could not be read: the index lacks them, and is not saved.
  std::vector<std::string> failed_libraries;
};

class IndexService {
 public:
  virtual ~IndexService() = default;
  // Registers the empty SearchIndexState and the IndexDir.
  virtual void register_state(shell::StateRegistry& registry, const fs::path& index_dir) = 0;
  // Builds an index from the saved files into a new generation, not yet live.
  virtual Result<std::unique_ptr<PendingIndex>, std::string> compose(const fs::path& index_dir) = 0;
  // Builds a new generation from the catalogue and swaps it in; searches run on
  // the old one meanwhile.
  virtual Result<RebuildOutcome, std::string> rebuild_and_swap() = 0;
  virtual Result<void, std::string> save_all(const fs::path& index_dir) = 0;
  // Whether every library the last rebuild could not read opens now (cheap:
  // no index is built). True when it left none out.
  virtual bool lacking_libraries_open() = 0;
};

// --- command-line requests -------------------------------------------------

// Answers one request line of the command-line socket with reply lines.
class CliRequestHandler {
 public:
  virtual ~CliRequestHandler() = default;
  virtual std::vector<std::string> handle(const shell::AppHandle& app, const std::string& line) = 0;
  // A handler that serves whole connections itself (continuation lines,
  // streamed replies) takes each one here and returns true; it then owns it.
  virtual bool take_connection(const shell::AppHandle&, platform::SocketConnection&) { return false; }
};

// --- background workers ------------------------------------------------------

// One long-lived worker of a subsystem: registers its channel state and starts
// its thread. An error stops the start ("failed to spawn thread").
struct WorkerStart {
  std::string what;
  std::function<Result<void, std::string>(const shell::AppHandle&)> start;
};

}  // namespace orvane::startup

#pragma once
// Root presence: whether each library's root folder is currently marked
// missing. Every folder check goes through one probe with a hard time limit, run
// on a thread of its own, so a dead network share or a sleeping disk never
// blocks the caller for longer than that.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "scan/file_system.h"

namespace orvane::infra::database {
class Db;
struct CataloguedFile;
}

namespace orvane::infra::scan {

enum class ProbeOutcome : std::uint8_t { Present = 0, Missing = 1, Unanswered = 2 };

// The answer of one probe; `identity` ("unix:<dev>:<ino>") when Present.
struct ProbeAnswer {
  ProbeOutcome outcome = ProbeOutcome::Missing;
  std::optional<std::string> identity;
};

inline constexpr std::chrono::milliseconds kProbeTimeout{3000};

// Reads a folder's metadata following links. The real one calls stat(2).
using FolderStat = std::function<Result<NodeInfo, std::string>(const std::filesystem::path&)>;
// Starts a detached thread running `body`; an error text when it cannot.
using ThreadStarter = std::function<Result<void, std::string>(std::function<void()> body)>;

// Runs probes, at most one per folder at a time: a second request for a path
// whose probe is still running waits for that probe instead of starting a new
// thread. Paths are compared component by component ('/' and '\' separate;
// repeated or trailing separators and "." do not count; letter case counts).
class RootProber {
 public:
  explicit RootProber(FolderStat stat = nullptr,
                      std::chrono::milliseconds timeout = kProbeTimeout,
                      ThreadStarter start = nullptr);
  // Waits at most the time limit. Any thread; blocks.
  ProbeAnswer probe(const std::string& path);
  // Whether the folder at `root` holds one of `files` by name and size, read
  // on a probe thread of its own with the same limit (Present: it does;
  // Unanswered counts as not). Any thread; blocks.
  ProbeOutcome probe_files(const std::string& root, const std::vector<database::CataloguedFile>& files);
  // Probes whose thread has not answered yet (a hung path stays counted).
  std::size_t running() const;

  struct Inner;

 private:
  struct Found {
    ProbeOutcome outcome = ProbeOutcome::Missing;
    std::optional<NodeInfo> info;
  };
  // Runs `look` on a detached thread under `key`, or joins the one still
  // running under it; `look` answers something when what it looks for is there.
  Found run(const std::string& key, const std::string& path, std::function<std::optional<NodeInfo>()> look);

  std::shared_ptr<Inner> inner_;
  FolderStat stat_;
  std::chrono::milliseconds timeout_;
  ThreadStarter start_;
};

// The key under which two spellings of one folder path meet.
std::string presence_path_key(std::string_view path);

// "unix:<dev hex>:<ino hex>", the form stored in libraries.root_fs_id.
std::string format_root_identity(std::uint64_t dev, std::uint64_t ino);

enum class PresenceCheckMode : std::uint8_t { All = 0, Listed = 1, Watched = 2 };

struct PresenceCheckResult {
  std::vector<std::uint32_t> missing_ids;  // ascending
  bool changed = false;
};

enum class RecordAnswer : std::uint8_t { Unchanged = 0, Changed = 1, Stale = 2 };

struct PresenceWake {};
using PresenceWakeChannel = BoundedChannel<PresenceWake>;

// One per process. Its locks are leaf locks, held for a few set operations;
// a lock left by a failed holder is used as found (never fatal).
class RootPresence {
 public:
  explicit RootPresence(std::shared_ptr<RootProber> prober,
                        std::shared_ptr<PresenceWakeChannel> wake = nullptr);

  RootProber& prober() { return *prober_; }

  struct Snapshot {
    std::uint64_t epoch = 0;
    std::map<std::uint32_t, std::uint64_t> generation;
    std::uint64_t generation_of(std::uint32_t id) const {
      auto it = generation.find(id);
      return it == generation.end() ? 0 : it->second;
    }
  };
  Snapshot snapshot();

  // A user action: always bumps the library's generation. True when the set changed.
  bool set_presence_mark(std::uint32_t id, bool missing);
  // A check's result: written only when nothing changed since `epoch_seen` /
  // `generation_seen`.
  RecordAnswer record_probe_result(std::uint32_t id, bool missing, std::uint64_t epoch_seen,
                                   std::uint64_t generation_seen);
  void clear_presence_mark(std::uint32_t id);
  void clear_all_presence_marks();
  bool is_marked_missing(std::uint32_t id);
  // Drops marks of ids not in `present_ids`; true when any was dropped.
  bool drop_marks_except(const std::set<std::uint32_t>& present_ids);

  void store_startup_missing(std::vector<std::uint32_t> ids);
  std::optional<std::vector<std::uint32_t>> startup_missing_libraries();
  void wake_presence_loop();

 private:
  struct Marks {
    std::set<std::uint32_t> missing;
    std::map<std::uint32_t, std::uint64_t> generation;
    std::uint64_t epoch = 0;
    std::uint64_t counter = 0;
  };
  std::shared_ptr<RootProber> prober_;
  PoisonableMutex<Marks> marks_;
  PoisonableMutex<std::shared_ptr<PresenceWakeChannel>> wake_;
  PoisonableMutex<std::optional<std::vector<std::uint32_t>>> startup_missing_;
};

// What a check knows of a library's folder before it looks.
struct StoredRoot {
  std::uint32_t id = 0;
  std::string uuid;
  std::string root_path;  // as stored
  std::string identity;   // libraries.root_fs_id; empty: none stored
};

// Whether the library's folder counts as missing at `current_root` (none: not
// resolved): no folder there within the probe limit, or a folder that is not
// the library's own (database/own_folder.h), an empty mount point among them.
// The library's catalogue is read for files to look for only when the
// folder's identity is not the stored one. Blocks up to twice the probe limit.
bool root_counts_missing(database::Db& db, RootProber& prober, const StoredRoot& stored,
                         const std::optional<std::string>& current_root);

// Checks the roots the mode covers (All: every library with a root; Listed:
// the ids in `listed`; Watched: libraries with watching on, and those marked
// missing so a re-plugged drive is seen again). A root counts as present as
// root_counts_missing says. `direct` writes with set_presence_mark (user-requested checks),
// otherwise results are dropped when a user action intervened. None when the
// library list cannot be read. Blocks up to the probe limit per library.
using PresenceProgress = std::function<void(std::uint32_t library_id)>;
std::optional<PresenceCheckResult> collect_roots_for_probe(
    database::Db& db, RootPresence& presence, PresenceCheckMode mode,
    const std::set<std::uint32_t>& listed, bool direct, const PresenceProgress& progress = nullptr);

// The watcher found these watched roots gone (library id, vanished root path).
void mark_vanished_roots(database::Db& db, RootPresence& presence,
                         const std::vector<std::pair<std::uint32_t, std::string>>& entries);

// What the presence loop needs of the application. Null pointers mean "not
// registered yet": the pass does nothing.
class PresenceHost {
 public:
  virtual ~PresenceHost() = default;
  virtual database::Db* db() = 0;
  virtual RootPresence* presence() = 0;
  virtual bool portable() = 0;
  // The start-up root check switch; true when it cannot be read.
  virtual bool read_startup_root_check() = 0;
  // broadcast_data_changed(["libraries"]), then wake the analysis worker.
  virtual void notify_libraries_changed() = 0;
  // Emits "library-roots-startup-checked" with a null payload.
  virtual Result<void, std::string> emit_startup_checked() = 0;
};

inline constexpr std::chrono::milliseconds kPresenceLoopInterval{15000};

// One pass of the loop: the start-up check until it succeeds (or is switched
// off), then a Watched check.
void run_presence_pass(PresenceHost& host);

// Waits for the first wake-up, then runs a pass on every wake-up and at least
// every `interval`. Returns when the channel is closed.
void run_presence_loop(PresenceHost& host, PresenceWakeChannel& wake,
                       std::chrono::milliseconds interval = kPresenceLoopInterval);

}  // namespace orvane::infra::scan

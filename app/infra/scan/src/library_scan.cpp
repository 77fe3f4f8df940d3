// The differential synchronisation: classify every listed file against the
// catalogue snapshot, detect moves by (name, size), guard against deleting a
// whole library by mistake, write the changes, moves and removals in one
// transaction, then insert the new files, each parsed once, with their
// metadata in batches.
#include "scan/library_scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <tbb/task_group.h>

#include "audio_core/cut_off.h"
#include "audio_core/probe.h"
#include "base/logging.h"
#include "base/unicode.h"
#include "base/clock.h"
#include "catalogue_match.h"
#include "content_check.h"
#include "file_parse.h"
#include "new_file_rows.h"
#include "database/bulk_load.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/paths.h"
#include "scan/file_pass.h"
#include "scan/file_system.h"
#include "scan/root_presence.h"
#include "store_error.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

constexpr std::string_view kLog = "orvane::scan";
constexpr std::size_t kCancelEvery = 256;
// Files read ahead on the thread pool between cancel checks.
constexpr std::size_t kProbeChunk = 4096;
// New files parsed and committed together: large enough to keep the writer's
// transactions long, small enough that a restart loses little. Two batches
// of parsed rows are held at a time (one written, one parsed), about 1 KB a
// file: 1,024 keeps a first scan's peak some 2 MB lower than 2,048 at the
// same speed.
constexpr std::size_t kInsertBatch = 1024;
constexpr std::size_t kFirstInsertBatch = 256;
// New files from which a first scan builds the secondary indexes after the
// load: below it the one-off sort costs about what it saves.
constexpr std::size_t kBulkLoadFrom = 4096;
// Removals within this time of each other count as one change for the guard.
constexpr std::int64_t kRemovalWindowSecs = 3600;

struct RemovalWindow {
  std::int64_t start = 0;
  std::uint64_t removed = 0;
};

using Row = CatalogueRow;

struct Follow {
  std::optional<std::int64_t> hash;
  std::string relative_path;
  std::int64_t size_bytes;
  std::int64_t modified_at;
  std::uint32_t id;
};
struct Changed {
  const ScanEntry* entry;
  std::uint32_t id;
  std::optional<std::int64_t> hash;
};
struct Move {
  const ScanEntry* entry;
  std::uint32_t id;
};

void sat_inc(std::uint32_t& v) {
  if (v != std::numeric_limits<std::uint32_t>::max()) ++v;
}

LibrarySyncError db_failure(const DbError& e) { return LibrarySyncError::database(to_store(e)); }

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string parent_of(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

// Why the file cannot be read as audio (the reader's words), or nothing.
std::optional<std::string> unreadable_because(const std::filesystem::path& root, const ScanEntry& e) {
  if (e.size_bytes == 0) return std::string(audio_core::kTooLittleAudioReason);
  auto parsed = audio_core::parse_audio_file(database::locate_library_file(root, e.relative_path));
  if (parsed) {
    if (audio_core::too_little_audio(*parsed)) return std::string(audio_core::kTooLittleAudioReason);
    return std::nullopt;
  }
  return audio_core::parse_error_display(parsed.error());
}

// The files one scan refused, named by the classification and by the parse of
// the new files (a batch parsed while the writer stores the one before).
class Refusals {
 public:
  void add(std::string_view relative_path, std::string reason) {
    std::lock_guard lock(mutex_);
    if (kept_.size() < kRefusedFilesKept) kept_.push_back({std::string(relative_path), std::move(reason)});
  }
  std::vector<RefusedFile> take() {
    std::lock_guard lock(mutex_);
    std::sort(kept_.begin(), kept_.end(),
              [](const RefusedFile& a, const RefusedFile& b) { return a.relative_path < b.relative_path; });
    return std::move(kept_);
  }

 private:
  std::mutex mutex_;
  std::vector<RefusedFile> kept_;
};

std::optional<std::int64_t> hash_of(const std::filesystem::path& root, const ScanEntry& e) {
  auto h = database::compute_chunk_hash(database::locate_library_file(root, e.relative_path));
  if (!h) return std::nullopt;
  return static_cast<std::int64_t>(*h);
}

// What the classification needs to read from a listed file's content: whether
// it parses as audio, and its chunk hash when its time changed. A new file
// that cannot be a move is not read here: it is parsed once, when it is
// inserted with its metadata. A re-timed file whose analysed row has no hash
// is extracted whole, to be compared with the row.
struct FileProbe {
  bool readable = false;
  bool deferred = false;
  std::optional<std::int64_t> hash;
  std::string refusal;  // why it is not readable, when it was read
  std::optional<FileFormatUpdate> extracted;
};

bool needs_content_check(const CatalogueRow& row) { return !row.chunk_hash && row.analyzed; }

// (file name, size) of the rows no listed path matched: the only keys a new
// file can take a row over by.
using MoveKeys = std::set<std::pair<std::string_view, std::int64_t>>;

// Reads entries[begin, end) on the probe pool; each file is opened only when
// the classification will ask (a possible move, resized, or re-timed).
void probe_chunk(const std::filesystem::path& root, const std::vector<ScanEntry>& entries,
                 std::size_t begin, std::size_t end, const CatalogueMatch& rows,
                 const MoveKeys& move_keys, std::vector<FileProbe>& out) {
  out.clear();
  out.resize(end - begin);
  scan_probe_pool().run(end - begin, [&](std::size_t k) {
    const std::size_t i = begin + k;
    const ScanEntry& e = entries[i];
    FileProbe& probe = out[k];
    probe = {};
    const Row* row = rows.row_of(i);
    if (!row && e.size_bytes != 0 &&
        !move_keys.count({e.file_name(), static_cast<std::int64_t>(e.size_bytes)})) {
      probe.deferred = true;
      return;
    }
    auto read = [&] {
      auto refused = unreadable_because(root, e);
      probe.readable = !refused;
      if (refused) probe.refusal = std::move(*refused);
    };
    if (!row || row->size_bytes != static_cast<std::int64_t>(e.size_bytes)) {
      read();
      return;
    }
    if (row->modified_at == e.modified_at) return;
    if (needs_content_check(*row)) {
      ContentExtract content = extract_content(root, e);
      probe.readable = content.update.has_value();
      probe.hash = content.hash;
      probe.refusal = std::move(content.refusal);
      probe.extracted = std::move(content.update);
      return;
    }
    probe.hash = hash_of(root, e);
    if (!row->chunk_hash || probe.hash != row->chunk_hash) read();
  });
}

// How close a listed name is to its NFC key, in the order locate_library_file
// tries spellings: the key itself, its decomposed form, any other.
int spelling_rank(std::string_view listed, std::string_view key) {
  if (listed == key) return 0;
  return listed == to_nfd(key) ? 1 : 2;
}

// Step 1: NFC keys. Of two names that meet after NFC, the one kept is the file
// the stored path leads back to, so the row describes the file every reader
// opens: the composed name, else the decomposed one, else the first listed.
std::vector<ScanEntry> normalise(std::vector<ScanEntry> entries) {
  bool all_nfc = true;
  for (const auto& e : entries) {
    if (!(is_ascii(e.relative_path) || is_nfc(e.relative_path))) {
      all_nfc = false;
      break;
    }
  }
  if (all_nfc) return entries;
  std::vector<ScanEntry> out;
  std::vector<std::string> listed;  // each kept entry's path as listed
  std::unordered_map<std::string, std::size_t> seen;  // nfc -> index in out
  for (auto& e : entries) {
    std::string key = to_nfc(e.relative_path);
    auto [it, inserted] = seen.emplace(key, out.size());
    if (!inserted) {
      std::string& kept = listed[it->second];
      if (spelling_rank(e.relative_path, key) < spelling_rank(kept, key)) {
        logging::warn(kLog, "NFC 化で同一キーになる双子を除外: {} (採用済み: {})", kept, e.relative_path);
        kept = e.relative_path;
        e.relative_path = std::move(key);
        out[it->second] = std::move(e);
      } else {
        logging::warn(kLog, "NFC 化で同一キーになる双子を除外: {} (採用済み: {})", e.relative_path, kept);
      }
      continue;
    }
    listed.push_back(e.relative_path);
    e.relative_path = std::move(key);
    out.push_back(std::move(e));
  }
  return out;
}

Result<Row, DbError> read_row(database::Statement& st, std::string& path) {
  auto id = st.get_u32(0);
  auto text = st.get_text(1);
  auto size = st.get_i64(2);
  auto mtime = st.get_i64(3);
  auto hash = st.get_opt_i64(4);
  auto analyzed = st.get_bool(5);
  if (!id || !text || !size || !mtime || !hash || !analyzed) {
    return unexpected(DbError(!id ? id.error() : !text ? text.error() : !size ? size.error()
                              : !mtime ? mtime.error() : !hash ? hash.error() : analyzed.error()));
  }
  path = std::move(*text);
  Row r;
  r.id = *id;
  r.size_bytes = *size;
  r.modified_at = *mtime;
  r.chunk_hash = *hash;
  r.analyzed = *analyzed;
  return r;
}

// Matches the listing against the catalogue rows of the whole library, or of
// the scoped folders only (each read through the path index, so a folder-level
// sync does not read the whole catalogue). The rows stream in table order and
// the catalogue is never held in memory as a whole.
Result<void, DbError> match_snapshot(database::Db& db, const std::string& uuid,
                                     const std::optional<std::set<std::string>>& scope,
                                     CatalogueMatch& match) {
  return dbw::with_library(db, uuid, [&](Connection& c) -> Result<void, DbError> {
    constexpr std::string_view kColumns =
        "SELECT id, relative_path, size_bytes, modified_at, chunk_hash, analyzed_at IS NOT NULL "
        "FROM lib.files";
    std::string path;
    if (!scope) {
      auto st = c.prepare(kColumns);
      if (!st) return unexpected(DbError(st.error()));
      for (;;) {
        auto step = st->step();
        if (!step) return unexpected(DbError(step.error()));
        if (!*step) break;
        auto row = read_row(*st, path);
        ORVANE_TRY(row);
        match.add(path, *row);
      }
      return {};
    }
    for (const std::string& folder : *scope) {
      // Below "a/b" lie exactly the paths from "a/b/" up to "a/b0" ('0' follows '/').
      auto st = folder.empty()
                    ? c.prepare_cached(std::string(kColumns) + " WHERE instr(relative_path, '/') = 0")
                    : c.prepare_cached(std::string(kColumns) +
                                       " WHERE relative_path >= ?1 AND relative_path < ?2");
      if (!st) return unexpected(DbError(st.error()));
      const std::string from = folder + "/", to = folder + "0";
      if (!folder.empty()) {
        (void)st->bind(1, std::string_view(from));
        (void)st->bind(2, std::string_view(to));
      }
      for (;;) {
        auto step = st->step();
        if (!step) return unexpected(DbError(step.error()));
        if (!*step) break;
        auto row = read_row(*st, path);
        ORVANE_TRY(row);
        if (parent_of(path) == folder) match.add(path, *row);
      }
      st->reset();
    }
    return {};
  });
}

// The keys of lib.scan_meta under which a folder's mark is kept, by its kind.
constexpr const char* kBirthKey = "root_born_ns";
constexpr const char* kGenerationKey = "root_generation";

const char* mark_key(FolderMark::Kind kind) {
  return kind == FolderMark::Kind::Birth ? kBirthKey : kGenerationKey;
}

// What the catalogue keeps between scans in lib.scan_meta for the removal
// guard: the root's file-system identity at the last whole scan (its mark
// only once a version that reads marks has scanned it), and the removals of
// the recent past.
struct GuardState {
  std::optional<std::int64_t> dev, ino, born_ns, generation;
  std::int64_t window_start = 0, window_removed = 0;

  // The stored mark of the kind `kind`, if one is stored.
  std::optional<std::int64_t> mark(FolderMark::Kind kind) const {
    return kind == FolderMark::Kind::Birth ? born_ns : generation;
  }
};

Result<GuardState, DbError> read_guard_state(database::Db& db, const std::string& uuid) {
  return dbw::with_library(db, uuid, [](Connection& c) -> Result<GuardState, DbError> {
    GuardState g;
    auto st = c.prepare(
        "SELECT key, value FROM lib.scan_meta WHERE key IN ('root_dev', 'root_ino', 'root_born_ns', "
        "'root_generation', 'removal_window_start', 'removal_window_removed')");
    if (!st) return unexpected(DbError(st.error()));
    for (;;) {
      auto step = st->step();
      if (!step) return unexpected(DbError(step.error()));
      if (!*step) break;
      auto key = st->get_text(0);
      auto value = st->get_i64(1);
      if (!key) return unexpected(DbError(key.error()));
      if (!value) return unexpected(DbError(value.error()));
      if (*key == "root_dev") g.dev = *value;
      else if (*key == "root_ino") g.ino = *value;
      else if (*key == kBirthKey) g.born_ns = *value;
      else if (*key == kGenerationKey) g.generation = *value;
      else if (*key == "removal_window_start") g.window_start = *value;
      else g.window_removed = *value;
    }
    return g;
  });
}

Result<std::uint64_t, DbError> library_row_count(database::Db& db, const std::string& uuid) {
  return dbw::with_library(db, uuid, [](Connection& c) -> Result<std::uint64_t, DbError> {
    auto st = c.prepare("SELECT COUNT(*) FROM lib.files");
    if (!st) return unexpected(DbError(st.error()));
    auto step = st->step();
    if (!step) return unexpected(DbError(step.error()));
    auto n = st->get_i64(0);
    if (!n) return unexpected(DbError(n.error()));
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
  });
}

struct Plan {
  std::vector<std::uint32_t> kept;
  std::vector<Follow> follows;
  std::vector<Changed> changed;
  std::vector<ScanEntry*> added;  // their paths are released once stored
  std::vector<Move> moves;
  std::vector<std::uint32_t> removed;
};

Result<void, DbError> run(Result<std::int64_t, database::SqliteError> r) {
  if (!r) return unexpected(DbError(r.error()));
  return {};
}

template <typename... Args>
Result<void, DbError> exec(Connection& c, std::string_view sql, Args&&... args) {
  auto st = c.prepare_cached(sql);
  if (!st) return unexpected(DbError(st.error()));
  int index = 1;
  (void)std::initializer_list<int>{([&] {
    auto b = st->bind(index++, args);
    (void)b;
  }(), 0)...};
  return run(st->execute());
}

// The id the next new file follows: above every id the library, its
// high-water mark and its collection items ever used, so ids are never reused.
Result<std::int64_t, DbError> id_base(Connection& c, std::int64_t list_max) {
  std::int64_t base = list_max;
  for (const char* q : {"SELECT COALESCE(MAX(id), 0) FROM lib.files",
                        "SELECT COALESCE((SELECT value FROM lib.scan_meta WHERE key = 'file_id_hwm'), 0)"}) {
    auto st = c.prepare_cached(q);
    if (!st) return unexpected(DbError(st.error()));
    auto step = st->step();
    if (!step) return unexpected(DbError(step.error()));
    auto v = st->get_i64(0);
    st->reset();
    if (!v) return unexpected(DbError(v.error()));
    base = std::max(base, *v);
  }
  return base;
}

Result<void, DbError> set_id_hwm(Connection& c, std::int64_t base) {
  return exec(c, "INSERT INTO lib.scan_meta (key, value) VALUES ('file_id_hwm', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              base);
}

Result<void, DbError> commit_catalogue(Connection& c, const Plan& plan,
                                       const std::vector<ScanEntry>& entries, bool whole,
                                       std::int64_t list_max,
                                       const std::optional<FolderIdentity>& identity,
                                       const RemovalWindow& window) {
  auto tx = database::begin_catalogue_write(c);
  if (!tx) return unexpected(DbError(tx.error()));
  auto base = id_base(c, list_max);
  ORVANE_TRY(base);
  for (const auto& f : plan.follows) {
    if (auto r = exec(c, "UPDATE lib.files SET modified_at = ?1, chunk_hash = COALESCE(?2, chunk_hash) WHERE id = ?3",
                      f.modified_at, f.hash, static_cast<std::int64_t>(f.id));
        !r) return r;
  }
  for (const auto& ch : plan.changed) {
    const auto id = static_cast<std::int64_t>(ch.id);
    if (auto r = exec(c, "UPDATE lib.files SET size_bytes = ?1, modified_at = ?2, analyzed_at = NULL, chunk_hash = ?3 WHERE id = ?4",
                      static_cast<std::int64_t>(ch.entry->size_bytes), ch.entry->modified_at, ch.hash, id);
        !r) return r;
    if (auto r = exec(c, "DELETE FROM lib.file_metadata WHERE file_id = ?1", id); !r) return r;
    if (auto r = exec(c, "DELETE FROM wf.waveforms WHERE file_id = ?1", id); !r) return r;
  }
  for (const auto& m : plan.moves) {
    if (auto r = exec(c, "UPDATE lib.files SET relative_path = ?1, file_name = ?2, modified_at = ?3 WHERE id = ?4",
                      std::string_view(m.entry->relative_path), m.entry->file_name(),
                      m.entry->modified_at, static_cast<std::int64_t>(m.id));
        !r) return r;
  }
  for (std::uint32_t rid : plan.removed) {
    const auto id = static_cast<std::int64_t>(rid);
    for (const char* q : {"DELETE FROM lib.files WHERE id = ?1", "DELETE FROM lib.file_metadata WHERE file_id = ?1",
                          "DELETE FROM lib.file_tags WHERE file_id = ?1", "DELETE FROM wf.waveforms WHERE file_id = ?1"}) {
      if (auto r = exec(c, q, id); !r) return r;
    }
  }
  if (whole) {
    // The coloured folders are few: each listed file marks those above it.
    auto st = c.prepare("SELECT path FROM lib.dir_colors");
    if (!st) return unexpected(DbError(st.error()));
    std::map<std::string, bool, std::less<>> coloured;  // path -> holds a listed file
    for (;;) {
      auto step = st->step();
      if (!step) return unexpected(DbError(step.error()));
      if (!*step) break;
      if (auto p = st->get_text(0)) coloured.emplace(std::move(*p), false);
    }
    if (!coloured.empty()) {
      for (const auto& e : entries) {
        std::string_view p = e.relative_path;
        for (auto slash = p.rfind('/'); slash != std::string_view::npos; slash = p.rfind('/')) {
          p = p.substr(0, slash);
          if (slash == 0) break;
          if (auto it = coloured.find(p); it != coloured.end()) it->second = true;
        }
      }
    }
    std::vector<std::string> stale;
    for (const auto& [p, seen] : coloured) {
      if (!seen) stale.push_back(p);
    }
    for (const auto& p : stale) {
      if (auto r = exec(c, "DELETE FROM lib.dir_colors WHERE path = ?1", std::string_view(p)); !r) return r;
    }
  }
  if (auto r = set_id_hwm(c, *base); !r) return r;
  std::vector<std::pair<const char*, std::int64_t>> meta = {
      {"removal_window_start", window.start},
      {"removal_window_removed", static_cast<std::int64_t>(std::min<std::uint64_t>(window.removed, INT64_MAX))}};
  if (identity) {
    meta.emplace_back("root_dev", static_cast<std::int64_t>(identity->dev));
    meta.emplace_back("root_ino", static_cast<std::int64_t>(identity->ino));
    if (identity->mark) meta.emplace_back(mark_key(identity->mark->kind), identity->mark->value);
  }
  for (auto [key, value] : meta) {
    if (auto r = exec(c, "INSERT INTO lib.scan_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      std::string_view(key), value);
        !r) return r;
  }
  // A mark of the folder scanned before, or of another kind, would tell this
  // folder from itself next time.
  for (const char* key : {kBirthKey, kGenerationKey}) {
    if (!identity || !identity->mark || std::string_view(key) != mark_key(identity->mark->kind)) {
      if (auto r = exec(c, "DELETE FROM lib.scan_meta WHERE key = ?1", std::string_view(key)); !r) return r;
    }
  }
  if (auto done = tx->commit(); !done) return unexpected(DbError(done.error()));
  return {};
}

// A task group that is always waited for, whichever way the scan returns.
class WaitingTaskGroup {
 public:
  WaitingTaskGroup() = default;
  WaitingTaskGroup(const WaitingTaskGroup&) = delete;
  WaitingTaskGroup& operator=(const WaitingTaskGroup&) = delete;
  ~WaitingTaskGroup() { group_.wait(); }
  template <typename F>
  void run(F&& f) { group_.run(std::forward<F>(f)); }
  void wait() { group_.wait(); }

 private:
  tbb::task_group group_;
};

// Frees the text's memory (assigning an empty string would keep it).
void release_path(ScanEntry& e) { std::string().swap(e.relative_path); }

// Parses files[begin, end) on the probe pool, once each.
void prepare_new_rows(const std::filesystem::path& root, const std::vector<ScanEntry*>& files,
                      std::size_t begin, std::size_t end, std::vector<NewRow>& out, Refusals& refusals) {
  out.clear();
  out.resize(end - begin);
  std::vector<std::string> failures(end - begin);
  parse_files(root, begin, end, [&](std::size_t i) { return std::string_view(files[i]->relative_path); },
              embedded_ucs_lookup(), [&](std::size_t k, ParsedFile&& parsed) {
                out[k] = parsed.info ? NewRow(build_file_update(*parsed.info, parsed.ucs)) : NewRow();
                failures[k] = parsed.info ? std::string() : std::move(parsed.failure);
              });
  // Named only now: a file whose length only the decoder tells fails on a
  // worker and is parsed again here, and only that last parse is its outcome.
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (!out[k]) refusals.add(files[begin + k]->relative_path, std::move(failures[k]));
  }
}

// One batch of new files: each readable one inserted once, with its format
// values and metadata rows, in one transaction; the ids given are appended.
// The rows are freed by the parse that refills their vector, off the writer.
Result<void, DbError> insert_new_files(Connection& c, const ScanEntry* const* files,
                                       const std::vector<NewRow>& rows, std::int64_t list_max,
                                       std::int64_t scanned_at, std::int64_t analyzed_at,
                                       std::vector<std::uint32_t>& new_ids) {
  auto tx = database::begin_catalogue_write(c);
  if (!tx) return unexpected(DbError(tx.error()));
  auto base = id_base(c, list_max);
  ORVANE_TRY(base);
  auto last = store_new_rows(c, files, rows, *base, scanned_at, analyzed_at, new_ids);
  ORVANE_TRY(last);
  const std::int64_t id = *last;
  if (auto r = set_id_hwm(c, id); !r) return r;
  if (auto done = tx->commit(); !done) return unexpected(DbError(done.error()));
  return {};
}

// What every step of one scan works on.
struct ScanJob {
  database::Db& db;
  std::uint32_t library_id;
  const std::string& library_uuid;
  const std::filesystem::path& root;
  std::int64_t scanned_at;
  FairGate& write_gate;
  const ScanOptions& options;
  Refusals& refusals;

  bool cancelled() const { return options.cancelled && options.cancelled(); }
};

std::optional<std::set<std::string>> nfc_scope(std::optional<std::set<std::string>> scope) {
  if (scope) {
    std::set<std::string> nfc;
    for (const auto& p : *scope) nfc.insert(to_nfc(p));
    scope = std::move(nfc);
  }
  return scope;
}

// The rows without a stored hash whose file kept its size but not its time:
// each is read to verify it, and that is what the progress counts.
std::uint32_t count_verifications(const std::vector<ScanEntry>& entries, const CatalogueMatch& rows) {
  std::uint32_t verify_total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Row* row = rows.row_of(i);
    if (row && row->size_bytes == static_cast<std::int64_t>(entries[i].size_bytes) &&
        row->modified_at != entries[i].modified_at && needs_content_check(*row)) {
      sat_inc(verify_total);
    }
  }
  return verify_total;
}

// The rows without a hash compared with their re-extracted files.
struct ContentChecks {
  std::uint32_t total = 0, done = 0, kept = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Every listed file against its row: kept, changed, a follow (same content,
// new time) or added; the files that cannot be read are skipped.
Result<Plan, LibrarySyncError> classify_entries(const ScanJob& job, std::vector<ScanEntry>& entries,
                                                const CatalogueMatch& rows, ContentChecks& checks,
                                                ScanSummary& summary) {
  Plan plan;
  std::vector<FileProbe> probes;
  MoveKeys move_keys;
  for (const VanishedRow& v : rows.vanished()) move_keys.emplace(v.name, v.size_bytes);
  for (std::size_t chunk = 0; chunk < entries.size(); chunk += kProbeChunk) {
    if (job.cancelled()) return unexpected(LibrarySyncError::cancelled());
    const std::size_t chunk_end = std::min(entries.size(), chunk + kProbeChunk);
    probe_chunk(job.root, entries, chunk, chunk_end, rows, move_keys, probes);
    for (std::size_t i = chunk; i < chunk_end; ++i) {
      if (i != chunk && i % kCancelEvery == 0 && job.cancelled()) {
        return unexpected(LibrarySyncError::cancelled());
      }
      ScanEntry& e = entries[i];
      const FileProbe& probe = probes[i - chunk];
      const Row* found = rows.row_of(i);
      auto refuse = [&] {
        sat_inc(summary.skipped);
        job.refusals.add(e.relative_path, probe.refusal);
      };
      if (!found) {
        if (probe.readable || probe.deferred) plan.added.push_back(&e); else refuse();
        continue;
      }
      // Every matched row is kept or changed; the rows no file matched are
      // the match's vanished rows.
      const Row& row = *found;
      auto keep = [&] { plan.kept.push_back(row.id); };
      auto change = [&](std::optional<std::int64_t> hash) {
        plan.changed.push_back({&e, row.id, hash});
      };
      if (row.size_bytes != static_cast<std::int64_t>(e.size_bytes)) {
        if (probe.readable) change(std::nullopt); else { refuse(); keep(); }
        continue;
      }
      if (row.modified_at == e.modified_at) {
        keep();
        continue;
      }
      sat_inc(summary.rechecked);
      if (job.cancelled()) return unexpected(LibrarySyncError::cancelled());
      auto follow = [&](std::optional<std::int64_t> hash) {
        keep();
        plan.follows.push_back({hash, e.relative_path, static_cast<std::int64_t>(e.size_bytes), e.modified_at, row.id});
      };
      if (needs_content_check(row)) {
        // The same format values and metadata rows: only the time changed, so
        // the row stays and learns its hash.
        if (!probe.extracted) {
          refuse();
          keep();
        } else {
          auto same = probe.hash ? matches_stored_content(job.db, job.library_uuid, row.id, *probe.extracted)
                                 : Result<bool, DbError>(false);
          if (!same) return unexpected(db_failure(same.error()));
          if (*same) {
            follow(probe.hash);
            sat_inc(checks.kept);
          } else {
            change(probe.hash);
          }
        }
        sat_inc(checks.done);
        if (job.options.progress && (checks.done % 50 == 0 || checks.done == checks.total)) {
          job.options.progress(checks.done, checks.total);
        }
      } else if (row.chunk_hash && probe.hash == row.chunk_hash) {
        follow(std::nullopt);
      } else if (probe.readable) {
        change(probe.hash);
      } else {
        refuse();
        keep();
      }
    }
  }
  return plan;
}

void log_content_checks(const ScanJob& job, const ContentChecks& checks) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - checks.started);
  logging::record(logging::Level::Info, kLog, "照合フェーズ完了 (ハッシュ未記録の行を Pass A の抽出で照合)",
                  {{"library_id", std::to_string(job.library_id)},
                   {"verified", std::to_string(checks.done)},
                   {"kept", std::to_string(checks.kept)},
                   {"reanalyze", std::to_string(checks.done > checks.kept ? checks.done - checks.kept : 0)},
                   {"elapsed_ms", std::to_string(elapsed.count())}});
}

// A new file takes over the row of a vanished file with its name and size
// when exactly one such row exists and no other new file took it; the
// vanished rows left are removed.
void pair_moves(Plan& plan, const CatalogueMatch& rows) {
  std::unordered_set<std::uint32_t> claimed;
  if (!plan.added.empty() && !rows.vanished().empty()) {
    std::map<std::pair<std::string_view, std::int64_t>, std::vector<std::uint32_t>> vanished;
    for (const VanishedRow& v : rows.vanished()) vanished[{v.name, v.size_bytes}].push_back(v.id);
    std::vector<ScanEntry*> still_new;
    for (ScanEntry* e : plan.added) {
      auto it = vanished.find({e->file_name(), static_cast<std::int64_t>(e->size_bytes)});
      if (it != vanished.end() && it->second.size() == 1 && !claimed.count(it->second[0])) {
        claimed.insert(it->second[0]);
        plan.moves.push_back({e, it->second[0]});
      } else {
        still_new.push_back(e);
      }
    }
    plan.added = std::move(still_new);
  }
  for (const VanishedRow& v : rows.vanished()) {
    if (!claimed.count(v.id)) plan.removed.push_back(v.id);
  }
}

// An unmounted disk leaves an empty mount point, and a wrongly rebound root
// an unrelated folder: both look like "every file was deleted". The change
// is judged against the whole library, whatever the batch covers, and
// together with the removals of the recent past, so that neither a watcher
// batch of a few folders nor a deletion spread over several batches slips
// past the guard. Gives the removal window the commit leaves behind.
Result<RemovalWindow, LibrarySyncError> guard_removals(
    const ScanJob& job, const Plan& plan, bool scoped, std::size_t matched_rows,
    const std::optional<FolderIdentity>& identity_now) {
  auto guard = read_guard_state(job.db, job.library_uuid);
  if (!guard) return unexpected(db_failure(guard.error()));
  const auto removing = static_cast<std::uint64_t>(plan.removed.size());
  RemovalWindow window;
  if (guard->window_removed > 0 && job.scanned_at >= guard->window_start &&
      job.scanned_at - guard->window_start < kRemovalWindowSecs) {
    window = {guard->window_start, static_cast<std::uint64_t>(guard->window_removed)};
  }
  const bool identity_known = identity_now && guard->dev && guard->ino;
  const bool identity_changed =
      identity_known && (static_cast<std::uint64_t>(*guard->dev) != identity_now->dev ||
                         static_cast<std::uint64_t>(*guard->ino) != identity_now->ino);
  // A folder deleted and made again at the path can be given the freed inode
  // back, whether the program saw it go or was not running: its mark tells it
  // from the folder scanned. A mark not stored yet (a catalogue an earlier
  // version scanned) is taken as the folder's own and stored by this scan.
  const bool remade = identity_known && !identity_changed && identity_now->mark &&
                      guard->mark(identity_now->mark->kind).has_value() &&
                      *guard->mark(identity_now->mark->kind) != identity_now->mark->value;
  // A folder with a new identity (a copy put back, the disk in another port)
  // is still the library's when it holds catalogued files by name and size;
  // one that holds none (an empty mount point, an unrelated folder) is not.
  // Only a whole comparison can tell: a batch of a few folders may list none
  // of the files the folder holds.
  const bool holds_its_files = !plan.kept.empty() || !plan.follows.empty() || !plan.moves.empty();
  const bool foreign = identity_changed && !scoped && !holds_its_files;
  // A confirmation names the library's own folder; another folder at its
  // path is not where those files were.
  const bool confirmed = job.options.confirm_mass_removal && !foreign;
  // A folder of another identity that holds some of the files (a backup, a
  // re-synced cloud folder, a copy restored by hand, the folder deleted and
  // copied back) may lack the others only because the copy is incomplete:
  // whatever their share, its removals wait for the user's word, which alone
  // moves the library into it. One made again on the same device is never
  // another file system at the path: a confirmation can go.
  const bool another_copy = identity_changed || remade;
  // The window's rescan once the user answered its question: the word for
  // the library's own folder.
  const bool confirmed_here = job.options.confirm_in_same_folder && identity_known && !foreign;
  if (removing > 0 && !confirmed) {
    std::uint64_t rows_now = matched_rows;
    if (scoped) {
      auto counted = library_row_count(job.db, job.library_uuid);
      if (!counted) return unexpected(db_failure(counted.error()));
      rows_now = *counted;
    }
    const std::uint64_t before = rows_now + window.removed;
    const std::uint64_t gone = window.removed + removing;
    const bool all = removing >= rows_now;
    const bool most = before >= kMassRemovalMinRows &&
                      static_cast<double>(gone) >= kMassRemovalShare * static_cast<double>(before);
    if ((all || most || another_copy) && !confirmed_here) {
      auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
      };
      const std::string_view held = another_copy ? "別のフォルダに置き換わったライブラリの削除を保留 (確認待ち)"
                                                 : "大量削除になるスキャンを中止 (確認待ち)";
      logging::record(logging::Level::Warn, kLog, held,
                      {{"library_id", std::to_string(job.library_id)},
                       {"removing", std::to_string(removing)},
                       {"recently_removed", std::to_string(window.removed)},
                       {"rows", std::to_string(rows_now)},
                       {"another_folder", another_copy ? "true" : "false"},
                       {"scoped", scoped ? "true" : "false"}});
      auto held_error = LibrarySyncError::mass_removal(clamp(gone), clamp(before), foreign);
      // What a confirmation would take out now: the window's earlier removals are gone already.
      held_error.leaving = clamp(removing);
      held_error.registered = clamp(rows_now);
      return unexpected(std::move(held_error));
    }
  }
  // What this commit leaves in the window: a confirmation starts afresh.
  if (confirmed || confirmed_here) {
    window = {job.scanned_at, 0};
  } else if (removing > 0) {
    if (window.removed == 0) window.start = job.scanned_at;
    window.removed += removing;
  }
  return window;
}

// A follow whose file changed again since it was matched is left to the next
// scan, which matches it afresh.
void drop_stale_follows(const ScanJob& job, Plan& plan) {
  std::size_t before = plan.follows.size();
  std::erase_if(plan.follows, [&](const Follow& f) {
    auto info = real_file_system().stat(database::locate_library_file(job.root, f.relative_path), false);
    return !info || static_cast<std::int64_t>(info->size_bytes) != f.size_bytes ||
           std::max<std::int64_t>(info->mtime_secs, 0) != f.modified_at;
  });
  if (plan.follows.size() != before) {
    logging::record(logging::Level::Info, kLog,
                    "照合後にファイルが変わった行の mtime 追従を見送り (次のスキャンで再照合)",
                    {{"library_id", std::to_string(job.library_id)},
                     {"dropped", std::to_string(before - plan.follows.size())}});
  }
}

// The highest file id a collection lists in this library: new ids start above it.
Result<std::int64_t, DbError> largest_listed_file_id(database::Db& db, std::uint32_t library_id) {
  return dbw::with_core(db, [&](Connection& c) -> Result<std::int64_t, DbError> {
    auto st = c.prepare("SELECT COALESCE(MAX(file_id), 0) FROM list_items WHERE library_id = ?1");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, static_cast<std::int64_t>(library_id));
    auto step = st->step();
    if (!step) return unexpected(DbError(step.error()));
    auto v = st->get_i64(0);
    if (!v) return unexpected(DbError(v.error()));
    return *v;
  });
}

// The audio features of changed and removed files no longer describe them.
Result<void, DbError> purge_stale_features(database::Db& db, const std::string& library_uuid,
                                           const Plan& plan) {
  return dbw::with_analysis_mut(db, [&](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    std::vector<std::uint32_t> ids;
    for (const auto& ch : plan.changed) ids.push_back(ch.id);
    ids.insert(ids.end(), plan.removed.begin(), plan.removed.end());
    for (std::uint32_t id : ids) {
      if (auto r = exec(c, "DELETE FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2",
                        std::string_view(library_uuid), static_cast<std::int64_t>(id));
          !r) return r;
    }
    if (auto done = tx->commit(); !done) return unexpected(DbError(done.error()));
    return {};
  });
}

// Whether the secondary indexes were dropped for a bulk load.
bool drop_indexes_for_load(const ScanJob& job) {
  SharedGateGuard gate(job.write_gate);
  return dbw::with_library_mut_existing(job.db, job.library_uuid, [](Connection& c) {
           return database::drop_deferred_indexes(c, "lib");
         }).has_value();
}

Result<void, DbError> restore_indexes_after_load(const ScanJob& job, bool indexes_dropped) {
  SharedGateGuard gate(job.write_gate);
  return dbw::with_library_mut_existing(job.db, job.library_uuid, [&](Connection& c) -> Result<void, DbError> {
    return indexes_dropped ? database::restore_deferred_indexes(c, "lib") : Result<void, DbError>{};
  });
}

// New files go in batches, each committed with its metadata: a scan that
// stops (a crash an hour into a first scan) resumes from the last batch,
// whose rows the next scan finds unchanged. The removal guard has judged
// the whole change before this point. The next batch is parsed on the
// thread pool while the writer stores this one; the first batch is small
// so that the writer starts at once. `current` holds the first batch's rows
// once `first_parse` is done. Gives what stopped the load, if anything did.
std::optional<LibrarySyncError> insert_added_files(const ScanJob& job, Plan& plan,
                                                   std::vector<NewRow>& current, std::size_t first_end,
                                                   WaitingTaskGroup& first_parse, std::int64_t list_max,
                                                   ScanSummary& summary, std::vector<std::uint32_t>& new_ids) {
  std::optional<LibrarySyncError> stopped;
  const std::int64_t analyzed_at = std::max<std::int64_t>(now_unix_secs(), 0);
  const std::size_t n = plan.added.size();
  const auto total = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
  if (job.options.add_progress) job.options.add_progress(0, total, "");
  std::vector<NewRow> next;
  std::size_t end = first_end;
  first_parse.wait();
  // Each batch is stamped with the generation in force on core.db while the
  // writer stores the next one: another file, another connection. The
  // writer waits for a stamp only when it holds no part of the gate.
  std::future<Result<void, DbError>> stamping;
  auto stamped = [&]() -> Result<void, DbError> {
    if (!stamping.valid()) return {};
    return stamping.get();
  };
  for (std::size_t begin = 0; begin < n;) {
    const std::size_t next_end = std::min(n, end + kInsertBatch);
    tbb::task_group ahead;
    if (end < n) ahead.run([&] { prepare_new_rows(job.root, plan.added, end, next_end, next, job.refusals); });
    for (const NewRow& row : current) {
      if (!row) sat_inc(summary.skipped);
    }
    const std::size_t first_new = new_ids.size();
    Result<void, DbError> written;
    {
      SharedGateGuard gate(job.write_gate);
      written = dbw::with_library_mut_existing(job.db, job.library_uuid, [&](Connection& c) {
        return insert_new_files(c, plan.added.data() + begin, current, list_max, job.scanned_at,
                                analyzed_at, new_ids);
      });
    }
    ahead.wait();
    if (written) written = stamped();
    if (!written) {
      stopped = db_failure(written.error());
      break;
    }
    stamping = std::async(std::launch::async, [&, ids = std::vector<std::uint32_t>(
                                                       new_ids.begin() + first_new, new_ids.end())] {
      SharedGateGuard gate(job.write_gate);
      return stamp_full_scan_generation(job.db, job.library_uuid, ids);
    });
    if (job.options.add_progress) {
      job.options.add_progress(static_cast<std::uint32_t>(std::min<std::size_t>(end, UINT32_MAX)),
                               total, plan.added[end - 1]->relative_path);
    }
    // A stored file's path is not read again: freed now, it makes room
    // for the batches still to come instead of staying to the end.
    for (std::size_t k = begin; k < end; ++k) release_path(*plan.added[k]);
    std::swap(current, next);
    begin = end;
    end = next_end;
    if (begin < n && job.cancelled()) {
      stopped = LibrarySyncError::cancelled();
      break;
    }
  }
  if (auto last = stamped(); !last && !stopped) stopped = db_failure(last.error());
  return stopped;
}

// The identity presence checks compare against: the folder this complete
// scan found its files in.
Result<void, DbError> store_root_identity(database::Db& db, std::uint32_t library_id,
                                          const FolderIdentity& identity) {
  return dbw::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    return exec(c, "UPDATE libraries SET root_fs_id = ?1 WHERE id = ?2",
                std::string_view(format_root_identity(identity.dev, identity.ino)),
                static_cast<std::int64_t>(library_id));
  });
}

// The ids of the library's rows that stay.
Result<database::FileIdSet, LibrarySyncError> surviving_file_ids(const ScanJob& job, bool scoped,
                                                                 const Plan& plan,
                                                                 const std::vector<std::uint32_t>& new_ids) {
  database::FileIdSet valid;
  if (scoped) {
    auto all = database::list_library_file_ids(job.db, job.library_uuid);
    if (!all) return unexpected(db_failure(all.error()));
    valid = std::move(*all);
  } else {
    valid.reserve(plan.kept.size() + plan.changed.size() + plan.moves.size() + new_ids.size());
    valid.insert(plan.kept.begin(), plan.kept.end());
    for (const auto& ch : plan.changed) valid.insert(ch.id);
    for (const auto& m : plan.moves) valid.insert(m.id);
    valid.insert(new_ids.begin(), new_ids.end());
  }
  return valid;
}

// List memberships and generation stamps of every id of this library not in
// `valid` are pruned.
Result<void, LibrarySyncError> prune_departed_ids(const ScanJob& job, bool scoped,
                                                  const database::FileIdSet& valid) {
  // A catalogue made from nothing this run has new file ids: collection
  // members that point into the library are not its orphans.
  auto new_catalogue = database::has_new_catalogue_mark(job.db, job.library_uuid);
  if (!new_catalogue) return unexpected(db_failure(new_catalogue.error()));
  if (*new_catalogue) {
    logging::record(logging::Level::Info, kLog, "新しいカタログのためコレクションの整理を省略",
                    {{"library_uuid", std::string(job.library_uuid)}});
    // Only a whole scan has seen every file of the new catalogue.
    if (!scoped) {
      if (auto cleared = database::clear_new_catalogue_mark(job.db, job.library_uuid); !cleared) {
        return unexpected(db_failure(cleared.error()));
      }
    }
  } else if (auto pruned = database::prune_list_items(job.db, job.library_id, valid); !pruned) {
    return unexpected(db_failure(pruned.error()));
  }
  if (auto pruned = database::prune_file_scan_gens(job.db, job.library_uuid, valid); !pruned) {
    return unexpected(db_failure(pruned.error()));
  }
  return {};
}

// Each refused file with the reader's words, so the log says why a file is
// not in the catalogue; past the kept ones, how many more.
void log_refusals(const ScanSummary& summary) {
  for (const RefusedFile& f : summary.refused) {
    logging::record(logging::Level::Warn, kLog, "音声として読めないため登録しませんでした",
                    {{"path", f.relative_path}, {"reason", f.reason}});
  }
  if (summary.skipped > summary.refused.size()) {
    logging::record(logging::Level::Warn, kLog, "ほかにも音声として読めないファイルがあります (登録していません)",
                    {{"count", std::to_string(summary.skipped - summary.refused.size())}});
  }
}

void fill_counts(ScanSummary& summary, const Plan& plan, std::size_t listed,
                 const database::FileIdSet& valid, std::vector<std::uint32_t> new_ids) {
  const auto scanned = listed > summary.skipped ? listed - summary.skipped : 0;
  summary.scanned = static_cast<std::uint32_t>(std::min<std::size_t>(scanned, UINT32_MAX));
  summary.unchanged = static_cast<std::uint32_t>(plan.kept.size());
  summary.added = static_cast<std::uint32_t>(new_ids.size());
  summary.updated = static_cast<std::uint32_t>(plan.changed.size());
  summary.removed = static_cast<std::uint32_t>(plan.removed.size());
  summary.moved = static_cast<std::uint32_t>(plan.moves.size());
  summary.valid_ids.assign(valid.begin(), valid.end());
  std::sort(summary.valid_ids.begin(), summary.valid_ids.end());
  summary.written_ids = std::move(new_ids);
  for (const auto& ch : plan.changed) summary.written_ids.push_back(ch.id);
  std::sort(summary.written_ids.begin(), summary.written_ids.end());
}

}  // namespace

Result<ScanSummary, LibrarySyncError> scan_library(database::Db& db, std::uint32_t library_id,
                                                   const std::string& library_uuid,
                                                   const std::filesystem::path& root,
                                                   std::vector<ScanEntry> entries,
                                                   std::int64_t scanned_at, FairGate& write_gate,
                                                   const ScanOptions& options) {
  Refusals refusals;
  const ScanJob job{db, library_id, library_uuid, root, scanned_at, write_gate, options, refusals};
  ScanSummary summary;
  entries = normalise(std::move(entries));
  const std::optional<std::set<std::string>> scope = nfc_scope(options.scope);
  CatalogueMatch rows(entries);
  if (auto matched = match_snapshot(db, library_uuid, scope, rows); !matched) {
    return unexpected(db_failure(matched.error()));
  }

  ContentChecks checks;
  checks.total = count_verifications(entries, rows);
  if (checks.total && options.progress) options.progress(0, checks.total);

  auto classified = classify_entries(job, entries, rows, checks, summary);
  if (!classified) return unexpected(std::move(classified.error()));
  if (checks.total) log_content_checks(job, checks);
  Plan plan = std::move(*classified);
  pair_moves(plan, rows);
  const std::size_t matched_rows = rows.row_count();
  rows.release();

  std::optional<FolderIdentity> identity_now;
  if (auto found = real_file_system().identity(root)) identity_now = *found;
  auto window = guard_removals(job, plan, scope.has_value(), matched_rows, identity_now);
  if (!window) return unexpected(std::move(window.error()));
  if (options.plan_only) {
    std::vector<std::uint32_t> would_add(plan.added.size());
    fill_counts(summary, plan, entries.size(), {}, std::move(would_add));
    return summary;
  }

  // The first new files are parsed while the changes are committed.
  std::vector<NewRow> current;
  const std::size_t first_end = std::min(plan.added.size(), kFirstInsertBatch);
  WaitingTaskGroup first_parse;
  if (first_end > 0) {
    first_parse.run([&] { prepare_new_rows(root, plan.added, 0, first_end, current, refusals); });
  }

  summary.gate = std::make_unique<SharedGateGuard>(write_gate);

  drop_stale_follows(job, plan);
  auto list_max = largest_listed_file_id(db, library_id);
  if (!list_max) return unexpected(db_failure(list_max.error()));

  if (!plan.changed.empty() || !plan.removed.empty()) {
    if (auto purged = purge_stale_features(db, library_uuid, plan); !purged) {
      return unexpected(db_failure(purged.error()));
    }
  }

  std::vector<std::uint32_t> new_ids;
  // The library must exist already: a scan never recreates a deleted library.
  auto committed = dbw::with_library_mut_existing(db, library_uuid, [&](Connection& c) {
    return commit_catalogue(c, plan, entries, !scope, *list_max,
                            scope ? std::nullopt : identity_now, *window);
  });
  if (!committed) return unexpected(db_failure(committed.error()));
  if (!scope && options.full_scan_mode != 0) {
    if (auto begun = database::begin_full_scan_generation(db, library_uuid,
                                                          options.full_scan_mode == 2);
        !begun) {
      return unexpected(LibrarySyncError::full_scan_state_save(to_store(begun.error())));
    }
  }
  summary.gate.reset();
  // A new library's first load: its secondary indexes are built once, after
  // the rows are in, rather than row by row, and the catalogue is not mapped
  // while it grows. Dropping them is only a speed matter, so a refusal lets
  // the load go on with them.
  const bool bulk_load = !scope && matched_rows == 0 && plan.added.size() >= kBulkLoadFrom;
  const bool indexes_dropped = bulk_load && drop_indexes_for_load(job);
  std::optional<LibrarySyncError> stopped;
  if (!plan.added.empty()) {
    stopped = insert_added_files(job, plan, current, first_end, first_parse, *list_max, summary, new_ids);
  }
  // The listing is not read past this point (only the plan's ids and counts
  // are): it goes before the index build and the pruning add their own.
  const std::size_t listed = entries.size();
  std::vector<ScanEntry*>().swap(plan.added);
  std::vector<ScanEntry>().swap(entries);
  if (bulk_load) {
    // Also after a failed or cancelled load: the rows already in stay.
    auto restored = restore_indexes_after_load(job, indexes_dropped);
    if (!restored && !stopped) stopped = db_failure(restored.error());
  }
  if (stopped) return unexpected(std::move(*stopped));
  summary.gate = std::make_unique<SharedGateGuard>(write_gate);

  if (!scope && identity_now) {
    if (auto stored = store_root_identity(db, library_id, *identity_now); !stored) {
      return unexpected(db_failure(stored.error()));
    }
  }

  auto valid = surviving_file_ids(job, scope.has_value(), plan, new_ids);
  if (!valid) return unexpected(std::move(valid.error()));
  if (auto pruned = prune_departed_ids(job, scope.has_value(), *valid); !pruned) {
    return unexpected(std::move(pruned.error()));
  }
  fill_counts(summary, plan, listed, *valid, std::move(new_ids));
  summary.refused = refusals.take();
  if (options.log_refusals) log_refusals(summary);
  return summary;
}

}  // namespace orvane::infra::scan

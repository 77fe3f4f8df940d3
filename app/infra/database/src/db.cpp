// Opening the data-folder databases and library connections; the wrappers'
// locking; pragmas; folder removal with retries.
#include "database/db.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/durable_file.h"
#include "base/library_uuid.h"
#include "base/logging.h"
#include "base/result.h"
#include "database/bulk_load.h"
#include "database/catalogue_attempts.h"
#include "database/collection_touches.h"
#include "database/damage.h"
#include "database/damaged_files.h"
#include "database/migrations.h"
#include "db_state.h"

namespace orvane::infra::database {

namespace {
constexpr std::string_view kLogDb = "orvane::db";
constexpr int kBusyTimeoutMs = 5000;

// The refusal of a library whose catalogue is damaged: where and what.
std::string damaged_catalogue_text(const std::filesystem::path& file, std::string_view reason) {
  return fmt::format("ライブラリのデータベースが壊れています ({}): {}", file.string(), reason);
}

std::string lossy(const std::filesystem::path& path) { return path.string(); }
}  // namespace

[[noreturn]] void stop_on_poisoned_lock(std::string_view message) {
  logging::error(kLog, "{}", message);
  throw LockPoisonedStop(std::string(message));
}

// ---- Db ----------------------------------------------------------------------

Db::Db(std::unique_ptr<State> state) : state_(std::move(state)) {}
Db::Db(Db&&) noexcept = default;
Db& Db::operator=(Db&&) noexcept = default;
Db::~Db() = default;

const std::filesystem::path& Db::data_dir() const { return state_->data_dir; }
bool Db::sandbox() const { return state_->sandbox; }
const SmartUcsMigrationReport& Db::smart_ucs_report() const { return state_->smart_ucs_report; }
RootResolverTable& Db::root_resolver() { return state_->root_resolver; }
const RootResolverTable& Db::root_resolver() const { return state_->root_resolver; }

// ---- pragmas -----------------------------------------------------------------

Result<void, DbError> apply_connection_pragmas(Connection& conn, std::string_view label) {
  ORVANE_TRY(conn.execute_batch("PRAGMA foreign_keys = 'ON'"));
  // Never memory-mapped, this file nor any attached later: a file cut short
  // under the program would end it (SIGBUS) at the next read past its new
  // end, while read() comes back short and SQLite takes the page for damage.
  ORVANE_TRY(conn.execute_batch("PRAGMA mmap_size = 0"));

  auto read_mode = [&](std::string_view sql) -> SqlResult<std::string> {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(sql));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return unexpected(SqliteError::no_row());
    return stmt.get_text(0);
  };
  auto mode = read_mode("PRAGMA journal_mode = 'WAL'");
  if (!mode) mode = read_mode("PRAGMA journal_mode");
  if (!mode) {
    logging::record(logging::Level::Warn, kLogDb,
                    fmt::format("journal_mode=WAL の読み返しに失敗しました (保護モード無効のまま継続): {}",
                                mode.error().display()),
                    {{"db", std::string(label)}, {"journal_mode", "unknown"}});
  } else {
    std::string lower = *mode;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "wal") {
      logging::record(logging::Level::Warn, kLogDb,
                      "journal_mode=WAL を適用できませんでした (保護モード無効のまま継続)",
                      {{"db", std::string(label)}, {"journal_mode", *mode}});
    }
  }
  ORVANE_TRY(conn.set_busy_timeout_ms(kBusyTimeoutMs));
  return {};
}

Result<void, DbError> set_synchronous_off(Connection& conn, bool sandbox) {
  if (sandbox) ORVANE_TRY(conn.execute_batch("PRAGMA synchronous = 'OFF'"));
  return {};
}

Result<void, DbError> attach_database(Connection& conn, std::string_view alias,
                                      const std::filesystem::path& path) {
  std::string quoted;
  for (char c : lossy(path)) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  ORVANE_TRY(conn.execute_batch(fmt::format("ATTACH DATABASE '{}' AS {}", quoted, alias)));
  return {};
}

// ---- open_databases ------------------------------------------------------------

namespace {

Result<void, DbError> create_folder(const std::filesystem::path& dir) {
  if (auto ec = create_owner_only_folders(dir)) return unexpected(DbError::io(ec));
  return {};
}

Result<Connection, DbError> open_data_connection(const std::filesystem::path& path,
                                                 std::string_view label, bool sandbox) {
  ORVANE_TRY_ASSIGN(auto conn, Connection::open(path, OpenFlags::kCreate));
  ORVANE_TRY(apply_connection_pragmas(conn, label));
  ORVANE_TRY(set_synchronous_off(conn, sandbox));
  return conn;
}

}  // namespace

Result<Db, DbError> open_databases(const std::filesystem::path& data_dir, bool sandbox) {
  ORVANE_TRY(create_folder(data_dir));
  ORVANE_TRY(create_folder(data_dir / "libs"));

  ORVANE_TRY_ASSIGN(auto core, open_data_connection(data_dir / "core.db", "core", sandbox));
  // A page no read of the start meets is found now, so that nothing is
  // written into the damaged file; what reads it answers that it is damaged.
  if (auto problem = damaged_root_page(core, "main")) {
    logging::record(logging::Level::Warn, kLogDb, "core.db が壊れているため、以後書き込みません",
                    {{"error", damage_in_english(*problem)}});
    record_damaged_file(data_dir / "core.db", *problem);
  }
  ORVANE_TRY(repair_watch_enabled_migration(core));
  ORVANE_TRY_ASSIGN(auto report, migrate_core_db(core, sandbox));
  ORVANE_TRY(repair_tags_uuid(core));
  ORVANE_TRY(report_collection_writes(core));

  ORVANE_TRY_ASSIGN(auto analysis,
                open_data_connection(data_dir / "analysis.db", "analysis", sandbox));
  ORVANE_TRY(migrate_analysis_db(analysis, sandbox));

  ORVANE_TRY_ASSIGN(auto undo, open_data_connection(data_dir / "undo.db", "undo", sandbox));
  ORVANE_TRY(migrate_undo_db(undo, sandbox));

  auto state = std::make_unique<Db::State>();
  state->data_dir = data_dir;
  *state->core.lock_ignoring_poison() = std::move(core);
  *state->analysis.lock_ignoring_poison() = std::move(analysis);
  *state->undo.lock_ignoring_poison() = std::move(undo);
  state->smart_ucs_report = report;
  state->sandbox = sandbox;
  return Db(std::move(state));
}

// ---- library connections -----------------------------------------------------

bool is_valid_library_uuid(std::string_view uuid) { return is_library_uuid(uuid, HexCase::Lower); }

Result<std::filesystem::path, DbError> library_folder(const Db& db, std::string_view uuid) {
  if (!is_valid_library_uuid(uuid)) {
    return unexpected(DbError::other(fmt::format("invalid library uuid: {}", uuid)));
  }
  return db.data_dir() / "libs" / std::string(uuid);
}

namespace {

auto lock_cache(Db::State& state) {
  auto guard = state.library_cache.lock();
  if (!guard) stop_on_poisoned_lock("library cache mutex poisoned");
  return std::move(*guard);
}

// The missing-library rule: only a cannot-open failure on a file that is not
// there, and only when the library may not be created.
DbError missing_or_sqlite(const SqliteError& error, bool create, std::string_view uuid,
                          const std::filesystem::path& file) {
  if (!create && is_cantopen(error)) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return DbError::library_missing(std::string(uuid));
  }
  return DbError(error);
}


Result<Connection, DbError> open_library_files(Db::State& state, std::string_view uuid,
                                               bool create) {
  std::filesystem::path folder = state.data_dir / "libs" / std::string(uuid);
  std::filesystem::path meta = folder / "meta.db";
  std::filesystem::path waveform = folder / "waveform.db";
  int flags = create ? OpenFlags::kCreate : OpenFlags::kNoCreate;
  if (create) ORVANE_TRY(create_folder(folder));
  // Each opening in this run is the first of the file by this program (the
  // connection is kept until the library is left): SQLite would drop what a
  // damaged log cannot give back. The log is named, and both are left as they
  // are. Read before any connection, whose recovery would rewrite the log's index.
  if (auto log = log_damage(meta)) return unexpected(DbError::damaged_library_file(meta.string() + "-wal", *log));
  if (auto damage = existing_database_damage(meta)) return unexpected(DbError::damaged_library_file(meta.string(), *damage));
  struct stat before {};
  const bool catalogue_is_new = ::stat(meta.c_str(), &before) != 0 && errno == ENOENT;
  // The waveform cache may be empty or missing, but a FIFO or device in its
  // place would block or never end when SQLite reads it.
  if (struct stat wf {}; ::stat(waveform.c_str(), &wf) == 0 && !S_ISREG(wf.st_mode)) {
    return unexpected(DbError::damaged_library_file(waveform.string(), Damage{DamageKind::NotRegularFile, {}}));
  }

  auto meta_conn = Connection::open(meta, flags);
  if (!meta_conn) return unexpected(missing_or_sqlite(meta_conn.error(), create, uuid, meta));
  // Damage in a page the start's reads never meet is found before anything
  // is written (the migrations, the marks below): one page per table and index.
  if (auto problem = damaged_root_page(*meta_conn, "main")) {
    record_damaged_file(meta, *problem);
    return unexpected(DbError::damaged_library_file(meta.string(), *problem));
  }
  if (auto known = recorded_damage_of_same_file(meta)) return unexpected(DbError::damaged_library_file(meta.string(), *known));
  ORVANE_TRY(apply_connection_pragmas(*meta_conn, "lib_meta"));
  detail::before_catalogue_wait(*meta_conn, meta);  // its migrations may wait for another program
  ORVANE_TRY(set_synchronous_off(*meta_conn, state.sandbox));
  ORVANE_TRY(migrate_library_meta_db(*meta_conn, state.sandbox));
  // A first scan that stopped half-way left its indexes dropped.
  ORVANE_TRY(restore_deferred_indexes(*meta_conn, "main"));
  // A log left full by a program that did not close (killed, or the power
  // lost) would be looked up and read a page at a time by every read until
  // something is written again: copied in now, while no one else here reads
  // the catalogue. PASSIVE never waits; one that cannot
  // finish leaves the rest to the next write's checkpoint, as before.
  (void)meta_conn->execute_batch("PRAGMA wal_checkpoint(PASSIVE)");
  // Kept in the catalogue itself until a whole scan of it completes, so that a
  // program killed during that first scan still knows it at the next start.
  if (catalogue_is_new) {
    ORVANE_TRY(
        meta_conn->execute_batch("INSERT INTO scan_meta (key, value) VALUES ('new_catalogue', 1) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  }

  {
    // A library whose meta.db exists gets a new waveform.db even without create.
    auto wf_conn = Connection::open(waveform, OpenFlags::kCreate);
    if (!wf_conn) return unexpected(missing_or_sqlite(wf_conn.error(), create, uuid, waveform));
    ORVANE_TRY(apply_connection_pragmas(*wf_conn, "lib_waveform"));
    ORVANE_TRY(set_synchronous_off(*wf_conn, state.sandbox));
    ORVANE_TRY(migrate_library_waveform_db(*wf_conn, state.sandbox));
  }

  ORVANE_TRY_ASSIGN(auto conn, Connection::open(state.data_dir / "core.db", flags));
  ORVANE_TRY(apply_connection_pragmas(conn, "lib_attach"));
  ORVANE_TRY(report_collection_writes(conn));
  for (const auto& [alias, file] : {std::pair{"lib", meta}, std::pair{"wf", waveform}}) {
    auto attached = attach_database(conn, alias, file);
    if (!attached) {
      const SqliteError* e = attached.error().sqlite();
      if (e) return unexpected(missing_or_sqlite(*e, create, uuid, file));
      return unexpected(std::move(attached).error());
    }
  }
  return conn;
}

}  // namespace

Result<SharedLibraryConnection, DbError> open_library_connection(Db& db, std::string_view uuid,
                                                                 bool create) {
  if (!is_valid_library_uuid(uuid)) {
    return unexpected(DbError::other(fmt::format("invalid library uuid: {}", uuid)));
  }
  Db::State& state = db.state();
  const std::string key(uuid);
  {
    auto cache = lock_cache(state);
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  }
  // The library is opened holding its own opener's lock alone: the cache's
  // lock is let go, so a migration waiting for a catalogue another program
  // holds keeps no other library's callers waiting.
  std::shared_ptr<std::mutex> opener;
  {
    std::lock_guard lock(state.library_openers_mutex);
    auto& slot = state.library_openers[key];
    opener = slot.lock();
    if (!opener) slot = opener = std::make_shared<std::mutex>();
  }
  std::lock_guard opening(*opener);
  std::uint64_t epoch = 0;
  {
    auto cache = lock_cache(state);
    if (auto it = cache->find(key); it != cache->end()) return it->second;
    epoch = state.library_cache_epoch;
  }
  const auto meta = db.data_dir() / "libs" / key / "meta.db";
  {
    auto damaged = db.state().damaged_catalogues.lock_ignoring_poison();
    if (auto it = damaged->find(std::string(uuid)); it != damaged->end()) {
      // A copy put back in its place is opened (and checked) afresh.
      if (recorded_damage_of_same_file(meta)) return unexpected(DbError::damaged_library_file(meta.string(), it->second));
      damaged->erase(it);
    }
  }

  auto opened = open_library_files(db.state(), uuid, create);
  if (!opened) {
    // A damage the opening itself met in the catalogue is refused as one.
    if (const SqliteError* e = opened.error().sqlite(); e && is_damage(*e) && !e->damaged_file.empty()) {
      std::error_code same;
      if (auto known = recorded_damage(meta); known && std::filesystem::equivalent(e->damaged_file, meta, same))
        return unexpected(DbError::damaged_library_file(meta.string(), *known));
    }
    return unexpected(std::move(opened).error());
  }
  auto conn = std::move(*opened);
  CatalogueLooks::fold_logs_when_left(conn);
  state.catalogue_looks.opened(key, meta);
  auto shared = std::make_shared<LibraryConnection>(std::move(conn));
  {
    auto cache = lock_cache(state);
    // Evicted or cleared while it opened: used by this caller alone.
    if (state.library_cache_epoch == epoch) (*cache)[key] = shared;
  }
  return shared;
}

SqlResult<Transaction> begin_catalogue_write(Connection& conn) { return conn.begin_catalogue_write(); }

Result<CataloguesLeftOut, DbError> with_catalogue_writes(
    Db& db, std::vector<std::string> uuids,
    const std::function<Result<void, DbError>(std::vector<HeldCatalogue>&)>& body) {
  std::sort(uuids.begin(), uuids.end());
  uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
  struct Hold {
    SharedLibraryConnection shared;
    LibraryConnection::Guard guard;
    std::optional<Transaction> tx;
  };
  CataloguesLeftOut left_out;
  std::vector<std::unique_ptr<Hold>> holds;
  std::vector<HeldCatalogue> held;
  // Marked once every lock here is let go: the marking takes the cache's.
  std::vector<std::pair<std::string, Damage>> found_damaged;
  auto mark_found = [&] {
    for (auto& [uuid, damage] : found_damaged) mark_catalogue_damaged(db, uuid, std::move(damage));
  };
  auto release = [&] {
    // Newest first, each transaction before its connection's lock.
    for (auto it = holds.rbegin(); it != holds.rend(); ++it) {
      (*it)->tx.reset();
      (*(*it)->guard).set_catalogue_writer(false);
      (*(*it)->guard).rollback_if_open();
    }
    holds.clear();
  };
  std::optional<detail::TakingSeveral> taking(std::in_place);
  for (const std::string& uuid : uuids) {
    auto shared = open_library_connection(db, uuid, false);
    if (!shared) {
      left_out.emplace_back(uuid, shared.error().display());
      continue;
    }
    auto guard = (*shared)->lock();
    if (!guard) {
      release();
      stop_on_poisoned_lock("library conn mutex poisoned");
    }
    auto hold = std::make_unique<Hold>(Hold{*shared, std::move(*guard), std::nullopt});
    Connection& conn = *hold->guard;
    const auto meta = db.data_dir() / "libs" / uuid / "meta.db";
    if (auto damage = db.state().catalogue_looks.damage_since_left(uuid, meta, conn)) {
      hold.reset();
      left_out.emplace_back(uuid, DbError::damaged_library_file(meta.string(), *damage).display());
      found_damaged.emplace_back(uuid, std::move(*damage));
      continue;
    }
    auto tx = conn.begin_catalogue_write();
    if (!tx) {
      if (is_busy(tx.error())) {
        hold.reset();
        release();
        mark_found();
        return unexpected(DbError(std::move(tx).error()));
      }
      left_out.emplace_back(uuid, tx.error().display());
      continue;
    }
    conn.set_catalogue_writer(true);
    hold->tx.emplace(std::move(*tx));
    held.push_back({uuid, &conn});
    holds.push_back(std::move(hold));
  }
  // Until they are committed, a failure rolls every catalogue back: the
  // attempt does not count as holding one while the body runs.
  if (auto done = body(held); !done) {
    release();
    mark_found();
    return unexpected(std::move(done).error());
  }
  taking.reset();
  for (std::size_t i = 0; i < holds.size(); ++i) {
    if (auto committed = holds[i]->tx->commit(); !committed) {
      logging::record(logging::Level::Warn, kLogDb, "catalogue write: commit failed",
                      {{"error", committed.error().display()}, {"lib", held[i].uuid}});
      left_out.emplace_back(held[i].uuid, committed.error().display());
    }
    db.state().catalogue_looks.left(held[i].uuid, db.data_dir() / "libs" / held[i].uuid / "meta.db", *held[i].connection);
  }
  release();
  mark_found();
  return left_out;
}

Result<void, DbError> try_catalogues_first(Db& db, std::vector<std::string> uuids) {
  if (uuids.size() < 2 || !attempt_holds_no_catalogue()) return {};
  ORVANE_TRY(with_catalogue_writes(db, std::move(uuids), [](std::vector<HeldCatalogue>&) -> Result<void, DbError> { return {}; }));
  return {};
}

Result<void, DbError> try_core_first(Db& db) {
  // Its write lock taken as the change's first write of core.db takes it (at
  // once in an attempt that has taken nothing, or waited for), then let go.
  return database::db::with_core_mut(db, [](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Immediate));
    return {};
  });
}

Result<bool, DbError> has_new_catalogue_mark(Db& db, std::string_view uuid) {
  return database::db::with_library(db, uuid, [](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto st,
                  c.prepare("SELECT COUNT(*) FROM lib.scan_meta WHERE key = 'new_catalogue'"));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return false;
    ORVANE_TRY_ASSIGN(auto n, st.get_i64(0));
    return n > 0;
  });
}

Result<void, DbError> clear_new_catalogue_mark(Db& db, std::string_view uuid) {
  return database::db::with_library_mut_existing(
      db, uuid, [](Connection& c) -> Result<void, DbError> {
        ORVANE_TRY(c.execute_batch("DELETE FROM lib.scan_meta WHERE key = 'new_catalogue'"));
        return {};
      });
}

void mark_catalogue_damaged(Db& db, std::string_view uuid, Damage damage) {
  // What the tracing found in the file says more than the error's words.
  const auto meta = db.data_dir() / "libs" / std::string(uuid) / "meta.db";
  if (auto known = recorded_damage(meta)) damage = *known;
  else record_damaged_file(meta, damage);
  {
    auto damaged = db.state().damaged_catalogues.lock_ignoring_poison();
    if (!damaged->emplace(std::string(uuid), damage).second) return;
  }
  logging::record(logging::Level::Warn, kLogDb, "ライブラリのデータベースが壊れているため、以後開きません",
                  {{"uuid", std::string(uuid)}, {"error", damage_in_english(damage)}});
  evict_library_connection(db, uuid);
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard lock(db.state().damaged_listener_mutex);
    listener = db.state().damaged_listener;
  }
  if (listener) listener(std::string(uuid));
}

void on_catalogue_damaged(Db& db, std::function<void(const std::string& uuid)> listener) {
  std::lock_guard lock(db.state().damaged_listener_mutex);
  db.state().damaged_listener = std::move(listener);
}

void mark_catalogue_damaged(Db& db, std::string_view uuid, std::string error) {
  mark_catalogue_damaged(db, uuid, Damage{DamageKind::IntegrityFailed, {std::move(error)}});
}

std::optional<std::string> damaged_catalogue_detail(const DbError& error) {
  if (error.kind() != DbErrorKind::Other) return std::nullopt;
  const std::string text = error.display();
  const std::string empty = damaged_catalogue_text("", "");
  const std::string head = empty.substr(0, empty.find('(') + 1);  // the words and " ("
  if (!text.starts_with(head)) return std::nullopt;
  return text.substr(head.size() - 1);
}

bool is_damaged_catalogue_text(std::string_view text) {
  const std::string empty = damaged_catalogue_text("", "");
  const std::string head = empty.substr(0, empty.find('(') + 1);
  return text.find(head) != std::string_view::npos ||
         text.find("database disk image is malformed") != std::string_view::npos ||
         text.find("file is not a database") != std::string_view::npos;
}

void evict_library_connection(Db& db, std::string_view uuid) {
  auto cache = lock_cache(db.state());
  ++db.state().library_cache_epoch;
  cache->erase(std::string(uuid));
}

void clear_library_connections(Db& db) {
  auto cache = lock_cache(db.state());
  ++db.state().library_cache_epoch;
  cache->clear();
}

std::size_t cached_library_connection_count_for_tests(Db& db) {
  auto cache = lock_cache(db.state());
  return cache->size();
}

namespace {

// TRUNCATE leaves an empty -wal behind only when another process still has the
// file open; the close below then removes it as the last connection goes.
void checkpoint_and_close(Connection& conn, std::string_view label, bool fold_catalogue = true) {
  if (!conn.is_open()) return;
  // A file kept as damaged is left as it is, its log beside it.
  if (recorded_damage(detail::schema_file(conn.raw(), "main"))) {
    conn.close();
    return;
  }
  // A catalogue another hand changed since it was last left gets nothing
  // folded into it; its next opening looks at it whole.
  if (!fold_catalogue) sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const char* sql = fold_catalogue ? "PRAGMA wal_checkpoint(TRUNCATE)"
                                   : "PRAGMA main.wal_checkpoint(TRUNCATE); PRAGMA wf.wal_checkpoint(TRUNCATE)";
  if (auto cp = conn.execute_batch(sql); !cp) {
    logging::record(logging::Level::Warn, kLogDb, "終了時のチェックポイントに失敗しました",
                    {{"db", std::string(label)}, {"error", cp.error().display()}});
  }
  conn.close();
}

}  // namespace

void close_databases(Db& db) {
  Db::State& state = db.state();
  // What the listener holds (the program's handle) goes with the databases.
  on_catalogue_damaged(db, nullptr);
  {
    auto cache = state.library_cache.lock_ignoring_poison();
    ++state.library_cache_epoch;
    for (auto& [uuid, shared] : *cache) {
      auto conn = shared->lock_ignoring_poison();
      checkpoint_and_close(*conn, uuid, state.catalogue_looks.as_left(uuid, state.data_dir / "libs" / uuid / "meta.db"));
    }
    cache->clear();
  }
  checkpoint_and_close(*state.core.lock_ignoring_poison(), "core");
  checkpoint_and_close(*state.analysis.lock_ignoring_poison(), "analysis");
  checkpoint_and_close(*state.undo.lock_ignoring_poison(), "undo");
}

// ---- wrappers ------------------------------------------------------------------

namespace detail {

void run_locked(Db& db, Target target, FunctionRef<void(Connection&)> body) {
  Db::State& state = db.state();
  PoisonableMutex<Connection>* lock = nullptr;
  const char* message = "";
  const char* span_name = nullptr;
  bool mut = false;
  switch (target) {
    case Target::Core: lock = &state.core; message = "core db mutex poisoned";
      span_name = "db::with_core"; break;
    case Target::CoreMut: lock = &state.core; message = "core db mutex poisoned";
      span_name = "db::with_core_mut"; mut = true; break;
    case Target::Analysis: lock = &state.analysis; message = "analysis db mutex poisoned"; break;
    case Target::AnalysisMut: lock = &state.analysis; message = "analysis db mutex poisoned";
      mut = true; break;
    case Target::Undo: lock = &state.undo; message = "undo db mutex poisoned"; break;
    case Target::UndoMut: lock = &state.undo; message = "undo db mutex poisoned"; mut = true;
      break;
  }
  std::optional<logging::Span> span;
  if (span_name && logging::enabled(logging::Level::Debug, kLog)) span.emplace(span_name);
  std::optional<decltype(lock->lock())> guard;
  auto take = [&]() -> Connection& {
    guard.emplace(lock->lock());
    if (!*guard) stop_on_poisoned_lock(message);
    return ***guard;
  };
  Connection* taken = &take();
  // Outside a change's attempts, core.db another program holds is waited for
  // before the body begins, with its connection let go, so every reader and
  // other writer of it goes on meanwhile; past the wait the body's writes
  // fail at once.
  bool wait_spent = false;
  if (target == Target::CoreMut && !detail::in_change_attempt() && held_by_another_writer(*taken)) {
    const auto core = state.data_dir / "core.db";
    const auto deadline = std::chrono::steady_clock::now() + held_file_wait_limit();
    logging::record(logging::Level::Warn, kLogDb, "core.db が他のプログラムに保持中: 接続のロックを離して待つ");
    do {
      guard.reset();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_spent = left.count() <= 0 || !wait_for_catalogue(core, left);
      taken = &take();
    } while (!wait_spent && held_by_another_writer(*taken));
  }
  Connection& conn = *taken;
  // Its transactions take the write lock when they begin, so another
  // process writing core.db is waited for (the busy timeout), not failed at
  // the first write. Library connections keep theirs deferred: core.db is
  // their main database, and locking it for every catalogue write would
  // make them wait on the core connection's writers; their writes take the
  // catalogue's lock alone at the start (begin_catalogue_write).
  conn.set_held_for_writing(mut);
  if (target == Target::CoreMut) conn.set_core_writer(true);
  if (target == Target::UndoMut) conn.set_undo_writer(true);
  {
    std::optional<DataFileWriteScope> attempt;
    if (target == Target::CoreMut) attempt.emplace(conn, DataFile::Core, wait_spent);
    // A journalled change writes its journal first: a held undo.db is then
    // waited for outside the change's locks, as core.db is.
    if (target == Target::UndoMut) attempt.emplace(conn, DataFile::Undo, false);
    body(conn);
  }
  conn.set_core_writer(false);
  conn.set_held_for_writing(false);
  // A transaction the closure abandoned is rolled back before anyone else
  // uses the connection.
  if (mut) conn.rollback_if_open();
}

Result<void, DbError> run_library(Db& db, std::string_view uuid, LibraryAccess access,
                                  FunctionRef<void(Connection&)> body) {
  const char* span_name = access == LibraryAccess::Read  ? "db::with_library"
                          : access == LibraryAccess::Mut ? "db::with_library_mut"
                                                         : "db::with_library_mut_existing";
  std::optional<logging::Span> span;
  if (logging::enabled(logging::Level::Debug, kLog)) {
    span.emplace(span_name, logging::Fields{{"uuid", std::string(uuid)}});
  }
  ORVANE_TRY_ASSIGN(auto shared, open_library_connection(db, uuid, access == LibraryAccess::Mut));
  const std::string key(uuid);
  const auto meta = db.data_dir() / "libs" / key / "meta.db";
  std::optional<Damage> changed_damage;
  {
    auto guard = shared->lock();
    if (!guard) stop_on_poisoned_lock("library conn mutex poisoned");
    Connection& conn = **guard;
    changed_damage = db.state().catalogue_looks.damage_since_left(key, meta, conn);
    if (!changed_damage) {
      // Its transactions hold the catalogue for writing from their start, so a
      // write that read first is not refused at once by another program's writer.
      conn.set_catalogue_writer(access != LibraryAccess::Read);
      body(conn);
      conn.set_catalogue_writer(false);
      if (access != LibraryAccess::Read) conn.rollback_if_open();
      db.state().catalogue_looks.left(key, meta, conn);
    }
  }
  // Cut short or written over since it was last left: refused, as a
  // catalogue found damaged at its opening is, before anything reads it.
  if (changed_damage) {
    mark_catalogue_damaged(db, uuid, *changed_damage);
    return unexpected(DbError::damaged_library_file(meta.string(), recorded_damage(meta).value_or(*changed_damage)));
  }
  // A damage the closure met in the catalogue (whatever it made of the
  // error) leaves the library as the start leaves a damaged one.
  if (!some_file_damaged()) return {};
  if (auto known = recorded_damage(meta)) mark_catalogue_damaged(db, uuid, *known);
  return {};
}

}  // namespace detail

// ---- folder removal ------------------------------------------------------------

bool is_in_use_error(const std::error_code& error) {
  return error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
}

std::error_code remove_folder_with_retry(const std::filesystem::path& folder,
                                         const RemoveRetryHooks& hooks) {
  static constexpr int kWaitsMs[] = {50, 100, 200, 400, 800, 800, 800, 800};
  std::error_code result = hooks.remove(folder);
  for (int wait_ms : kWaitsMs) {
    if (!is_in_use_error(result)) return result;
    hooks.wait(wait_ms);
    result = hooks.remove(folder);
  }
  return result;
}

std::error_code remove_folder_with_retry(const std::filesystem::path& folder) {
  RemoveRetryHooks hooks{
      [](const std::filesystem::path& p) {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
        return ec;
      },
      [](int wait_ms) { std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms)); }};
  return remove_folder_with_retry(folder, hooks);
}

}  // namespace orvane::infra::database

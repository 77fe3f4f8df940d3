#pragma once
// The database handle: core.db, analysis.db and undo.db of the data folder,
// each behind its own lock, the cache of library connections (core.db with a
// library's meta.db attached as `lib` and waveform.db as `wf`), the root
// resolver table and the report of the smart-collection UCS migration.
//
// Code reaches a connection only through the locked wrappers below
// (db::with_core, db::with_library, ...). Lock order: WriteGate before any
// database lock; one connection lock per wrapper call unless a caller nests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"
#include "database/root_resolver.h"

namespace orvane::infra::database {

// What core step 15 (the smart-collection UCS condition migration) reported.
struct SmartUcsMigrationReport {
  std::uint32_t converted = 0;
  std::uint32_t needs_review = 0;
};

// A library connection: shared by the cache and by every caller holding it;
// closed when the last holder lets go.
using LibraryConnection = PoisonableMutex<Connection>;
using SharedLibraryConnection = std::shared_ptr<LibraryConnection>;

// The stop of a thread that met a lock left by a failed holder ("core db mutex
// poisoned", ...). A fatal fault of the program, not an error value: it
// unwinds the thread and start-up's fault handling reports it.
class LockPoisonedStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void stop_on_poisoned_lock(std::string_view message);

class Db {
 public:
  Db(Db&&) noexcept;
  Db& operator=(Db&&) noexcept;
  ~Db();

  const std::filesystem::path& data_dir() const;
  bool sandbox() const;
  const SmartUcsMigrationReport& smart_ucs_report() const;
  RootResolverTable& root_resolver();
  const RootResolverTable& root_resolver() const;

  struct State;
  State& state() { return *state_; }

 private:
  friend Result<Db, DbError> open_databases(const std::filesystem::path&, bool);
  explicit Db(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Opens core.db, analysis.db and undo.db in `data_dir` (creating the folder and
// its `libs` folder), sets their pragmas and migrates them. `sandbox` turns
// synchronous writes off and logs migrations at DEBUG (plan trial runs only).
// Nothing stays open after a failure. Errors: Other ("io error: ..."), Sqlite,
// SchemaTooNew. Blocks on disk I/O; call before the Db is shared.
[[nodiscard]] Result<Db, DbError> open_databases(const std::filesystem::path& data_dir,
                                                 bool sandbox);

// The exit step: every connection (core, analysis, undo and each cached
// library connection) is checkpointed into its file and closed, so a clean end
// leaves nothing only in a -wal file. Waits for wrapper calls running now;
// later calls get errors, never a crash. Failures are logged. Any thread.
void close_databases(Db& db);

// True when `uuid` is lower-case hexadecimal in the hyphenated form (36
// characters, what registration writes) or as 32 bare digits (what earlier
// versions wrote; such libraries keep their uuid and folder): the only forms a
// library uuid may have before it is joined into a path (library folders are
// later deleted recursively).
bool is_valid_library_uuid(std::string_view uuid);

// `libs/<uuid>` in the data folder. Errors: Other "invalid library uuid: {}".
[[nodiscard]] Result<std::filesystem::path, DbError> library_folder(const Db& db,
                                                                    std::string_view uuid);

// The library's connection, from the cache or newly opened (pragmas, both
// library migrations, ATTACH as lib and wf). With `create`, a missing folder
// and missing files are created; without it a library whose meta.db is gone
// is LibraryMissing. A meta.db that exists but is empty, header-less or not a
// file is damage (Other, file left as it is), never a new catalogue.
// Errors: LibraryMissing, Sqlite, Other, SchemaTooNew.
// Holds the cache lock for the whole call. Any thread.
[[nodiscard]] Result<SharedLibraryConnection, DbError> open_library_connection(
    Db& db, std::string_view uuid, bool create);

// A transaction on a library's connection that holds the library's catalogue
// (meta.db) for writing from its start, so another program's writer is waited
// for (the busy timeout) as core.db's are. One that read first would be
// refused at once at its first write. core.db, the connection's main database,
// is not locked by it. Past the wait the busy error names the catalogue alone.
SqlResult<Transaction> begin_catalogue_write(Connection& conn);

// A library's catalogue held for writing by with_catalogue_writes: the
// library's connection with its transaction open.
struct HeldCatalogue {
  std::string uuid;
  Connection* connection = nullptr;
};
// The libraries with_catalogue_writes left out or could not commit, each
// with the error's text.
using CataloguesLeftOut = std::vector<std::pair<std::string, std::string>>;

// One change over several libraries' catalogues and, in `body`, core.db:
// every catalogue of `uuids` is held for writing first (in the order of the
// uuids, so two such changes never wait for each other in turn), then `body`
// runs with them and each catalogue commits after it succeeded; when it
// fails every one rolls back. A library that cannot be opened (gone or
// damaged) is left out and listed, but one another program holds past the
// wait fails the whole call with its busy error before `body` runs, so
// nothing is written anywhere. A catalogue whose commit fails is listed too.
// Holds those libraries' connection locks for the call; `body` may take
// core.db's. Blocks; any thread.
[[nodiscard]] Result<CataloguesLeftOut, DbError> with_catalogue_writes(
    Db& db, std::vector<std::string> uuids,
    const std::function<Result<void, DbError>(std::vector<HeldCatalogue>&)>& body);

// True for a library whose meta.db open_library_connection created (it did
// not exist) and that no whole scan has completed since: the catalogue is new,
// so its file ids say nothing about rows elsewhere that point into the
// library. The mark lives in the catalogue (scan_meta 'new_catalogue'), so it
// outlives the process. Any thread.
Result<bool, DbError> has_new_catalogue_mark(Db& db, std::string_view uuid);
// Called when a whole scan of the new catalogue has completed.
Result<void, DbError> clear_new_catalogue_mark(Db& db, std::string_view uuid);

// A library whose catalogue was found damaged inside after it opened (a page
// SQLite cannot read, met by the start's index build): its connection is
// dropped and never opened again in this run, so no face shows it as an empty
// library or writes to the file; each is refused with "ライブラリのデータベースが
// 壊れています (<meta.db>): <reason>", as a catalogue damaged at opening is.
// What the tracing kept of the file comes before `damage`, which names it when
// nothing was kept. Logged at WARN once. Any thread.
void mark_catalogue_damaged(Db& db, std::string_view uuid, Damage damage);
// The same for an error whose words are all that is known: SQLite's finding.
void mark_catalogue_damaged(Db& db, std::string_view uuid, std::string error);
// Told the uuid of each library marked damaged, once, on the marking thread
// with no lock of this layer held: the program's windows then list it as
// damaged at once, not at their next start. One listener, dropped by
// close_databases; any thread.
void on_catalogue_damaged(Db& db, std::function<void(const std::string& uuid)> listener);
// For a library's catalogue refused as damaged: where and what, after the
// words above ("(<meta.db>): <reason>"). Nothing for any other error.
std::optional<std::string> damaged_catalogue_detail(const DbError& error);
// True when an error's display text says a catalogue is damaged: the refusal
// above, or SQLite's "malformed" or "not a database" met by a read or write.
bool is_damaged_catalogue_text(std::string_view text);

// Drops the cache's share of a library's connection (before its files are
// deleted or replaced). Callers still holding it finish on it.
void evict_library_connection(Db& db, std::string_view uuid);
// Drops every cached library connection.
void clear_library_connections(Db& db);
// Number of cached library connections: tests see with it that none is left open.
std::size_t cached_library_connection_count_for_tests(Db& db);

// Deletes `folder` recursively, retrying while the file system reports the
// file as in use (EBUSY/ETXTBSY): waits 50, 100, 200, 400, 800, 800, 800 and
// 800 ms (9 attempts). Returns the last attempt's error. Blocks; any thread.
[[nodiscard]] std::error_code remove_folder_with_retry(const std::filesystem::path& folder);

// The same loop with the removal and the wait supplied, for tests.
struct RemoveRetryHooks {
  std::function<std::error_code(const std::filesystem::path&)> remove;
  std::function<void(int wait_ms)> wait;
};
[[nodiscard]] std::error_code remove_folder_with_retry(const std::filesystem::path& folder,
                                                       const RemoveRetryHooks& hooks);
// True for the errors that mean "in use by another process".
bool is_in_use_error(const std::error_code& error);

// Pragmas of every connection: foreign keys on, WAL (a WARN to target
// orvane::db when it cannot be set; the connection is used anyway), busy
// timeout 5000 ms. `label` names the connection in log events.
[[nodiscard]] Result<void, DbError> apply_connection_pragmas(Connection& conn,
                                                             std::string_view label);
[[nodiscard]] Result<void, DbError> set_synchronous_off(Connection& conn, bool sandbox);
// ATTACH DATABASE '<path>' AS <alias>, single quotes in the path doubled.
[[nodiscard]] Result<void, DbError> attach_database(Connection& conn, std::string_view alias,
                                                    const std::filesystem::path& path);

namespace detail {

// A non-owning reference to a callable, so the wrappers need no allocation.
template <typename Sig>
class FunctionRef;
template <typename R, typename... A>
class FunctionRef<R(A...)> {
 public:
  template <typename F>
  FunctionRef(F& f) : obj_(static_cast<void*>(&f)), call_(&invoke<F>) {}  // NOLINT
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  template <typename F>
  static R invoke(void* obj, A... a) {
    return (*static_cast<F*>(obj))(std::forward<A>(a)...);
  }
  void* obj_;
  R (*call_)(void*, A...);
};

enum class Target { Core, CoreMut, Analysis, AnalysisMut, Undo, UndoMut };
enum class LibraryAccess { Read, Mut, MutExisting };

void run_locked(Db& db, Target target, FunctionRef<void(Connection&)> body);
[[nodiscard]] Result<void, DbError> run_library(Db& db, std::string_view uuid,
                                                LibraryAccess access,
                                                FunctionRef<void(Connection&)> body);

template <typename F>
auto run_with_result(Db& db, Target target, F&& f) -> std::invoke_result_t<F&, Connection&> {
  using R = std::invoke_result_t<F&, Connection&>;
  if constexpr (std::is_void_v<R>) {
    auto body = [&](Connection& c) { f(c); };
    run_locked(db, target, body);
  } else {
    std::optional<R> out;
    auto body = [&](Connection& c) { out.emplace(f(c)); };
    run_locked(db, target, body);
    return std::move(*out);
  }
}

template <typename F>
auto run_library_with_result(Db& db, std::string_view uuid, LibraryAccess access, F&& f)
    -> std::invoke_result_t<F&, Connection&> {
  using R = std::invoke_result_t<F&, Connection&>;
  using E = typename R::error_type;
  static_assert(std::is_constructible_v<E, DbError>,
                "a library closure's error type must be constructible from DbError");
  std::optional<R> out;
  auto body = [&](Connection& c) { out.emplace(f(c)); };
  auto opened = run_library(db, uuid, access, body);
  if (!opened) return R(unexpected(E(std::move(opened).error())));
  return std::move(*out);
}

}  // namespace detail

// The locked wrappers. Each takes the connection's lock (waiting as long as
// needed), runs `f(Connection&)` and returns what it returns. A lock left by a
// failed holder stops the thread (LockPoisonedStop) with "core db mutex
// poisoned", "analysis db mutex poisoned" or "undo db mutex poisoned". The
// *_mut forms are the ones whose closures may open transactions; a transaction
// left open by the closure is rolled back before the lock is released.
namespace db {

template <typename F>
auto with_core(Db& db, F&& f) {
  return detail::run_with_result(db, detail::Target::Core, std::forward<F>(f));
}
template <typename F>
auto with_core_mut(Db& db, F&& f) {
  return detail::run_with_result(db, detail::Target::CoreMut, std::forward<F>(f));
}
template <typename F>
auto with_analysis(Db& db, F&& f) {
  return detail::run_with_result(db, detail::Target::Analysis, std::forward<F>(f));
}
template <typename F>
auto with_analysis_mut(Db& db, F&& f) {
  return detail::run_with_result(db, detail::Target::AnalysisMut, std::forward<F>(f));
}
template <typename F>
auto with_undo(Db& db, F&& f) {
  return detail::run_with_result(db, detail::Target::Undo, std::forward<F>(f));
}
template <typename F>
auto with_undo_mut(Db& db, F&& f) {
  return detail::run_with_result(db, detail::Target::UndoMut, std::forward<F>(f));
}

// The library wrappers: `f(Connection&)` returns Result<T, E> with E
// constructible from DbError (DbError or LibraryError). The library's
// connection is opened first (creating the library only in with_library_mut);
// its failure is returned converted to E and `f` does not run. A poisoned
// library connection lock stops the thread with "library conn mutex poisoned".
template <typename F>
auto with_library(Db& db, std::string_view uuid, F&& f) {
  return detail::run_library_with_result(db, uuid, detail::LibraryAccess::Read,
                                         std::forward<F>(f));
}
template <typename F>
auto with_library_mut(Db& db, std::string_view uuid, F&& f) {
  return detail::run_library_with_result(db, uuid, detail::LibraryAccess::Mut,
                                         std::forward<F>(f));
}
template <typename F>
auto with_library_mut_existing(Db& db, std::string_view uuid, F&& f) {
  return detail::run_library_with_result(db, uuid, detail::LibraryAccess::MutExisting,
                                         std::forward<F>(f));
}

}  // namespace db
}  // namespace orvane::infra::database

// The start-up catalogue over the opened databases.
#include "assembly/database_service.h"

#include <set>

#include "base/logging.h"
#include "database/analysis_shrink.h"
#include "database/damage.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/root_matching.h"
#include "domain_transfer/import_marker_sweep.h"

namespace orvane::assembly {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;
using dbs::Connection;
using dbs::DbError;
using dbs::SqliteError;
namespace wrap = dbs::db;

std::string text_of(const DbError& e) { return e.display(); }

// Moves the value through unchanged and turns a DbError into its display text. Result<void> has no
// value to move out, so that case needs its own compile-time branch.
template <typename T>
Result<T, std::string> as_text_error(Result<T, DbError> r) {
  if (!r) return unexpected(text_of(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// True when `core` is missing, empty, or holds no table at all. Read before
// opening, because the open creates and migrates it.
bool catalogue_is_new(const fs::path& core) {
  // The error_code overloads keep a file system failure from throwing. When file_size fails it
  // returns the largest possible value rather than 0, so such a file is not taken for an empty one
  // here and goes on to the table count.
  std::error_code ec;
  if (!fs::exists(core, ec) || fs::file_size(core, ec) == 0) return true;
  auto conn = Connection::open(core, dbs::OpenFlags::kNoCreate);
  if (!conn) return false;  // the open below reports what is wrong
  auto tables = conn->query_i64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
  // A failed query counts as "not new", as a failed open does. With 0 tables the result is true;
  // with a single table it is already false, even if that table has no rows.
  return tables && *tables == 0;
}

// The two zeros fill the found and supported schema versions, which carry numbers only for
// SchemaTooNew. The file is given as a full path under db_dir, and the wording travels as an id
// with its values beside the plain reason.
startup::DbOpenError damage_error(const fs::path& db_dir, const dbs::DamagedDatabase& damaged) {
  const auto wording = dbs::damage_wording(damaged.damage);
  return {startup::DbOpenError::Kind::Damaged, (db_dir / damaged.file).string(), 0, 0, damaged.reason,
          startup::NativeText{std::string(wording.id), std::string(wording.japanese), wording.values}};
}

// Shares one Db with the registry: register_state hands out the same pointer held here, so
// close_at_exit closes the databases that the rest of the program uses. fresh_ is fixed at
// construction because the answer can no longer be read from the file once the tables have been
// created.
class DbStartupCatalogue final : public startup::StartupCatalogue {
 public:
  DbStartupCatalogue(std::shared_ptr<dbs::Db> db, bool fresh, fs::path db_dir)
      : db_(std::move(db)), fresh_(fresh), db_dir_(std::move(db_dir)) {}

  bool created_fresh() const override { return fresh_; }

  Result<std::uint64_t, std::string> library_count() override {
    auto n = wrap::with_core(*db_, [](Connection& c) -> Result<std::int64_t, DbError> {
      auto count = c.query_i64("SELECT COUNT(*) FROM libraries");
      if (!count) return unexpected(DbError(count.error()));
      return *count;
    });
    if (!n) return unexpected(text_of(n.error()));
    // COUNT(*) cannot be negative, so the cast to unsigned loses nothing.
    return static_cast<std::uint64_t>(*n);
  }

  Result<bool, std::string> library_uuid_registered(std::string_view uuid) override {
    return as_text_error(wrap::with_core(*db_, [&](Connection& c) -> Result<bool, DbError> {
      auto stmt = c.prepare("SELECT 1 FROM libraries WHERE uuid = ?1");
      if (!stmt) return unexpected(DbError(stmt.error()));
      if (auto b = stmt->bind(1, uuid); !b) return unexpected(DbError(b.error()));
      auto more = stmt->step();
      if (!more) return unexpected(DbError(more.error()));
      // step() reports whether a row came back, which is the whole answer: true for a registered
      // uuid, false when the query ends without a row.
      return *more;
    }));
  }

  Result<std::vector<std::string>, std::string> library_uuids() override {
    return as_text_error(dbs::list_library_uuids(*db_));
  }

  Result<std::vector<std::uint32_t>, std::string> watched_library_ids() override {
    auto watched = dbs::load_watched_libraries(*db_);
    if (!watched) return unexpected(watched.error().display());
    std::vector<std::uint32_t> ids;
    for (const auto& lib : *watched) ids.push_back(lib.id);
    return ids;
  }

  Result<std::vector<std::string>, std::string> library_roots() override {
    auto roots = dbs::load_library_roots(*db_);
    if (!roots) return unexpected(text_of(roots.error()));
    std::vector<std::string> out;
    // A library without a root path gives an empty string instead of being left out, so the result
    // has one entry for each row loaded.
    for (const auto& r : *roots) out.push_back(r.root_path.value_or(""));
    return out;
  }

  std::optional<std::string> app_config(std::string_view key) override {
    auto value = wrap::with_core(*db_, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
      auto stmt = c.prepare("SELECT value FROM app_config WHERE key = ?1");
      if (!stmt) return unexpected(DbError(stmt.error()));
      if (auto b = stmt->bind(1, key); !b) return unexpected(DbError(b.error()));
      auto more = stmt->step();
      if (!more) return unexpected(DbError(more.error()));
      if (!*more) return std::optional<std::string>();
      auto text = stmt->get_text(0);
      if (!text) return unexpected(DbError(text.error()));
      return std::optional<std::string>(std::move(*text));
    });
    // A key that is not there and a read that failed both come back as nullopt; the error text is
    // dropped, so callers treat the setting as unset in either case.
    return value ? *value : std::nullopt;
  }

  std::pair<std::uint32_t, std::uint32_t> ucs_rewrite_counts() const override {
    const auto& report = db_->smart_ucs_report();
    return {report.converted, report.needs_review};
  }

  void make_root_resolver_present() override { db_->root_resolver().install(); }

  // Compares the uuids in the analysis data with the registered libraries and deletes the rows of
  // those that are not registered. With libraries a and b registered and rows for a and c, only
  // c's rows go; if c had 40 rows the result is 40, a count of rows and not of libraries.
  Result<std::uint64_t, std::string> remove_orphan_embeddings() override {
    auto known = dbs::list_library_uuids(*db_);
    // This must return before the comparison. Going on with an empty list would make every stored
    // library look like an orphan and delete all its rows.
    if (!known) return unexpected(text_of(known.error()));
    std::set<std::string> registered(known->begin(), known->end());
    return as_text_error(wrap::with_analysis_mut(*db_, [&](Connection& c) -> Result<std::uint64_t, DbError> {
      // The orphans are collected first and deleted afterwards, so no rows are removed from the
      // table while the SELECT is still walking it. The inner block ends the SELECT statement
      // before the transaction begins.
      std::vector<std::string> orphans;
      {
        auto stmt = c.prepare("SELECT DISTINCT library_uuid FROM audio_features");
        if (!stmt) return unexpected(DbError(stmt.error()));
        for (;;) {
          auto more = stmt->step();
          if (!more) return unexpected(DbError(more.error()));
          if (!*more) break;
          auto uuid = stmt->get_opt_text(0);
          if (!uuid) return unexpected(DbError(uuid.error()));
          // Rows whose library_uuid is NULL are passed over; the DELETE below compares with "=",
          // which does not match NULL in SQL.
          if (*uuid && !registered.count(**uuid)) orphans.push_back(**uuid);
        }
      }
      // With nothing to delete, no transaction is opened.
      if (orphans.empty()) return std::uint64_t{0};
      // One transaction covers the deletes of all orphans, and the count is returned only after
      // the commit has succeeded. An error on any uuid leaves the function before that commit.
      auto tx = c.begin(dbs::TransactionKind::Deferred);
      if (!tx) return unexpected(DbError(tx.error()));
      auto del = c.prepare("DELETE FROM audio_features WHERE library_uuid = ?1");
      if (!del) return unexpected(DbError(del.error()));
      std::uint64_t deleted = 0;
      for (const auto& uuid : orphans) {
        // SQLite refuses to bind a parameter on a statement that has been stepped and not reset,
        // so the shared DELETE is reset before each uuid. On the first pass this has no effect.
        del->reset();
        if (auto b = del->bind(1, std::string_view(uuid)); !b) return unexpected(DbError(b.error()));
        auto n = del->execute();
        if (!n) return unexpected(DbError(n.error()));
        deleted += static_cast<std::uint64_t>(*n);
      }
      if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
      return deleted;
    }));
  }

  Result<std::uint32_t, std::string> backfill_root_ids() override {
    auto filled = dbs::backfill_root_fs_ids(*db_);
    if (!filled) return unexpected(filled.error().message);
    return *filled;
  }
  Result<void, std::string> shrink_analysis_db() override {
    // The shrink logs its own report.
    auto shrunk = dbs::shrink_analysis_db(*db_);
    if (!shrunk) return unexpected(text_of(shrunk.error()));
    return {};
  }

  // Passes true, as open() does after a failed open, so damage inside a file is looked for too;
  // the first check in open() passes false. nullopt means that none was found.
  std::optional<startup::DbOpenError> check_for_damage() override {
    auto damaged = dbs::find_damaged_database(db_dir_, true);
    if (!damaged) return std::nullopt;
    return damage_error(db_dir_, *damaged);
  }

  void register_state(shell::StateRegistry& registry) override { registry.manage(db_); }

  void close_at_exit() override { dbs::close_databases(*db_); }

 private:
  std::shared_ptr<dbs::Db> db_;
  bool fresh_;
  fs::path db_dir_;
};

class DbDatabaseService final : public startup::DatabaseService {
 public:
  // The order of the failure cases matters: a schema that is too new is recognised first, then a
  // full or failing disk, and only then is the file examined for damage. What none of these
  // explains is reported as Other with the error's text.
  Result<std::shared_ptr<startup::StartupCatalogue>, startup::DbOpenError> open(const fs::path& db_dir) override {
    // A damaged file must never be taken for a first start (which would forget
    // every library) nor be written to: it is found before anything opens it.
    if (auto damaged = dbs::find_damaged_database(db_dir, false)) return unexpected(damage_error(db_dir, *damaged));
    const bool fresh = catalogue_is_new(db_dir / "core.db");
    auto opened = dbs::open_databases(db_dir, false);
    if (!opened) {
      const DbError& e = opened.error();
      // This is the one case that fills the version fields. A file at schema 9 opened by a program
      // supporting up to 7 would be reported with found 9 and supported 7, together with the
      // database's name.
      if (const auto* too_new = e.schema_too_new()) {
        return unexpected(startup::DbOpenError{startup::DbOpenError::Kind::SchemaTooNew, too_new->db,
                                               too_new->found, too_new->supported, e.display()});
      }
      // A full or failing disk is not damage: the check would fail the same way
      // and name a sound file as damaged, which a user may then delete.
      if (e.is_disk_full() || e.is_storage_failure()) {
        const auto kind = e.is_disk_full() ? startup::DbOpenError::Kind::DiskFull : startup::DbOpenError::Kind::Storage;
        // Names the folder above db_dir and not a database file, because the trouble lies with the
        // storage: for data/db_v5 the error carries "data".
        return unexpected(startup::DbOpenError{kind, db_dir.parent_path().string(), 0, 0, e.display()});
      }
      // Damage that only shows inside the file, not removed storage.
      if (auto damaged = dbs::find_damaged_database(db_dir, true)) return unexpected(damage_error(db_dir, *damaged));
      return unexpected(startup::DbOpenError{startup::DbOpenError::Kind::Other, "", 0, 0, e.display()});
    }
    auto db = std::make_shared<dbs::Db>(std::move(*opened));
    // Runs on every successful open, before the catalogue is handed to the caller, so the set-up
    // steps that use the catalogue come after it.
    domain::transfer::close_interrupted_import_markers(*db);
    return std::shared_ptr<startup::StartupCatalogue>(std::make_shared<DbStartupCatalogue>(std::move(db), fresh, db_dir));
  }
};

}  // namespace

std::shared_ptr<startup::DatabaseService> make_database_service() {
  return std::make_shared<DbDatabaseService>();
}

}  // namespace orvane::assembly

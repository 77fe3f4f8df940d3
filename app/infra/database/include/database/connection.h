#pragma once
// A thin layer over one SQLite connection: statements with typed column
// readers, a cache of 16 prepared statements, and transactions that roll back
// when abandoned. Every failure is a SqliteError value; nothing throws.
//
// A Connection is opened in SQLite's no-mutex mode: it must never be used by
// two threads at once. The locked wrappers of db.h are what guarantee that.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvane::infra::database {

// What went wrong in the SQLite layer: an SQLite result code, or one of the
// layer's own conditions met while reading or binding.
enum class SqliteErrorKind {
  Failure,         // an SQLite result code (code, extended_code, message)
  NoRow,           // a row was required and none came
  ColumnType,      // a column held another type than the reader asked for
  OutOfRange,      // an integer did not fit the requested type
  ParameterCount,  // a statement did not take the number of parameters given
  Conversion,      // a caller's conversion of a column value failed (message says why)
  InvalidPath,     // a path that cannot be handed to SQLite
};

struct SqliteError {
  SqliteErrorKind kind = SqliteErrorKind::Failure;
  int code = 0;           // primary result code (Failure)
  int extended_code = 0;  // extended result code (Failure)
  int column = -1;        // column or parameter index, where it applies
  std::int64_t value = 0; // the offending value (OutOfRange, Conversion, ParameterCount: got)
  std::int64_t expected = 0;  // ParameterCount: needed
  int system_errno = 0;   // the system's error behind an I/O failure (Failure), 0: none
  std::string message;    // SQLite's message, or the column type name / text
  // A damage (SQLITE_CORRUPT, SQLITE_NOTADB): the file found to hold it, which
  // is kept as damaged from then on (damaged_files.h); "" when none was found.
  std::string damaged_file;

  // The layer's error text, e.g. "database is locked" or
  // "Invalid column type Null at index: 1, name: uuid".
  std::string display() const;

  static SqliteError failure(int code, int extended_code, std::string message);
  static SqliteError no_row();
  static SqliteError out_of_range(int column, std::int64_t value);
  static SqliteError parameter_count(std::int64_t got, std::int64_t expected);
  static SqliteError conversion(int column, std::string message);
};

bool is_busy(const SqliteError& error);
bool is_cantopen(const SqliteError& error);
// A file damaged inside (SQLITE_CORRUPT) or not a database (SQLITE_NOTADB).
bool is_damage(const SqliteError& error);

template <typename T>
using SqlResult = Result<T, SqliteError>;

enum class ColumnType { Integer, Float, Text, Blob, Null };

// A prepared statement. Obtained from Connection::prepare (finalized when
// dropped) or Connection::prepare_cached (returned to the cache when dropped).
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  int parameter_count() const;
  // Fails with ParameterCount unless the statement takes exactly `n` parameters.
  SqlResult<void> expect_parameters(int n) const;

  // Parameters are 1-based as in SQL (?1, ?2, ...).
  SqlResult<void> bind(int index, std::int64_t value);
  SqlResult<void> bind(int index, std::string_view text);
  SqlResult<void> bind(int index, std::span<const std::byte> blob);
  SqlResult<void> bind_null(int index);
  SqlResult<void> bind(int index, std::optional<std::int64_t> value);
  SqlResult<void> bind(int index, std::optional<std::uint32_t> value);
  // Forgets the last run and all bindings so the statement can run again.
  void reset();

  // One step: true when a row is ready, false when the statement is done.
  SqlResult<bool> step();
  // Steps until done; returns the number of rows the statement changed.
  SqlResult<std::int64_t> execute();

  // Readers of the current row. Integer readers refuse NULL and other types.
  ColumnType column_type(int column) const;
  std::string column_name(int column) const;
  SqlResult<std::int64_t> get_i64(int column) const;
  SqlResult<std::optional<std::int64_t>> get_opt_i64(int column) const;
  // Range-checked: a value outside 0..4294967295 is OutOfRange.
  SqlResult<std::uint32_t> get_u32(int column) const;
  SqlResult<std::string> get_text(int column) const;
  SqlResult<std::optional<std::string>> get_opt_text(int column) const;
  // The same text without a copy: valid until the next step or reset.
  SqlResult<std::string_view> get_text_view(int column) const;
  SqlResult<std::optional<std::string_view>> get_opt_text_view(int column) const;
  SqlResult<bool> get_bool(int column) const;  // an integer, true when non-zero
  // A BLOB's bytes; NULL (or an empty BLOB) gives none. Other types refused.
  SqlResult<std::vector<std::byte>> get_blob(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  class Cache;
  Statement(sqlite3_stmt* stmt, sqlite3* db, Cache* cache, std::string sql);
  void release();
  SqliteError type_error(int column) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  Cache* cache_ = nullptr;  // when set, the statement goes back there
  std::string sql_;
};

class Connection;

// An open transaction. Dropped without commit() it rolls back (a failed
// rollback is ignored: the first failure is the one the caller reports).
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  // "COMMIT". When the commit fails and the transaction is still open, it is
  // rolled back and the commit's error returned.
  SqlResult<void> commit();
  // "ROLLBACK" now (failure ignored).
  void rollback();

 private:
  friend class Connection;
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

enum class TransactionKind { Deferred, Immediate };

// The data folder's files whose writer a change run in attempts tries at once.
enum class DataFile { Core, Undo };

struct OpenFlags {
  static constexpr int kCreate = 0x8046;    // read-write, create, URI names, no mutex
  static constexpr int kNoCreate = 0x8042;  // read-write, URI names, no mutex
};

class Connection {
 public:
  Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  // Opens `path` with SQLite open `flags` (OpenFlags). Errors: Failure
  // (e.g. SQLITE_CANTOPEN), InvalidPath.
  static SqlResult<Connection> open(const std::filesystem::path& path, int flags);

  bool is_open() const { return db_ != nullptr; }
  // Finalizes the cached statements and closes; later calls answer with errors.
  void close();

  // Runs a batch of statements (no parameters, no rows wanted).
  SqlResult<void> execute_batch(std::string_view sql);
  // A fresh statement, finalized when dropped.
  SqlResult<Statement> prepare(std::string_view sql);
  // A statement from this connection's cache of 16 (least recently used dropped).
  SqlResult<Statement> prepare_cached(std::string_view sql);
  // The first column of the first row of a query without parameters, as an
  // integer (a count, a PRAGMA's value); NoRow when the query gives none.
  SqlResult<std::int64_t> query_i64(std::string_view sql);

  // "BEGIN DEFERRED" / "BEGIN IMMEDIATE"; always IMMEDIATE while the
  // connection is held for writing (see set_held_for_writing), and holding
  // the attached catalogue for writing from its start while it is held as a
  // catalogue's writer (see set_catalogue_writer).
  SqlResult<Transaction> begin(TransactionKind kind = TransactionKind::Deferred);
  // A deferred transaction that holds the attached `lib` catalogue's write
  // lock from its start (and no other file's), waiting for another writer as
  // any statement does; past the wait SQLite's busy error names the catalogue
  // alone ("database is locked (libs/<uuid>/meta.db)").
  SqlResult<Transaction> begin_catalogue_write();
  // Set by the wrappers that hand the connection out to write. A deferred
  // transaction that reads first asks for the write lock only at its first
  // write, and SQLite answers busy there at once, without the busy timeout
  // (waiting could deadlock two such transactions); one that takes the lock
  // when it begins waits for another writer like any other statement.
  void set_held_for_writing(bool writing) { held_for_writing_ = writing; }
  // Set by the library wrappers that hand a library's connection out to
  // write: every transaction it begins is a catalogue write (above). Its main
  // database, core.db, is not locked at the start: that would make every
  // catalogue write wait for the core connection's writers.
  void set_catalogue_writer(bool writing) { catalogue_writer_ = writing; }
  // Set by the wrapper that hands core.db's (or undo.db's) connection out to
  // write: the write lock its transactions take when they begin is taken as a
  // change run in attempts takes it (catalogue_attempts.h).
  void set_core_writer(bool writing) { writer_of_ = writing ? DataFile::Core : std::optional<DataFile>(); }
  void set_undo_writer(bool writing) { writer_of_ = writing ? DataFile::Undo : std::optional<DataFile>(); }
  // True while no explicit transaction is open.
  bool is_autocommit() const;
  // Rolls back an explicit transaction left open (failure ignored).
  void rollback_if_open();

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  // Rows inserted, changed or deleted through this connection since it opened.
  std::int64_t total_changes() const;
  SqlResult<void> set_busy_timeout_ms(int ms);

  sqlite3* raw() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  // Lets the statements prepared before a file was kept as damaged be
  // prepared again, so that they too are refused to write to it.
  void follow_damage_record();
  SqlResult<Transaction> begin_data_file_write();

  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement::Cache> cache_;
  bool held_for_writing_ = false;
  bool catalogue_writer_ = false;
  std::optional<DataFile> writer_of_;
  unsigned damage_generation_ = 0;
};

// True when another connection holds the write lock of `conn`'s main
// database now: tried at once, nothing is taken.
bool held_by_another_writer(Connection& conn);

// Around the body of core.db's (or undo.db's) writing wrapper, in a change
// run in attempts (catalogue_attempts.h) that has taken no write lock yet:
// the file is tried at once; found held (now or earlier in the attempt),
// every write of the body is refused as busy ("database is locked (core.db)"),
// whether it begins a transaction or not. A body that wrote counts as the
// attempt's taking the file.
class DataFileWriteScope {
 public:
  // `wait_spent`: the writer waited for the file past the wait already, and
  // every write of the body fails at once while another program holds it.
  DataFileWriteScope(Connection& conn, DataFile file, bool wait_spent);
  ~DataFileWriteScope();
  DataFileWriteScope(const DataFileWriteScope&) = delete;
  DataFileWriteScope& operator=(const DataFileWriteScope&) = delete;

 private:
  Connection& conn_;
  DataFile file_;
  bool refused_ = false;
  bool counted_ = false;
  bool at_once_ = false;
  std::int64_t changes_ = 0;
};

}  // namespace orvane::infra::database

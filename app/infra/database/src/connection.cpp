// SQLite connection, statements, statement cache and transactions.
#include "database/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/durable_file.h"
#include "base/system_error_text.h"
#include "database/catalogue_attempts.h"
#include "database/damaged_files.h"
#include "database/held_database.h"

namespace orvane::infra::database {

// ---- errors ---------------------------------------------------------------

SqliteError SqliteError::failure(int code, int extended_code, std::string message) {
  // Wraps SQLite connections, statements and transactions in owning types that return errors as
  // values. Connection prepares statements, reusing some through a cache, and begins transactions;
  // Statement binds, steps and reads columns by strict type; Transaction rolls back unless
  // committed. SQLite failures pass through error_of, which adds the file concerned and records
  // damage, and an authorizer then refuses writes to damaged files at preparation. For writes that
  // may find a file locked, take functions decide between waiting, trying once and refusing, so
  // the busy handler is switched off and put back around single attempts. Several of these
  // hand-overs use thread-local variables, so a write and its error must stay on one thread.
  SqliteError e;
  e.kind = SqliteErrorKind::Failure;
  e.code = code;
  e.extended_code = extended_code;
  e.message = std::move(message);
  return e;
}

SqliteError SqliteError::no_row() {
  SqliteError e;
  e.kind = SqliteErrorKind::NoRow;
  return e;
}

SqliteError SqliteError::out_of_range(int column, std::int64_t value) {
  SqliteError e;
  e.kind = SqliteErrorKind::OutOfRange;
  e.column = column;
  e.value = value;
  return e;
}

// Reuses value for the count that was given; display prints it against expected.
SqliteError SqliteError::parameter_count(std::int64_t got, std::int64_t expected) {
  SqliteError e;
  e.kind = SqliteErrorKind::ParameterCount;
  e.value = got;
  e.expected = expected;
  return e;
}

SqliteError SqliteError::conversion(int column, std::string message) {
  SqliteError e;
  e.kind = SqliteErrorKind::Conversion;
  e.column = column;
  e.message = std::move(message);
  return e;
}

std::string SqliteError::display() const {
  switch (kind) {
    case SqliteErrorKind::Failure:
      // SQLite's own message wins when there is one. Otherwise the text comes from the extended
      // code, or from the primary code if that is 0.
      if (!message.empty()) return message;
      return sqlite3_errstr(extended_code ? extended_code : code);
    case SqliteErrorKind::NoRow:
      return "Query returned no rows";
    case SqliteErrorKind::ColumnType:
      return fmt::format("Invalid column type {} at index: {}", message, column);
    case SqliteErrorKind::OutOfRange:
      return fmt::format("Integer {} out of range at index {}", value, column);
    case SqliteErrorKind::ParameterCount:
      return fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", value,
                         expected);
    case SqliteErrorKind::Conversion:
      return fmt::format("Conversion error from type Integer at index: {}, {}", column, message);
    case SqliteErrorKind::InvalidPath:
      return fmt::format("Invalid path: {}", message);
  }
  return message;
}

// code holds the primary code, as error_of splits off the extended one, so special forms of busy
// match here too.
bool is_busy(const SqliteError& error) {
  return error.kind == SqliteErrorKind::Failure &&
         (error.code == SQLITE_BUSY || error.code == SQLITE_LOCKED);
}

// A write refused by the authorizer also counts, because error_of reports it as SQLITE_CORRUPT.
bool is_damage(const SqliteError& error) {
  return error.kind == SqliteErrorKind::Failure && (error.code == SQLITE_CORRUPT || error.code == SQLITE_NOTADB);
}

bool is_cantopen(const SqliteError& error) {
  return error.kind == SqliteErrorKind::Failure && error.code == SQLITE_CANTOPEN;
}

namespace {

// The busy handling each connection was given, put back after a catalogue
// write that did not wait (SQLite cannot be asked for it).
struct BusyHandling {
  int timeout_ms = 0;
  int (*test_handler)(void*, int) = nullptr;
  void* test_context = nullptr;
};
// Guards the map below, which connections on all threads share.
std::mutex busy_handling_mutex;
std::unordered_map<sqlite3*, BusyHandling>& busy_handling() {
  static std::unordered_map<sqlite3*, BusyHandling> kept;
  return kept;
}

// Copies the entry under the lock and calls SQLite after releasing it. A connection with no entry
// gets a timeout of 0, so it does not wait at all.
void restore_busy_handling(sqlite3* db) {
  BusyHandling kept;
  {
    std::lock_guard lock(busy_handling_mutex);
    if (auto it = busy_handling().find(db); it != busy_handling().end()) kept = it->second;
  }
  if (kept.test_handler) sqlite3_busy_handler(db, kept.test_handler, kept.test_context);
  else sqlite3_busy_timeout(db, kept.timeout_ms);
}

// Must run before the handle is freed: SQLite may give a later connection the same address, which
// would then inherit the old entry.
void forget_busy_handling(sqlite3* db) {
  std::lock_guard lock(busy_handling_mutex);
  busy_handling().erase(db);
}

// A library's catalogue as the data folder names it: "libs/<uuid>/meta.db".
std::string catalogue_name(const char* file) {
  const std::filesystem::path meta(file);
  return (meta.parent_path().parent_path().filename() / meta.parent_path().filename() / meta.filename()).string();
}

// The file the authorizer last refused a write to on this thread, as damaged.
thread_local std::string t_denied_file;

// While a catalogue's write lock is taken, its busy error is noted as the
// catalogue's alone, once it is named so (begin_catalogue_write).
thread_local bool t_naming_catalogue = false;

// core.db's (or undo.db's) connection while its writes are refused as busy
// (DataFileWriteScope): SQLite's read-only refusal there is the busy error it
// stands for.
thread_local sqlite3* t_refused = nullptr;
thread_local std::string_view t_refused_text;
constexpr std::string_view kCoreLocked = "database is locked (core.db)";
constexpr std::string_view kUndoLocked = "database is locked (undo.db)";

// How a change run in attempts takes each file's write lock.
struct DataFileTakes {
  // take says how to go about the lock, found_held reports a file that a single try found locked,
  // and taken reports that the lock was obtained.
  detail::CatalogueTake (*take)();
  void (*found_held)(const std::filesystem::path&);
  void (*taken)();
  std::string_view locked;
};

const DataFileTakes& takes_of(DataFile file) {
  static const DataFileTakes core{&detail::core_take, &detail::core_found_held, &detail::core_taken, kCoreLocked};
  static const DataFileTakes undo{&detail::undo_take, &detail::undo_found_held, &detail::undo_taken, kUndoLocked};
  return file == DataFile::Undo ? undo : core;
}

// A file of the data folder as its errors name it: "core.db" (analysis.db,
// undo.db), "libs/<uuid>/meta.db" (waveform.db); "" for another file.
std::string data_folder_name(const std::string& file) {
  // For example "/data/libs/ab12/meta.db" gives "libs/ab12/meta.db", while "/tmp/meta.db" gives ""
  // because its folder does not sit in one named libs.
  if (file.empty()) return {};
  const std::filesystem::path path(file);
  const std::string name = path.filename().string();
  if (name == "core.db" || name == "analysis.db" || name == "undo.db") return name;
  if ((name == "meta.db" || name == "waveform.db") && path.parent_path().parent_path().filename() == "libs")
    return (std::filesystem::path("libs") / path.parent_path().filename() / name).string();
  return {};
}

// Refuses at preparation every change to a database whose file is kept as
// damaged (temporary tables excepted); reads go on.
int refuse_writes_to_damaged(void* handle, int action, const char* a1, const char* a2, const char* a3, const char*) {
  const char* schema = nullptr;
  // SQLite passes the schema's name as the third string for most of these actions but as the first
  // for ALTER TABLE, so each group picks its own.
  switch (action) {
    case SQLITE_INSERT: case SQLITE_UPDATE: case SQLITE_DELETE:
      // "CREATE … IF NOT EXISTS" asks for the schema's row before it knows
      // the object is there; the migrations refuse a step due on such a file.
      if (a1 && (std::strcmp(a1, "sqlite_master") == 0 || std::strcmp(a1, "sqlite_schema") == 0)) return SQLITE_OK;
      schema = a3;
      break;
    case SQLITE_DROP_INDEX: case SQLITE_DROP_TABLE: case SQLITE_DROP_TRIGGER: case SQLITE_DROP_VIEW:
    case SQLITE_REINDEX: case SQLITE_ANALYZE:
      schema = a3;
      break;
    case SQLITE_ALTER_TABLE:
      schema = a1;
      break;
    default:
      return SQLITE_OK;
  }
  (void)a2;
  // The test for any damage at all comes first, so ordinary statements skip the file lookup.
  if (!some_file_damaged() || !schema || std::strcmp(schema, "temp") == 0) return SQLITE_OK;
  std::string file = detail::schema_file(static_cast<sqlite3*>(handle), schema);
  if (file.empty() || !recorded_damage(file)) return SQLITE_OK;
  // Left for error_of, since SQLite's refusal says only that it was not authorized and not which
  // file was meant.
  t_denied_file = std::move(file);
  return SQLITE_DENY;
}

// Call this right after the failing call, before anything else uses the connection, as it reads
// SQLite's last error from it. db may be null, and then only the code's general text is available.
SqliteError error_of(sqlite3* db, int rc) {
  // In a refused scope the write fails as read-only; it is reported as busy so that callers treat
  // it like any other lock. The mask drops the extended bits from rc.
  if (db && db == t_refused && (rc & 0xff) == SQLITE_READONLY) {
    detail::note_held_error(t_refused_text);
    return SqliteError::failure(SQLITE_BUSY, SQLITE_BUSY, std::string(t_refused_text));
  }
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int extended = db ? sqlite3_extended_errcode(db) : rc;
  // Copied at once, because the next call on the connection may overwrite SQLite's message buffer.
  std::string text = msg ? msg : "";
  // An I/O error keeps the system's error too: a full disk that failed a
  // write SQLite does not report as SQLITE_FULL (its shared-memory file, a
  // sync) is then still known as one, whatever language the texts are in.
  int system = 0;
  if (db && ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN)) system = sqlite3_system_errno(db);
  if (system != 0 && (rc & 0xff) == SQLITE_IOERR) text += " (" + system_error_text(system) + ")";
  // A write another program kept waiting names the file it waited for: the
  // connection's main database, and on a library's connection (whose main
  // database is core.db) its catalogue too, as SQLite does not say which of
  // the two it was.
  int primary = rc & 0xff;
  // On a library's connection the text becomes, for example, "database is locked (core.db or
  // libs/ab12/meta.db)".
  if (db && primary == SQLITE_BUSY) {
    const std::string main_file = detail::schema_file(db, "main");
    if (const std::string name = std::filesystem::path(main_file).filename().string(); !name.empty()) {
      const bool data_folder_file = name == "core.db" || name == "analysis.db" || name == "undo.db";
      // A catalogue's own connection (its migrations) names it as the
      // library's connection does.
      std::string held = !data_folder_file && name == "meta.db" ? catalogue_name(main_file.c_str()) : name;
      if (const std::string lib = detail::schema_file(db, "lib"); !lib.empty()) held += " or " + catalogue_name(lib.c_str());
      text += " (" + held + ")";
    }
    if (!t_naming_catalogue) detail::note_held_error(text);
  }
  // A damaged page is traced to the one file that holds it, which is kept as
  // damaged, so that nothing more is written to it; a write refused for that
  // reason is the same damage.
  std::string damaged_file;
  if (primary == SQLITE_AUTH && !t_denied_file.empty()) {
    // The exchange empties the note, so a later refusal cannot be blamed on this file. The error
    // then takes the codes and text of real damage.
    damaged_file = std::exchange(t_denied_file, std::string());
    primary = SQLITE_CORRUPT;
    extended = SQLITE_CORRUPT;
    text = sqlite3_errstr(SQLITE_CORRUPT);
  } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    // A file of the data folder only: another (a bundle being read) is its reader's to judge.
    if (auto found = detail::locate_damage(db); found && !data_folder_name(found->file).empty()) {
      record_damaged_file(found->file, found->damage);
      damaged_file = found->file;
    }
  }
  if (const std::string name = data_folder_name(damaged_file); !name.empty()) text += " (" + name + ")";
  SqliteError e = SqliteError::failure(primary, extended, std::move(text));
  e.system_errno = system;
  e.damaged_file = std::move(damaged_file);
  return e;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

constexpr std::size_t kStatementCacheCapacity = 16;

}  // namespace

// ---- statement cache -------------------------------------------------------

// Prepared statements kept by SQL text, most recently used first.
class Statement::Cache {
 public:
  explicit Cache(sqlite3* db) : db_(db) {}
  // Frees the idle statements only; one that is in use belongs to its Statement.
  ~Cache() {
    for (auto& [sql, stmt] : entries_) sqlite3_finalize(stmt);
  }

  // The entry leaves the cache while it is used, so two callers never share one statement. Asking
  // for the same SQL meanwhile finds nothing and compiles a second copy, and both may be kept
  // afterwards. The text must match exactly.
  sqlite3_stmt* take(std::string_view sql) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == sql) {
        sqlite3_stmt* stmt = it->second;
        entries_.erase(it);
        return stmt;
      }
    }
    return nullptr;
  }

  void give_back(std::string sql, sqlite3_stmt* stmt) {
    // The reset ends any read still open, and clearing the bindings keeps old values from reaching
    // the next user, since a reset alone leaves them in place.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    entries_.emplace_front(std::move(sql), stmt);
    // The newest entry sits in front, so the one dropped at the back has been idle longest.
    while (entries_.size() > kStatementCacheCapacity) {
      sqlite3_finalize(entries_.back().second);
      entries_.pop_back();
    }
  }

 private:
  [[maybe_unused]] sqlite3* db_;
  std::list<std::pair<std::string, sqlite3_stmt*>> entries_;
};

// ---- statement -------------------------------------------------------------

Statement::Statement(sqlite3_stmt* stmt, sqlite3* db, Cache* cache, std::string sql)
    : stmt_(stmt), db_(db), cache_(cache), sql_(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      db_(other.db_),
      cache_(other.cache_),
      sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Gives up the statement held so far before taking the other; without the self-check above, a
    // self-move would lose it.
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    cache_ = other.cache_;
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// A moved-from statement has a null stmt_ and does nothing here, so each handle is given up once.
void Statement::release() {
  if (!stmt_) return;
  if (cache_) {
    // The cache must still exist at this point, so a cached statement has to be gone before its
    // connection closes.
    cache_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

SqlResult<void> Statement::expect_parameters(int n) const {
  int got = parameter_count();
  if (got != n) return unexpected(SqliteError::parameter_count(got, n));
  return {};
}

namespace {
SqlResult<void> check_bind(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) return unexpected(error_of(db, rc));
  return {};
}
}  // namespace

SqlResult<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may change
// or vanish afterwards. Parameter indexes start at 1, whereas column indexes start at 0.
SqlResult<void> Statement::bind(int index, std::string_view text) {
  return check_bind(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8));
}

// A span whose data pointer is null is bound as NULL, not as a blob of length zero.
SqlResult<void> Statement::bind(int index, std::span<const std::byte> blob) {
  return check_bind(db_, sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(),
                                             SQLITE_TRANSIENT));
}

SqlResult<void> Statement::bind_null(int index) {
  return check_bind(db_, sqlite3_bind_null(stmt_, index));
}

// An empty optional binds NULL, which is what queries written with "IS ?1" rely on to match rows
// without a parent.
SqlResult<void> Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

SqlResult<void> Statement::bind(int index, std::optional<std::uint32_t> value) {
  // The cast selects the 64-bit overload, which holds every 32-bit value without change of sign.
  return value ? bind(index, static_cast<std::int64_t>(*value)) : bind_null(index);
}

// Makes the statement ready to run again without compiling it; all parameters are NULL until bound
// anew.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// True means that a row is ready to read, false that the statement has finished.
SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is taken before the reset, while the connection still holds its details.
  auto error = error_of(db_, rc);
  sqlite3_reset(stmt_);
  return unexpected(std::move(error));
}

// Runs to the end and discards any rows, for example from a RETURNING clause. On failure step has
// already reset the statement.
SqlResult<std::int64_t> Statement::execute() {
  for (;;) {
    auto row = step();
    if (!row) return unexpected(std::move(row).error());
    if (!*row) break;
  }
  // SQLite counts rows for INSERT, UPDATE and DELETE only; after another kind of statement this is
  // still the count of the last such change.
  std::int64_t changed = sqlite3_changes64(db_);
  sqlite3_reset(stmt_);
  return changed;
}

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

SqliteError Statement::type_error(int column) const {
  SqliteError e;
  e.kind = SqliteErrorKind::ColumnType;
  e.column = column;
  // For a NULL in a column named rating at index 15, display gives "Invalid column type Null,
  // name: rating at index: 15".
  e.message = fmt::format("{}, name: {}", type_name(sqlite3_column_type(stmt_, column)),
                          column_name(column));
  return e;
}

// Checks the stored type first, because SQLite would otherwise convert silently: NULL would read
// as 0 and the text "5" as 5. Here both are errors.
SqlResult<std::int64_t> Statement::get_i64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    return unexpected(type_error(column));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

SqlResult<std::optional<std::int64_t>> Statement::get_opt_i64(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (type != SQLITE_INTEGER) return unexpected(type_error(column));
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

SqlResult<std::uint32_t> Statement::get_u32(int column) const {
  auto v = get_i64(column);
  if (!v) return unexpected(std::move(v).error());
  // An integer that does not fit is an error carrying the value, so 4294967296 is reported and not
  // cut down to 0.
  if (*v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) {
    return unexpected(SqliteError::out_of_range(column, *v));
  }
  return static_cast<std::uint32_t>(*v);
}

SqlResult<std::string> Statement::get_text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return unexpected(type_error(column));
  const auto* bytes = sqlite3_column_text(stmt_, column);
  // The length is asked for after the text, as SQLite advises, and counts bytes, so text with a
  // zero byte inside comes back whole.
  int n = sqlite3_column_bytes(stmt_, column);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

// The view points into SQLite's own memory and ends with the next step, reset or release of the
// statement. Use get_text for anything kept longer.
SqlResult<std::string_view> Statement::get_text_view(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return unexpected(type_error(column));
  const auto* bytes = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

SqlResult<std::optional<std::string_view>> Statement::get_opt_text_view(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string_view>{};
  auto text = get_text_view(column);
  if (!text) return unexpected(std::move(text).error());
  return std::optional<std::string_view>(*text);
}

SqlResult<std::optional<std::string>> Statement::get_opt_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>{};
  auto text = get_text(column);
  if (!text) return unexpected(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

// NULL and a zero-length blob both give an empty vector; callers that must tell them apart can ask
// column_type.
SqlResult<std::vector<std::byte>> Statement::get_blob(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL) return std::vector<std::byte>{};
  if (type != SQLITE_BLOB) return unexpected(type_error(column));
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return std::vector<std::byte>{};
  return std::vector<std::byte>(data, data + size);
}

SqlResult<bool> Statement::get_bool(int column) const {
  auto v = get_i64(column);
  if (!v) return unexpected(std::move(v).error());
  return *v != 0;
}

// ---- transaction -----------------------------------------------------------

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

// Undoes the work on every path that did not commit, early error returns included.
Transaction::~Transaction() { rollback(); }

SqlResult<void> Transaction::commit() {
  if (!conn_) return {};
  // Letting go of conn_ first means the destructor will not act again, whether or not the COMMIT
  // works.
  Connection* conn = std::exchange(conn_, nullptr);
  auto done = conn->execute_batch("COMMIT");
  if (!done) {
    // A COMMIT that fails as busy leaves the transaction open, so it is rolled back here and the
    // connection can begin another.
    conn->rollback_if_open();
    return done;
  }
  return {};
}

// A second call, or one after commit, does nothing.
void Transaction::rollback() {
  if (!conn_) return;
  std::exchange(conn_, nullptr)->rollback_if_open();
}

// ---- connection ------------------------------------------------------------

Connection::Connection() = default;

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<Statement::Cache>(db)) {
  // Noted before the authorizer is set, so damage recorded in between still shows as a newer
  // generation.
  damage_generation_ = damaged_files_generation();
  sqlite3_set_authorizer(db_, refuse_writes_to_damaged, db_);
}

// The authorizer is asked only while a statement is compiled, so one compiled before the damage
// was recorded would go on writing. Called before each preparation or batch, this makes such
// statements compile again.
void Connection::follow_damage_record() {
  const unsigned now = damaged_files_generation();
  if (!db_ || now == damage_generation_) return;
  damage_generation_ = now;
  // Setting it again expires the prepared statements (those running finish).
  sqlite3_set_authorizer(db_, refuse_writes_to_damaged, db_);
}

// Existing statements survive the move, since the SQLite handle and the cache object keep their
// addresses. A Transaction holds a pointer to the Connection itself and does not follow, so do not
// move a connection while one is open.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      held_for_writing_(std::exchange(other.held_for_writing_, false)),
      catalogue_writer_(std::exchange(other.catalogue_writer_, false)),
      writer_of_(std::exchange(other.writer_of_, std::nullopt)),
      damage_generation_(other.damage_generation_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    held_for_writing_ = std::exchange(other.held_for_writing_, false);
    catalogue_writer_ = std::exchange(other.catalogue_writer_, false);
    writer_of_ = std::exchange(other.writer_of_, std::nullopt);
    damage_generation_ = other.damage_generation_;
  }
  return *this;
}

Connection::~Connection() { close(); }

// Also serves a connection that is closed already or was moved from: with db_ null there is
// nothing left to do.
void Connection::close() {
  cache_.reset();  // finalizes the cached statements first
  // The log folded into a file kept as damaged would write into it.
  if (db_ && some_file_damaged()) {
    for (const char* schema : {"main", "lib", "wf"})
      if (const std::string file = detail::schema_file(db_, schema); !file.empty() && recorded_damage(file))
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  if (db_) {
    forget_busy_handling(db_);
    // If uncached statements are still alive, this form of close puts off freeing the handle until
    // the last one is finalized.
    sqlite3_close_v2(db_);
  }
  db_ = nullptr;
}

SqlResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  const std::string& name = path.native();
  // c_str() would end at a zero byte, so "a", a zero byte and "b" would open the file "a". Such a
  // path is refused instead.
  if (name.find('\0') != std::string::npos) {
    SqliteError e;
    e.kind = SqliteErrorKind::InvalidPath;
    e.message = name;
    return unexpected(std::move(e));
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    auto error = error_of(db, rc);
    // SQLite usually hands back a handle even when opening fails. The error is read from it first,
    // and then it must still be closed.
    sqlite3_close_v2(db);
    return unexpected(std::move(error));
  }
  // From here on calls return extended codes, which is why the comparisons elsewhere mask rc with
  // 0xff.
  sqlite3_extended_result_codes(db, 1);
  // SQLite creates files by the umask.
  if (flags & SQLITE_OPEN_CREATE) make_owner_only(path);
  return Connection(db);
}

SqlResult<void> Connection::execute_batch(std::string_view sql) {
  follow_damage_record();
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. The batch stops
  // at the first failing statement, and earlier ones stay in effect unless a transaction surrounds
  // them.
  std::string text(sql);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return unexpected(error_of(db_, rc));
  return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  follow_damage_record();
  sqlite3_stmt* stmt = nullptr;
  // Compiles the first statement in sql only; the position of any remaining text is not asked for.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return unexpected(error_of(db_, rc));
  return Statement(stmt, db_, nullptr, std::string());
}

SqlResult<Statement> Connection::prepare_cached(std::string_view sql) {
  if (!cache_) return unexpected(error_of(nullptr, SQLITE_MISUSE));  // closed at exit
  follow_damage_record();
  // A cached statement expired by the line above is compiled again by SQLite when it is stepped,
  // and the authorizer is then asked anew.
  if (sqlite3_stmt* stmt = cache_->take(sql)) {
    return Statement(stmt, db_, cache_.get(), std::string(sql));
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return unexpected(error_of(db_, rc));
  return Statement(stmt, db_, cache_.get(), std::string(sql));
}

// A catalogue writer's deferred transaction takes the catalogue's lock up front. Immediate ones,
// and all on a connection held for writing, take the main file's lock, through the take functions
// if writer_of_ is set. What remains is a plain deferred BEGIN, which locks nothing until its
// first statement.
SqlResult<Transaction> Connection::begin(TransactionKind kind) {
  if (catalogue_writer_ && kind == TransactionKind::Deferred) return begin_catalogue_write();
  const bool immediate = kind == TransactionKind::Immediate || held_for_writing_;
  if (immediate && writer_of_) return begin_data_file_write();
  auto begun = execute_batch(immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!begun) return unexpected(std::move(begun).error());
  return Transaction(this);
}

SqlResult<Transaction> Connection::begin_catalogue_write() {
  const char* lib = sqlite3_db_filename(db_, "lib");
  // Keeps the error's codes but names the catalogue alone, for example "database is locked
  // (libs/ab12/meta.db)", because only its lock was being asked for.
  auto held = [&](SqliteError error) {
    std::string text = "database is locked";
    if (lib && *lib) text += " (" + catalogue_name(lib) + ")";
    return SqliteError::failure(error.code, error.extended_code, std::move(text));
  };
  const detail::CatalogueTake take = detail::catalogue_take();
  // Answers busy without touching the database.
  if (take == detail::CatalogueTake::Refuse) {
    SqliteError refused = held(SqliteError::failure(SQLITE_BUSY, SQLITE_BUSY, std::string()));
    detail::note_held_error(refused.display());
    return unexpected(std::move(refused));
  }
  auto begun = execute_batch("BEGIN DEFERRED");
  if (!begun) return unexpected(std::move(begun).error());
  // Created before the lock is asked for, so that a failure below rolls the open transaction back.
  Transaction tx(this);
  // A write that changes no row takes the catalogue's write lock and no other.
  if (take == detail::CatalogueTake::AtOnce) sqlite3_busy_handler(db_, nullptr, nullptr);
  t_naming_catalogue = true;
  auto taken = execute_batch("UPDATE lib.scan_meta SET value = value WHERE 0");
  t_naming_catalogue = false;
  if (take == detail::CatalogueTake::AtOnce) restore_busy_handling(db_);
  if (!taken) {
    SqliteError error = std::move(taken).error();
    if (is_busy(error)) {
      // Only a single try reports the file as held, and only when its path is known.
      if (take == detail::CatalogueTake::AtOnce && lib && *lib) detail::catalogue_found_held(lib);
      error = held(std::move(error));
      detail::note_held_error(error.display());
    }
    return unexpected(std::move(error));
  }
  detail::catalogue_taken();
  return tx;
}

// Needs writer_of_ to be set, which begin checks. It follows the same three ways as the
// catalogue's version, but BEGIN IMMEDIATE takes the main database's lock directly.
SqlResult<Transaction> Connection::begin_data_file_write() {
  const DataFileTakes& takes = takes_of(*writer_of_);
  const detail::CatalogueTake take = takes.take();
  if (take == detail::CatalogueTake::Refuse) {
    SqliteError refused = SqliteError::failure(SQLITE_BUSY, SQLITE_BUSY, std::string(takes.locked));
    detail::note_held_error(refused.display());
    return unexpected(std::move(refused));
  }
  if (take == detail::CatalogueTake::AtOnce) sqlite3_busy_handler(db_, nullptr, nullptr);
  auto begun = execute_batch("BEGIN IMMEDIATE");
  if (take == detail::CatalogueTake::AtOnce) restore_busy_handling(db_);
  if (!begun) {
    if (take == detail::CatalogueTake::AtOnce && is_busy(begun.error()))
      takes.found_held(detail::schema_file(db_, "main"));
    return unexpected(std::move(begun).error());
  }
  takes.taken();
  return Transaction(this);
}

// Finds out by trying for the write lock without waiting. Inside a transaction the try would fail
// for another reason, so the answer there is false; errors other than busy also count as not held.
bool held_by_another_writer(Connection& conn) {
  sqlite3* db = conn.raw();
  if (!db || !conn.is_autocommit()) return false;
  sqlite3_busy_handler(db, nullptr, nullptr);
  const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  restore_busy_handling(db);
  // The try itself took the lock, so it must be let go at once.
  if (rc == SQLITE_OK) (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return (rc & 0xff) == SQLITE_BUSY;
}

// Applies the take decision to a body of code that may write with or without a transaction. If the
// wait was already spent, the whole scope runs without a busy handler; otherwise the file is
// waited for as usual, tried once here, or has its writes refused.
DataFileWriteScope::DataFileWriteScope(Connection& conn, DataFile file, bool wait_spent) : conn_(conn), file_(file) {
  sqlite3* db = conn_.raw();
  if (wait_spent) {
    at_once_ = true;
    sqlite3_busy_handler(db, nullptr, nullptr);
    return;
  }
  const DataFileTakes& takes = takes_of(file_);
  detail::CatalogueTake take = takes.take();
  if (take == detail::CatalogueTake::Wait) return;
  if (take == detail::CatalogueTake::AtOnce) {
    // Tried for the body's first write, which may begin no transaction.
    sqlite3_busy_handler(db, nullptr, nullptr);
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    restore_busy_handling(db);
    if (rc == SQLITE_OK) {
      (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      // The lock was free, so the body runs normally. The change count kept here lets the
      // destructor tell whether it wrote anything.
      counted_ = true;
      changes_ = conn_.total_changes();
      return;
    }
    if ((rc & 0xff) != SQLITE_BUSY) return;  // the body's own write says what is wrong
    takes.found_held(detail::schema_file(db, "main"));
  }
  // Makes SQLite refuse writes on this connection while reads go on. error_of turns that refusal
  // into the busy error, using the two thread-local values set below.
  if (sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  refused_ = true;
  t_refused = db;
  t_refused_text = takes.locked;
}

// Must run on the constructor's thread, as t_refused is thread-local. A transaction left open in a
// refused scope is rolled back before writing is allowed again.
DataFileWriteScope::~DataFileWriteScope() {
  if (at_once_) restore_busy_handling(conn_.raw());
  if (refused_) {
    t_refused = nullptr;
    conn_.rollback_if_open();
    (void)sqlite3_exec(conn_.raw(), "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
  }
  // Reports the lock as taken only if the body changed rows; a body that only read says nothing
  // about it.
  if (counted_ && conn_.total_changes() != changes_) takes_of(file_).taken();
}

bool Connection::is_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

void Connection::rollback_if_open() {
  // SQLite may have rolled back by itself after a severe error, and a ROLLBACK would then fail, so
  // autocommit is checked first.
  if (db_ && !is_autocommit()) (void)execute_batch("ROLLBACK");
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_); }

// Reads the first column of the first row and ignores further rows. An empty result is a NoRow
// error, while a NULL, as from MAX over no rows, is a column type error.
SqlResult<std::int64_t> Connection::query_i64(std::string_view sql) {
  ORVANE_TRY_ASSIGN(auto stmt, prepare(sql));
  ORVANE_TRY_ASSIGN(auto more, stmt.step());
  if (!more) return unexpected(SqliteError::no_row());
  return stmt.get_i64(0);
}

// Recorded as well as installed, so that restore_busy_handling puts this handler back after a try
// without waiting.
void set_busy_handler_for_tests(Connection& conn, int (*handler)(void*, int), void* context) {
  {
    std::lock_guard lock(busy_handling_mutex);
    BusyHandling& kept = busy_handling()[conn.raw()];
    kept.test_handler = handler;
    kept.test_context = context;
  }
  sqlite3_busy_handler(conn.raw(), handler, context);
}

SqlResult<void> Connection::set_busy_timeout_ms(int ms) {
  {
    std::lock_guard lock(busy_handling_mutex);
    // Replaces the whole entry, dropping a test handler, just as sqlite3_busy_timeout replaces
    // whichever handler the connection had.
    busy_handling()[db_] = BusyHandling{ms, nullptr, nullptr};
  }
  int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return unexpected(error_of(db_, rc));
  return {};
}

}  // namespace orvane::infra::database

// scratch.db: opening with its migrations, the read operations, and the path
// rules every scratch operation shares.
#include "domain_scratch/scratch_store.h"

#include "base/durable_file.h"
#include "domain_scratch/scratch_schema.h"

#include <ctime>
#include <limits>
#include <unordered_set>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/db.h"
#include "scan/ucs_fields.h"

namespace orvane::domain::scratch {
namespace {

namespace idb = infra::database;

// read_item fetches these columns by position, from id at 0 to loop_end_sample at 20. A column
// added or moved here needs the same change there, or values land in the wrong fields.
constexpr const char* kItemColumns =
    "id, file_name, source_path, source_key, source_mtime, source_size, source_app, added_at, sort_order, "
    "size_bytes, modified_at, format_type, sample_rate, bit_depth, is_float, channels, bit_rate, duration_ms, "
    "analyzed_at, loop_start_sample, loop_end_sample";

// Keeps the low 32 bits and wraps: 4294967297 becomes 1 and -1 becomes 4294967295. Counts go
// through saturate32 instead, which clamps.
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }
std::optional<std::uint32_t> opt_low32(const std::optional<std::int64_t>& v) {
  if (!v) return std::nullopt;
  return low32(*v);
}
// Clamps to the 32-bit range: -5 gives 0 and 5000000000 gives 4294967295.
std::uint32_t saturate32(std::int64_t v) {
  if (v < 0) return 0;
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Brings the database to the supported version by running the steps above the highest one recorded
// in schema_migrations. A new database reads as version 0 through COALESCE and gets them all; one
// at version 1 runs just steps[1]. Running it on an up-to-date database changes nothing.
Result<void, DbError> migrate(Connection& c) {
  if (auto r = c.execute_batch(
          "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
      !r) {
    return unexpected(DbError(r.error()));
  }
  auto st = c.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!st) return unexpected(DbError(st.error()));
  auto row = st->step();
  if (!row) return unexpected(DbError(row.error()));
  auto version = st->get_i64(0);
  if (!version) return unexpected(DbError(version.error()));
  // A database with a higher version than this build supports is refused before any step runs,
  // since its tables may not match the queries here.
  if (*version > kScratchSchemaSupported) {
    return unexpected(DbError(idb::SchemaTooNew{"scratch", static_cast<std::uint32_t>(*version), kScratchSchemaSupported}));
  }
  const auto steps = scratch_schema_steps();
  for (std::int64_t v = *version + 1; v <= kScratchSchemaSupported; ++v) {
    // Each step shares a transaction with its version row. If they were committed apart, a stop
    // between them could leave the tables changed but unrecorded, and the next open would repeat a
    // CREATE or ALTER that then fails.
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    if (auto r = c.execute_batch(steps[v - 1]); !r) return unexpected(DbError(r.error()));
    auto ins = c.prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
    if (!ins) return unexpected(DbError(ins.error()));
    (void)ins->bind(1, v);
    (void)ins->bind(2, unix_now());
    if (auto r = ins->execute(); !r) return unexpected(DbError(r.error()));
    if (auto r = tx->commit(); !r) return unexpected(DbError(r.error()));
    logging::info("orvane::infra::database", "applied {} schema migration v{}", "scratch", v);
  }
  return {};
}

// Turns the current row of a kItemColumns query into a ScratchItem; the caller must have stepped
// onto a row first. Just the id and file name are required: an error reading one of those fails
// the whole item, while an error in another column falls back to empty, 0 or false.
Result<ScratchItem, idb::SqliteError> read_item(const idb::Statement& s) {
  ScratchItem it;
  auto id = s.get_i64(0);
  ORVANE_TRY(id);
  it.id = low32(*id);
  auto name = s.get_text(1);
  ORVANE_TRY(name);
  it.file_name = *name;
  it.source_path = s.get_opt_text(2).value_or(std::nullopt);
  it.source_key = s.get_opt_text(3).value_or(std::nullopt);
  it.source_mtime = s.get_opt_i64(4).value_or(std::nullopt);
  it.source_size = s.get_opt_i64(5).value_or(std::nullopt);
  it.source_app = s.get_opt_text(6).value_or(std::nullopt);
  it.added_at = s.get_i64(7).value_or(0);
  it.sort_order = s.get_i64(8).value_or(0);
  const std::int64_t size = s.get_i64(9).value_or(0);
  // A negative size becomes 0, because casting it straight to unsigned would give an enormous
  // number.
  it.size_bytes = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  it.modified_at = s.get_i64(10).value_or(0);
  it.format_type = s.get_opt_text(11).value_or(std::nullopt);
  it.sample_rate = opt_low32(s.get_opt_i64(12).value_or(std::nullopt));
  it.bit_depth = opt_low32(s.get_opt_i64(13).value_or(std::nullopt));
  it.is_float = s.get_i64(14).value_or(0) != 0;
  it.channels = opt_low32(s.get_opt_i64(15).value_or(std::nullopt));
  it.bit_rate = opt_low32(s.get_opt_i64(16).value_or(std::nullopt));
  it.duration_ms = s.get_opt_i64(17).value_or(std::nullopt);
  it.analyzed_at = s.get_opt_i64(18).value_or(std::nullopt);
  it.loop_start_sample = s.get_opt_i64(19).value_or(std::nullopt);
  it.loop_end_sample = s.get_opt_i64(20).value_or(std::nullopt);
  return it;
}

// Runs a query whose first column is one integer, binding arg to ?1 when given. It checks the step
// for an error but not for a missing row, so the SQL has to yield a row whatever the data, as a
// plain COUNT(*) does.
Result<std::int64_t, DbError> single_int(ScratchStore& store, const std::string& sql, std::optional<std::int64_t> arg) {
  return store.with_conn([&](Connection& c) -> Result<std::int64_t, DbError> {
    auto st = c.prepare(sql);
    if (!st) return unexpected(DbError(st.error()));
    if (arg) (void)st->bind(1, *arg);
    auto row = st->step();
    if (!row) return unexpected(DbError(row.error()));
    auto v = st->get_i64(0);
    if (!v) return unexpected(DbError(v.error()));
    return *v;
  });
}

// Writes the id in base 36 with lower-case letters, building from the last digit forward: 71 gives
// remainder 35 ('z'), then 1, so "1z". Item folders carry this name, so changing the digits would
// lose track of existing copies.
std::string base36(std::uint32_t id) {
  // The loop below would leave 0 as an empty string, which would make the item's folder the shared
  // "files" folder itself.
  if (id == 0) return "0";
  std::string out;
  while (id > 0) {
    const std::uint32_t d = id % 36;
    out.insert(out.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)));
    id /= 36;
  }
  return out;
}

// Compares whole path components rather than text, so "/s/files2/a" does not count as being under
// "/s/files". It works on the path as written and does not resolve ".." or symbolic links.
bool starts_with_components(const fs::path& p, const fs::path& prefix) {
  auto a = p.begin();
  for (auto b = prefix.begin(); b != prefix.end(); ++b, ++a) {
    if (a == p.end() || *a != *b) return false;
  }
  return true;
}

// Gives two spellings of one folder the same text: symbolic links and ".." are resolved, the
// result is put in NFC, and trailing slashes go, except for a lone "/". Where the path cannot be
// resolved, for instance because it does not exist, the text as given is normalized instead.
std::string comparable_key(const fs::path& p) {
  std::error_code ec;
  const fs::path c = fs::canonical(p, ec);
  std::string s = nfc_path_key((ec ? p : c).string());
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Seconds since the epoch, or 0 when the clock cannot be read, since std::time then returns -1.
std::int64_t unix_now() {
  const std::time_t t = std::time(nullptr);
  return t < 0 ? 0 : static_cast<std::int64_t>(t);
}

// The folders come first because SQLite can create the database file but not the directory around
// it. The store object is built after the migrations succeed, so callers get either a store with
// the current schema or an error.
Result<std::shared_ptr<ScratchStore>, DbError> open_scratch_store(const fs::path& scratch_dir) {
  std::error_code ec = create_owner_only_folders(scratch_dir);
  if (!ec) ec = create_owner_only_folders(scratch_dir / "files");
  if (ec) return unexpected(DbError::io(ec));
  auto conn = Connection::open(scratch_dir / "scratch.db", idb::OpenFlags::kCreate);
  if (!conn) return unexpected(DbError(conn.error()));
  (void)idb::apply_connection_pragmas(*conn, "scratch");
  if (auto m = migrate(*conn); !m) return unexpected(m.error());
  return std::make_shared<ScratchStore>(scratch_dir, std::move(*conn));
}

// Items may share a sort_order, as its index is not unique; the id breaks ties so that the list
// order stays the same from call to call.
Result<std::vector<ScratchItem>, DbError> list_scratch_items(ScratchStore& store) {
  return store.with_conn([&](Connection& c) -> Result<std::vector<ScratchItem>, DbError> {
    auto st = c.prepare(std::string("SELECT ") + kItemColumns + " FROM items ORDER BY sort_order ASC, id ASC");
    if (!st) return unexpected(DbError(st.error()));
    std::vector<ScratchItem> out;
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) break;
      auto item = read_item(*st);
      if (!item) return unexpected(DbError(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  });
}

// Returns (item id, key, value) rows for the five keys named in the query, ordered by item and
// then key. Ids without such rows simply do not appear, and an empty id list gives an empty
// result.
Result<std::vector<std::tuple<std::uint32_t, std::string, std::string>>, DbError> scratch_item_metadata(
    ScratchStore& store, const std::vector<std::uint32_t>& ids) {
  using Row = std::tuple<std::uint32_t, std::string, std::string>;
  const std::unordered_set<std::uint32_t> wanted(ids.begin(), ids.end());
  return store.with_conn([&](Connection& c) -> Result<std::vector<Row>, DbError> {
    // One pass over the table: cheaper than a look-up per item for a whole list.
    auto st = c.prepare(
        "SELECT item_id, key, value FROM item_metadata "
        "WHERE key IN ('title', 'artist', 'description', 'genre', 'ucs') ORDER BY item_id, key");
    if (!st) return unexpected(DbError(st.error()));
    std::vector<Row> out;
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) return out;
      auto id = st->get_i64(0);
      if (!id) return unexpected(DbError(id.error()));
      // The range is checked before the cast, because a larger id would wrap and could match a
      // wanted one: 4294967301 would turn into 5.
      if (*id < 0 || *id > std::numeric_limits<std::uint32_t>::max() ||
          !wanted.count(static_cast<std::uint32_t>(*id)))
        continue;
      auto key = st->get_text(1);
      if (!key) return unexpected(DbError(key.error()));
      auto value = st->get_text(2);
      if (!value) return unexpected(DbError(value.error()));
      out.emplace_back(static_cast<std::uint32_t>(*id), std::move(*key), std::move(*value));
    }
  });
}

// Joins the item list with its metadata, grouped by item id and then key. A null store gives an
// empty result rather than an error. An item without matching metadata rows gets no entry in the
// map, so look it up with that in mind.
Result<ScratchItemsWithMetadata, idb::CmdError> load_scratch_items_with_metadata(ScratchStore* store) {
  ScratchItemsWithMetadata out;
  if (!store) return out;
  auto items = list_scratch_items(*store);
  if (!items) return unexpected(idb::to_internal_error(items.error()));
  std::vector<std::uint32_t> ids;
  ids.reserve(items->size());
  for (const auto& item : *items) ids.push_back(item.id);
  auto rows = scratch_item_metadata(*store, ids);
  if (!rows) return unexpected(idb::to_internal_error(rows.error()));
  for (auto& [id, key, value] : *rows) out.metadata[id][key] = std::move(value);
  out.items = std::move(*items);
  return out;
}

// A missing id is a successful but empty optional; the error side is kept for database failures.
Result<std::optional<ScratchItem>, DbError> find_scratch_item(ScratchStore& store, std::uint32_t id) {
  return store.with_conn([&](Connection& c) -> Result<std::optional<ScratchItem>, DbError> {
    auto st = c.prepare(std::string("SELECT ") + kItemColumns + " FROM items WHERE id = ?1");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, std::int64_t{id}); !b) return unexpected(DbError(b.error()));
    auto row = st->step();
    if (!row) return unexpected(DbError(row.error()));
    if (!*row) return std::optional<ScratchItem>();
    auto item = read_item(*st);
    if (!item) return unexpected(DbError(item.error()));
    return std::optional<ScratchItem>(std::move(*item));
  });
}

Result<std::uint32_t, DbError> count_scratch_items(ScratchStore& store) {
  auto n = single_int(store, "SELECT COUNT(*) FROM items", std::nullopt);
  ORVANE_TRY(n);
  return saturate32(*n);
}

Result<std::uint32_t, DbError> count_failed_scratch_items(ScratchStore& store) {
  auto n = single_int(store, "SELECT COUNT(*) FROM items WHERE analyze_failed_at IS NOT NULL", std::nullopt);
  ORVANE_TRY(n);
  return saturate32(*n);
}

Result<bool, DbError> scratch_item_exists(ScratchStore& store, std::uint32_t id) {
  auto n = single_int(store, "SELECT COUNT(*) FROM items WHERE id = ?1", std::int64_t{id});
  ORVANE_TRY(n);
  return *n > 0;
}

// Derives the state from two timestamps: "gone" without a row, "ready" once analyzed_at is set,
// "failed" if just analyze_failed_at is set, and "pending" when neither is. analyzed_at is tested
// first, so a row with both counts as ready. ScratchStoreSeeds compares the "failed" text
// literally.
Result<std::string, DbError> scratch_analysis_state(ScratchStore& store, std::uint32_t id) {
  return store.with_conn([&](Connection& c) -> Result<std::string, DbError> {
    auto st = c.prepare("SELECT analyzed_at, analyze_failed_at FROM items WHERE id = ?1");
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, std::int64_t{id});
    auto row = st->step();
    if (!row) return unexpected(DbError(row.error()));
    if (!*row) return std::string("gone");
    if (st->column_type(0) != idb::ColumnType::Null) return std::string("ready");
    if (st->column_type(1) != idb::ColumnType::Null) return std::string("failed");
    return std::string("pending");
  });
}

fs::path scratch_item_dir(const fs::path& scratch_dir, std::uint32_t id) {
  return scratch_dir / "files" / base36(id);
}

// Builds the path of an item's copy, for example files/10/a.wav for id 36. The name must be a
// single path component: empty names, "." and "..", slashes, backslashes and NUL characters give
// no path. Callers have to handle the empty result.
std::optional<fs::path> scratch_copy_path(const fs::path& scratch_dir, std::uint32_t id, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  fs::path joined = scratch_item_dir(scratch_dir, id) / fs::path(std::string(name));
  // A second check on the joined path itself, which must still begin with the "files" folder
  // component by component.
  if (!starts_with_components(joined, scratch_dir / "files")) return std::nullopt;
  return joined;
}

std::string nfc_path_key(std::string_view text) {
  // Backslashes stay: on Linux they are ordinary name characters.
  return is_nfc(text) ? std::string(text) : to_nfc(text);
}

// Returns the first root, in the order given, that is the scratch "files" folder or contains it,
// spelled as the caller passed it. Both sides are compared through comparable_key.
std::optional<std::string> library_root_holding_scratch(const fs::path& scratch_dir,
                                                        const std::vector<std::string>& roots) {
  const std::string folder = comparable_key(scratch_dir / "files");
  for (const auto& root : roots) {
    const std::string key = comparable_key(root);
    if (key.empty()) continue;
    // A text prefix is not enough: "/m/scr" begins "/m/scratch/files" but the next character is
    // 'a', not '/', so it does not match, while "/m/scratch" does. The root "/" needs its own case
    // because its key already ends in the slash. The size test keeps the index within the string.
    if (folder == key || (folder.size() > key.size() && folder.compare(0, key.size(), key) == 0 &&
                          (key == "/" || folder[key.size()] == '/'))) {
      return root;
    }
  }
  return std::nullopt;
}

// Matches "ieee_float" or "float" after trimming, ignoring ASCII case, so "IEEE_FLOAT" counts. An
// absent encoding counts as not float.
bool is_float_format(const std::optional<std::string>& encoding) {
  if (!encoding) return false;
  const std::string_view v = infra::scan::trim_unicode(*encoding);
  std::string s;
  for (char ch : v) s.push_back(static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
  return s == "ieee_float" || s == "float";
}

}  // namespace orvane::domain::scratch

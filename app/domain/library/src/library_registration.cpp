// Registering libraries and checking folders against the registered ones.
#include "domain_library/library_registration.h"

#include <uuid/uuid.h>

#include <cstdio>
#include <system_error>

#include "app_config.h"
#include "base/clock.h"
#include "base/logging.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "database/root_resolver.h"
#include "domain_library/library_rows.h"
#include "domain_library/path_containment.h"
#include "domain_library/storage_roots.h"
#include "domain_search/root_identity.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

constexpr std::string_view kLog = "orvane::commands::library";

// Goes through LibraryError so that the checks made here read the same as an invalid root reported
// by the database layer.
std::string invalid_root(const std::string& text) {
  return dbs::LibraryError(dbs::InvalidRoot{text}).display();
}

// The uuid goes along with the stored root because the resolver needs both to tell where the
// library is now.
struct RootRow {
  std::int64_t id = 0;
  std::string uuid;
  std::string root;
};

// Rows without a root are left out, as they cannot match a folder. Ordering by id means that if
// several rows resolve to the same folder, the one with the lowest id is reused.
Result<std::vector<RootRow>, DbError> read_root_rows(Connection& c) {
  auto st = c.prepare("SELECT id, uuid, root_path FROM libraries WHERE root_path IS NOT NULL AND root_path <> '' ORDER BY id");
  if (!st) return unexpected(DbError(st.error()));
  std::vector<RootRow> rows;
  for (;;) {
    auto more = st->step();
    if (!more) return unexpected(DbError(more.error()));
    if (!*more) return rows;
    auto id = st->get_i64(0);
    auto uuid = st->get_text(1);
    auto root = st->get_text(2);
    // Reports the first column that failed, in reading order.
    if (!id || !uuid || !root) return unexpected(DbError(!id ? id.error() : !uuid ? uuid.error() : root.error()));
    rows.push_back({*id, std::move(*uuid), std::move(*root)});
  }
}

// Everything the insert needs, worked out by register_library before the transaction starts. The
// root is the canonical path, display the path as it was given.
struct NewRow {
  std::string uuid, name, root, display;
  std::int64_t created_at = 0;
  std::optional<std::string> fs_id;
};

// The reuse check and the insert in one transaction: two registrations of
// one folder racing each other give one library.
Result<Registration, DbError> insert_or_reuse(dbs::Db& db, const NewRow& row) {
  // Compared by components, not as raw text, against each root split the same way.
  const auto wanted = path_components(row.root);
  return dbs::db::with_core_mut(db, [&](Connection& c) -> Result<Registration, DbError> {
    // Immediate takes SQLite's write lock before the rows are read. With a deferred start two
    // registrations could both find no match before either had inserted.
    auto tx = c.begin(dbs::TransactionKind::Immediate);
    if (!tx) return unexpected(DbError(tx.error()));
    auto rows = read_root_rows(c);
    ORVANE_TRY(rows);
    for (const auto& r : *rows) {
      // Compares with where the library is now, which may differ from the stored path; a library
      // whose root does not resolve is passed over.
      auto current = dbs::resolve_library_root(db.root_resolver(), r.uuid, r.root);
      if (current && path_components(*current) == wanted) {
        // Nothing has been written yet, so this leaves without a commit.
        return Registration{static_cast<std::uint32_t>(r.id), true};
      }
    }
    // Places the library after the others outside any folder: no rows give 0, a highest order of 4
    // gives 5. It is read under the same lock as the insert, so two new libraries cannot get the
    // same place.
    auto order = c.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM libraries WHERE parent_folder_id IS NULL");
    if (!order) return unexpected(DbError(order.error()));
    if (auto s = order->step(); !s) return unexpected(DbError(s.error()));
    auto sort_order = order->get_i64(0);
    if (!sort_order) return unexpected(DbError(sort_order.error()));
    auto insert = c.prepare(
        "INSERT INTO libraries (uuid, display_name, root_path, display_path, created_at, sort_order, "
        "root_fs_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return unexpected(DbError(insert.error()));
    // All six binds run before the loop looks at them; the first failure in parameter order is the
    // one reported.
    for (auto bound : {insert->bind(1, std::string_view(row.uuid)), insert->bind(2, std::string_view(row.name)),
                       insert->bind(3, std::string_view(row.root)), insert->bind(4, std::string_view(row.display)),
                       insert->bind(5, row.created_at), insert->bind(6, *sort_order)}) {
      if (!bound) return unexpected(DbError(bound.error()));
    }
    auto fs = row.fs_id ? insert->bind(7, std::string_view(*row.fs_id)) : insert->bind_null(7);
    if (!fs) return unexpected(DbError(fs.error()));
    if (auto ran = insert->execute(); !ran) return unexpected(DbError(ran.error()));
    // Read straight after the insert, since any later insert on this connection would change it.
    const std::int64_t id = c.last_insert_rowid();
    // Part of the same transaction: if this fails, the commit is not reached and the new library
    // row does not stay.
    if (auto joined = add_library_set_members(c, id); !joined) return unexpected(joined.error());
    if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
    return Registration{static_cast<std::uint32_t>(id), false};
  });
}

// Undoes a registration whose databases could not be made, so no library
// row points at nothing. Its failure is logged; the open error is reported.
void take_back(dbs::Db& db, std::uint32_t id, const std::string& uuid) {
  // The result is kept, not returned, so the connection and the folder are dealt with even when
  // the row could not be deleted.
  auto removed = dbs::db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    auto st = c.prepare("DELETE FROM libraries WHERE id = ?1");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, static_cast<std::int64_t>(id)); !b) return unexpected(DbError(b.error()));
    if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
    return {};
  });
  // The connection is dropped before its folder is deleted, so the files are not removed from
  // under it.
  dbs::evict_library_connection(db, uuid);
  if (auto folder = dbs::library_folder(db, uuid)) {
    std::error_code ec;
    // The error_code form does not throw on a file system error, and a folder that stays behind
    // does not hide the open error the caller reports.
    std::filesystem::remove_all(*folder, ec);
  }
  if (!removed) {
    logging::record(logging::Level::Warn, kLog, "登録に失敗したライブラリ行を削除できません",
                    {{"library_id", std::to_string(id)}, {"error", removed.error().display()}});
  }
}

// The root directory "/" has an empty file name, so the whole path is used to avoid a blank name.
std::string folder_display_name(const std::filesystem::path& canonical) {
  std::string last = canonical.filename().string();
  return last.empty() ? canonical.string() : last;
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// Tells how a folder lies to the registered ones and returns the first library that overlaps, in
// list order. The same folder counts as Inside. The result carries that library's name and id; if
// all are apart, the default classification is returned.
Result<FolderClassification, std::string> classify_library_folder(dbs::Db& db,
                                                                  const std::filesystem::path& path,
                                                                  std::optional<std::uint32_t> exclude) {
  std::error_code ec;
  // A folder that cannot be examined is answered as NotDir, not as an error; errors are kept for a
  // failed load of the libraries.
  if (path.empty() || !std::filesystem::is_directory(path, ec)) return FolderClassification{FolderClass::NotDir, {}, 0};
  auto libraries = dbs::load_library_roots(db);
  if (!libraries) return unexpected(dbs::LibraryError(libraries.error()).display());
  const auto folder = path_components(canonical_or_normal(path).string());
  for (const auto& lib : *libraries) {
    // An unset exclude equals no id, so then no library is skipped on that account.
    if (exclude == lib.id || !lib.root_path || lib.root_path->empty()) continue;
    const auto root = path_components(canonical_or_normal(*lib.root_path).string());
    switch (compare_folders(folder, root)) {
      case Overlap::Same:
      case Overlap::Inside: return FolderClassification{FolderClass::Inside, lib.display_name, lib.id};
      case Overlap::Contains: return FolderClassification{FolderClass::Contains, lib.display_name, lib.id};
      case Overlap::Apart: break;
    }
  }
  return FolderClassification{};
}

// The text form is 36 characters plus the closing zero, hence the buffer of 37 and the length
// given to the string.
std::string new_library_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

std::string new_hyphenated_uuid() { return new_library_uuid(); }

// Checks the folder, commits the row, then creates the databases, and undoes the row if that last
// step fails. Registering a folder that is already known succeeds and returns the old id with
// reused set.
Result<Registration, std::string> register_library(const RegistrationContext& ctx, const std::string& name,
                                                   const std::string& root_path) {
  dbs::Db& db = *ctx.db;
  if (ctx.coordinator && ctx.coordinator->is_clearing()) return unexpected(std::string(kClearingText));
  // Comes before the existence check, so a path outside portable storage gets this text even if it
  // does not exist.
  if (is_outside_portable_storage(ctx.portable_root, root_path, ctx.mount_points)) {
    return unexpected(std::string(kPortableStorageText));
  }
  std::error_code ec;
  const std::filesystem::path given(root_path);
  if (root_path.empty() || !std::filesystem::exists(given, ec)) {
    return unexpected(invalid_root("path does not exist: " + root_path));
  }
  if (!std::filesystem::is_directory(given, ec)) return unexpected(invalid_root("not a directory: " + root_path));
  // Resolves links and relative parts, so that different spellings of one folder lead to the same
  // root in the reuse check.
  auto canonical = std::filesystem::canonical(given, ec);
  if (ec) return unexpected(invalid_root("canonicalize failed: " + ec.message()));

  NewRow row;
  row.root = dbs::path_to_display_string(canonical);
  row.display = root_path;
  row.name = trimmed(name);
  if (row.name.empty()) row.name = folder_display_name(canonical);
  // A supplied clock is held at 0 or more; otherwise the system time is used.
  row.created_at = ctx.now_secs ? std::max<std::int64_t>(ctx.now_secs(), 0) : now_unix_secs();
  row.uuid = new_library_uuid();
  // Worked out before the write transaction, so the lock is not held while the folder is looked
  // at. Without an id the column is stored as NULL.
  row.fs_id = search::library_root_id_or_defer(canonical);

  auto done = insert_or_reuse(db, row);
  if (!done) return unexpected(done.error().display());
  const std::string id_text = std::to_string(done->library_id);
  // The existing library keeps its name and uuid; the values prepared in row are dropped and no
  // database is created for them.
  if (done->reused) {
    logging::record(logging::Level::Info, kLog,
                    "既存ライブラリと同じフォルダのため再利用しました (ライブラリセットの所属は変更しません)",
                    {{"library_id", id_text}});
    return *done;
  }
  // Runs after the commit, so a failure cannot be rolled back and has to be undone by take_back.
  if (auto opened = dbs::open_library_connection(db, row.uuid, true); !opened) {
    take_back(db, done->library_id, row.uuid);
    return unexpected(opened.error().display());
  }
  // The resolver learns the root only once the databases are open, so a registration that was
  // taken back leaves no entry from here.
  dbs::set_library_root(db.root_resolver(), row.uuid, row.root);
  logging::record(logging::Level::Info, kLog, "ライブラリを新規登録しました", {{"library_id", id_text}});
  if (ctx.presence) ctx.presence->clear_presence_mark(done->library_id);
  return *done;
}

}  // namespace orvane::domain::library

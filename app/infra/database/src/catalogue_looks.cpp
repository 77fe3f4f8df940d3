#include "catalogue_looks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/connection.h"

namespace orvane::infra::database {

namespace {

// SQLite's own default: the log is folded in once it holds this many pages.
constexpr int kLogPagesToFold = 1000;

// The connections whose catalogue log grew past the mark in a commit on this
// thread: a commit runs on the thread that holds the connection's lock, and
// left() is called there before the lock is let go.
thread_local std::vector<sqlite3*> t_catalogue_logs_grown;

int on_log_written(void*, sqlite3* db, const char* schema, int pages) {
  if (pages < kLogPagesToFold) return SQLITE_OK;
  if (std::strcmp(schema, "lib") == 0) {
    if (std::find(t_catalogue_logs_grown.begin(), t_catalogue_logs_grown.end(), db) == t_catalogue_logs_grown.end())
      t_catalogue_logs_grown.push_back(db);
    return SQLITE_OK;
  }
  (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

bool take_grown(sqlite3* db) {
  auto it = std::find(t_catalogue_logs_grown.begin(), t_catalogue_logs_grown.end(), db);
  if (it == t_catalogue_logs_grown.end()) return false;
  t_catalogue_logs_grown.erase(it);
  return true;
}

}  // namespace

void CatalogueLooks::fold_logs_when_left(Connection& conn) { sqlite3_wal_hook(conn.raw(), on_log_written, nullptr); }

std::optional<Damage> CatalogueLooks::damage_since_left(const std::string& uuid, const std::filesystem::path& file,
                                                        Connection& conn) {
  const FileLook now = look_of(file);
  {
    std::lock_guard lock(mutex_);
    const auto it = looks_.find(uuid);
    if (it == looks_.end() || it->second == now) return std::nullopt;
  }
  // SQLite keeps the pages it read while no writer of its own kind moved the
  // log: they are let go, so the check reads the file as it is now. Every
  // page is read (the log holds the newest of some, which hide nothing): the
  // main file changes under the program only at another program's checkpoint
  // or by a hand that is not SQLite's, both seldom.
  sqlite3_db_release_memory(conn.raw());
  if (auto damage = existing_database_damage(file)) return damage;
  if (auto damage = detail::damage_in(conn.raw(), "lib")) return damage;
  // Found whole as it is now, so it is not read through again until it changes.
  std::lock_guard lock(mutex_);
  looks_[uuid] = now;
  return std::nullopt;
}

void CatalogueLooks::opened(const std::string& uuid, const std::filesystem::path& file) {
  const FileLook now = look_of(file);
  std::lock_guard lock(mutex_);
  looks_[uuid] = now;
}

void CatalogueLooks::left(const std::string& uuid, const std::filesystem::path& file, Connection& conn) {
  if (!take_grown(conn.raw())) return;
  if (!as_left(uuid, file)) return;
  (void)sqlite3_wal_checkpoint_v2(conn.raw(), "lib", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  const FileLook now = look_of(file);
  std::lock_guard lock(mutex_);
  looks_[uuid] = now;
}

bool CatalogueLooks::as_left(const std::string& uuid, const std::filesystem::path& file) {
  const FileLook now = look_of(file);
  std::lock_guard lock(mutex_);
  const auto it = looks_.find(uuid);
  return it != looks_.end() && it->second == now;
}

}  // namespace orvane::infra::database

#include "catalogue_looks.h"

#include <sqlite3.h>

#include "database/connection.h"

namespace orvane::infra::database {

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
  return detail::damage_in(conn.raw(), "lib");
}

void CatalogueLooks::left(const std::string& uuid, const std::filesystem::path& file) {
  const FileLook now = look_of(file);
  std::lock_guard lock(mutex_);
  looks_[uuid] = now;
}

}  // namespace orvane::infra::database

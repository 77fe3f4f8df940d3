#pragma once
// A Db opened on a fresh temporary data folder, and small row writers.
#include <gtest/gtest.h>

#include <string>

#include "database/db.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::database::testing {

inline Db open_test_db(const std::filesystem::path& dir, bool sandbox = false) {
  auto db = open_databases(dir, sandbox);
  if (!db) throw std::runtime_error("open_databases failed: " + db.error().display());
  return std::move(*db);
}

inline void exec(Connection& conn, const std::string& sql) {
  auto done = conn.execute_batch(sql);
  if (!done) throw std::runtime_error(sql + ": " + done.error().display());
}

inline void core_exec(Db& db, const std::string& sql) {
  db::with_core_mut(db, [&](Connection& c) { exec(c, sql); });
}

inline std::int64_t core_i64(Db& db, const std::string& sql) {
  return db::with_core(db, [&](Connection& c) {
    auto stmt = c.prepare(sql);
    if (!stmt || !stmt->step() || !stmt->get_i64(0)) throw std::runtime_error("query: " + sql);
    return *stmt->get_i64(0);
  });
}

// One number a query on a library's connection gives.
inline std::int64_t lib_i64(Db& db, const std::string& uuid, const std::string& sql) {
  auto value = db::with_library(db, uuid, [&](Connection& c) -> Result<std::int64_t, DbError> {
    auto stmt = c.prepare(sql);
    if (!stmt || !stmt->step() || !stmt->get_i64(0)) throw std::runtime_error("query: " + sql);
    return *stmt->get_i64(0);
  });
  if (!value) throw std::runtime_error(value.error().display());
  return *value;
}

// A uuid of the only form libraries have: 32 lower-case hex characters.
inline std::string lib_uuid(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

// Registers a library row in core.db.
inline void add_library(Db& db, int id, const std::string& uuid, const std::string& name,
                        const std::string& root_sql = "NULL") {
  core_exec(db, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" +
                    std::to_string(id) + ", '" + uuid + "', '" + name + "', " + root_sql + ", 0)");
}

// Runs SQL on a library's connection (created if needed).
inline void lib_exec(Db& db, const std::string& uuid, const std::string& sql) {
  auto done = db::with_library_mut(db, uuid, [&](Connection& c) -> Result<void, DbError> {
    exec(c, sql);
    return {};
  });
  if (!done) throw std::runtime_error(done.error().display());
}

class DbTest : public ::testing::Test {
 protected:
  orvane::testing::TempDir tmp;
  std::filesystem::path data_dir() const { return tmp.path() / "db_v5"; }
};

}  // namespace orvane::infra::database::testing

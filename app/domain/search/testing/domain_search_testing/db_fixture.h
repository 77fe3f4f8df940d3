/*
 * GoogleTest base class that opens the databases under a temporary folder and lets a test fill
 * them with SQL. core and lib run a batch against the core database or one library's database, and
 * add_library and add_file build their inserts on those two. Failures are thrown with the
 * database's message, so a broken setup ends the test at once.
 */
#pragma once
// A real catalogue in a temporary data folder, with small row writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/logging.h"
#include "database/db.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::search::testing {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;

// Pads the number to 32 hex digits, which with the terminator fill the 33 bytes: 26 gives thirty
// zeros and "1a".
inline std::string lib_uuid(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() {
    auto opened = infra::database::open_databases(tmp.path() / "db_v5", false);
    // Thrown because GoogleTest's ASSERT macros cannot be used in a constructor.
    if (!opened) throw std::runtime_error(opened.error().display());
    db = std::make_unique<Db>(std::move(*opened));
  }

  void core(const std::string& sql) {
    infra::database::db::with_core_mut(*db, [&](Connection& c) {
      auto done = c.execute_batch(sql);
      if (!done) throw std::runtime_error(sql + ": " + done.error().display());
    });
  }
  void lib(int library_id, const std::string& sql) {
    auto done = infra::database::db::with_library_mut(
        *db, lib_uuid(library_id), [&](Connection& c) -> Result<void, DbError> {
          auto ran = c.execute_batch(sql);
          // Adds the failing SQL to the message; the check after the call covers errors from
          // reaching the library itself.
          if (!ran) throw std::runtime_error(sql + ": " + ran.error().display());
          return {};
        });
    if (!done) throw std::runtime_error(done.error().display());
  }
  // A library row and its (empty) catalogue.
  void add_library(int id, const std::string& root = "/data/lib", const std::string& name = "") {
    core("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" +
         std::to_string(id) + ", '" + lib_uuid(id) + "', '" +
         (name.empty() ? "lib" + std::to_string(id) : name) + "', '" + root + "', 0)");
    lib(id, "SELECT 1");
  }
  // The extra strings are appended as they are, so each starts with a comma: ", rating" with ",
  // 4".
  void add_file(int library_id, std::int64_t file_id, const std::string& relative_path,
                const std::string& extra_columns = "", const std::string& extra_values = "") {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string name = relative_path.substr(relative_path.rfind('/') + 1);
    lib(library_id,
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
        "scanned_at" + extra_columns + ") VALUES (" + std::to_string(file_id) + ", '" +
            relative_path + "', '" + name + "', 'wav', 100, 1000, 1000" + extra_values + ")");
  }
  // The library's databases disappear, as after a clear racing a search.
  void remove_library_files(int library_id) {
    // Comes before the delete, as a connection still open could go on reading the removed files on
    // POSIX systems.
    infra::database::evict_library_connection(*db, lib_uuid(library_id));
    std::filesystem::remove_all(tmp.path() / "db_v5" / "libs" / lib_uuid(library_id));
  }

  // Declared before `db` and so destroyed after it: the databases close first.
  orvane::testing::TempDir tmp;
  std::unique_ptr<Db> db;
};

// Collects log lines while it lives.
using LogCapture = orvane::testing::LogCapture;

}  // namespace orvane::domain::search::testing

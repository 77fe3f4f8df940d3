/*
 * Gives scan tests one round trip: write() puts files under the library root, scan() walks that
 * root and hands the files found to scan_library, and rows() and lib_i64() read back what was
 * stored. The scan and both readers rely on the constructor having opened the database and
 * inserted the library's row, and they share its db and uuid.
 */
#pragma once
// A real Db in a temporary folder with one registered library, and small WAV
// files written on demand.
#include <gtest/gtest.h>

#include <cstdio>

#include "database/db.h"
#include "scan/folder_walk.h"
#include "scan/library_scan.h"
#include "test_support/temp_dir.h"
#include "test_support/wav_bytes.h"

namespace orvane::infra::scan::testing {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

// A valid 16-bit mono PCM WAV file with `frames` frames of `fill`.
inline std::string wav_bytes(std::uint32_t frames, char fill = 0) {
  return orvane::testing::wav_bytes(frames, 48000, fill);
}

struct ScanFixture : ::testing::Test {
  // Declared first because root is built from it, and because members are destroyed in reverse
  // order, so db is gone before the folder is.
  orvane::testing::TempDir tmp;
  std::filesystem::path root = tmp / "sfx";
  std::string uuid = "0000000000000000000000000000000a";
  std::uint32_t library_id = 1;
  std::optional<database::Db> db;
  FairGate gate;

  ScanFixture() {
    std::filesystem::create_directories(root);
    auto opened = database::open_databases(tmp / "data", false);
    if (!opened) throw std::runtime_error(opened.error().display());
    db.emplace(std::move(*opened));
    // The literal 1 has to equal library_id, which scan() passes on beside this uuid.
    core("INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled) "
         "VALUES (1, '" + uuid + "', 'Foley', '" + root.string() + "', 0, 1)");
    auto created = dbw::with_library_mut(*db, uuid, [](Connection&) -> Result<void, DbError> {
      return {};
    });
    if (!created) throw std::runtime_error(created.error().display());
  }
  void core(const std::string& sql) {
    dbw::with_core_mut(*db, [&](Connection& c) {
      auto r = c.execute_batch(sql);
      if (!r) throw std::runtime_error(sql + ": " + r.error().display());
    });
  }
  void write(const std::string& rel, std::uint32_t frames = 10, char fill = 0) {
    orvane::testing::write_text(root / rel, wav_bytes(frames, fill));
  }
  Result<ScanSummary, LibrarySyncError> scan(ScanOptions options = {}) {
    auto walk = walk_library_root(root);
    // Not fatal: an incomplete walk marks the test as failed, yet the scan still runs on the files
    // found.
    EXPECT_TRUE(walk.complete());
    return scan_library(*db, library_id, uuid, root, walk.files, 1000, gate, options);
  }
  // relative_path -> id
  std::map<std::string, std::uint32_t> rows() {
    auto r = dbw::with_library(*db, uuid, [](Connection& c) -> Result<std::map<std::string, std::uint32_t>, DbError> {
      std::map<std::string, std::uint32_t> out;
      auto st = c.prepare("SELECT relative_path, id FROM lib.files");
      if (!st) return unexpected(DbError(st.error()));
      while (*st->step()) out[*st->get_text(0)] = *st->get_u32(1);
      return out;
    });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  std::int64_t lib_i64(const std::string& sql) {
    auto r = dbw::with_library(*db, uuid, [&](Connection& c) -> Result<std::int64_t, DbError> {
      auto st = c.prepare(sql);
      if (!st) return unexpected(DbError(st.error()));
      auto step = st->step();
      // -1 stands for a failed step or no row, and -2 below for an error result such as a failed
      // prepare, so a test that expects a real count fails on either.
      if (!step || !*step) return std::int64_t{-1};
      return *st->get_i64(0);
    });
    return r ? *r : -2;
  }
};

}  // namespace orvane::infra::scan::testing

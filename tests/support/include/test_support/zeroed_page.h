#pragma once
// Damage a test can aim: one table's or index's root page zeroed, as a bad
// sector or a torn write would leave it. The file's header stays whole, so
// the database still opens; only a read of that table or index fails.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::testing {

// Every table and index of the database `file` that has pages of its own, as
// its schema lists them.
inline std::vector<std::string> btree_names(const std::filesystem::path& file) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE rootpage > 1 ORDER BY name", -1, &st, nullptr) ==
        SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// Zeroes the root page of the table or index `table` in the database `file`,
// which no connection may hold open (its log folded in).
inline void zero_root_page(const std::filesystem::path& file, const std::string& table) {
  std::int64_t root = 0, page = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM sqlite_master "
                            "WHERE name = ?1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) {
        root = sqlite3_column_int64(st, 0);
        page = sqlite3_column_int64(st, 1);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  ASSERT_GT(root, 1) << table << " in " << file;
  ASSERT_GT(page, 0);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f) << file;
  f.seekp((root - 1) * page);
  const std::string zeros(static_cast<std::size_t>(page), '\0');
  f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  ASSERT_TRUE(f) << file;
}

}  // namespace orvane::testing

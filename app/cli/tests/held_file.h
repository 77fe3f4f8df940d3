#pragma once
// Another program (an sqlite3 shell, a backup tool) holding a file of the
// data folder in a write transaction, and the log lines that say a change
// waited for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli::testing {

struct OtherWriter {
  explicit OtherWriter(const std::filesystem::path& file) {
    auto opened = infra::database::Connection::open(file, infra::database::OpenFlags::kNoCreate);
    EXPECT_TRUE(opened);
    if (!opened) return;
    conn = std::move(*opened);
    EXPECT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
  }
  void let_go() {
    if (conn.is_open() && !conn.is_autocommit()) (void)conn.execute_batch("ROLLBACK");
  }
  ~OtherWriter() { let_go(); }
  infra::database::Connection conn;
};

// How often the program's log says `line` so far.
inline std::size_t lines_logged(const TwoLibraryProfile& p, std::string_view line) {
  const std::string log = orvane::testing::read_text(p.data / "logs" / "current.log");
  std::size_t n = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

}  // namespace orvane::cli::testing

// A full disk is known by the error's codes, so it is one in every language
// the user's locale speaks: the errors are made on a real full disk and read
// under German messages, where the system's words for ENOSPC are German.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "database/connection.h"
#include "database/errors.h"
#include "test_support/capability.h"
#include "test_support/small_tmpfs.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::database {
namespace {

namespace fs = std::filesystem;

// German messages for the test's life, from an installed locale or one
// compiled into a temporary folder; off when neither can be had.
class GermanMessages {
 public:
  GermanMessages() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", folder_.path().c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) ::unsetenv("LOCPATH");
  }
  ~GermanMessages() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
  }
  bool active() const { return std::strcmp(std::strerror(ENOSPC), "No space left on device") != 0; }

 private:
  orvane::testing::TempDir folder_;
};

Result<void, SqliteError> fill_table(Connection& c) {
  return c.execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
      "INSERT INTO t SELECT randomblob(4000) FROM n");
}

TEST(DiskFullInAnyLanguage, TheErrorsOfAFullDiskAreKnownByTheirCodes) {
  orvane::testing::SmallTmpfs disk(2 << 20);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  // A second database, closed before the disk fills: its shared-memory file
  // must be made again to read it, and there is no room for it.
  for (const char* name : {"open.db", "closed.db"}) {
    auto c = Connection::open(disk / name, OpenFlags::kCreate);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
  }
  auto open = Connection::open(disk / "open.db", OpenFlags::kNoCreate);
  ASSERT_TRUE(open);
  ASSERT_TRUE(open->query_i64("SELECT COUNT(*) FROM t"));
  disk.fill();
  GermanMessages german;
  if (!german.active()) ORVANE_SKIP_WITHOUT_CAPABILITY("no German locale can be made here");

  // A write that needs room.
  auto written = fill_table(*open);
  ASSERT_FALSE(written);
  EXPECT_TRUE(DbError(written.error()).is_disk_full()) << written.error().display();

  // A read that must make the shared-memory file again.
  auto closed = Connection::open(disk / "closed.db", OpenFlags::kNoCreate);
  std::optional<SqliteError> read_failure;
  if (!closed) {
    read_failure = closed.error();
  } else if (auto read = closed->query_i64("SELECT COUNT(*) FROM t"); !read) {
    read_failure = read.error();
  }
  ASSERT_TRUE(read_failure) << "the shared-memory file was made on a full disk";
  EXPECT_TRUE(DbError(*read_failure).is_disk_full()) << read_failure->display();
  // Its text says so in the same words in every language.
  EXPECT_TRUE(is_disk_full_text(DbError(*read_failure).display())) << read_failure->display();
}

}  // namespace
}  // namespace orvane::infra::database

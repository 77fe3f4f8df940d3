// Damage checks of the data-folder databases.
#include "database/damage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fixture.h"
#include "test_support/failing_sqlite_file.h"

namespace orvane::infra::database {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` over the start of `file`, keeping its length.
void overwrite_start(const fs::path& file, std::string_view bytes) {
  // Opening for both reading and writing leaves the existing bytes in place; writing alone would
  // truncate the file, and the case would test an empty file instead of a bad header.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Rows come in contrasting pairs: the same 0-byte core.db is damage beside a library folder and a
// first start without one. An unset want_file means that no file may be named.
TEST(DatabaseDamage, DamagedFilesAreNamedAndMissingOrFreshOnesAreNot) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> spoil;
    bool integrity_check;
    std::optional<std::string> want_file;
  };
  // The folder's name must have the form of a library uuid: the row with "notes" shows that
  // another folder under libs leaves an empty core.db a first start.
  auto library_folder = [](const fs::path& dir) { fs::create_directories(dir / "libs" / testing::lib_uuid(1)); };
  const Case cases[] = {
      {"healthy", [](const fs::path&) {}, true, std::nullopt},
      {"core.db of 0 bytes beside a library folder",
       [&](const fs::path& dir) {
         library_folder(dir);
         fs::resize_file(dir / "core.db", 0);
       },
       false, "core.db"},
      {"core.db of 0 bytes and no library: a first start",
       [](const fs::path& dir) { fs::resize_file(dir / "core.db", 0); }, false, std::nullopt},
      {"a folder that is not a library's does not count",
       [](const fs::path& dir) {
         fs::create_directories(dir / "libs" / "notes");
         fs::resize_file(dir / "core.db", 0);
       },
       false, std::nullopt},
      {"missing core.db: a first start",
       [&](const fs::path& dir) {
         library_folder(dir);
         fs::remove(dir / "core.db");
       },
       false, std::nullopt},
      {"analysis.db without its header",
       [](const fs::path& dir) { overwrite_start(dir / "analysis.db", "garbage!"); }, false, "analysis.db"},
      {"undo.db replaced by a folder",
       [](const fs::path& dir) {
         fs::remove(dir / "undo.db");
         fs::create_directories(dir / "undo.db");
       },
       false, "undo.db"},
      {"core.db replaced by a FIFO",
       [](const fs::path& dir) {
         fs::remove(dir / "core.db");
         // A plain open of a FIFO for reading blocks until a writer comes, so a check that opened
         // it that way would hang here.
         ASSERT_EQ(::mkfifo((dir / "core.db").c_str(), 0600), 0);
       },
       true, "core.db"},
      {"analysis.db a link to /dev/zero",
       [](const fs::path& dir) {
         fs::remove(dir / "analysis.db");
         // /dev/zero has no end, so a check that read its target to the end would not return.
         fs::create_symlink("/dev/zero", dir / "analysis.db");
       },
       true, "analysis.db"},
      {"analysis.db cut short is found by the integrity check",
       [](const fs::path& dir) { fs::resize_file(dir / "analysis.db", 4096 + 100); }, true, "analysis.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir t;
    fs::path dir = t / "db_v5";
    {
      auto db = testing::open_test_db(dir);
      // Enough pages that a cut file loses some of them.
      db::with_analysis_mut(db, [](Connection& conn) {
        // 2000 rows of 200 bytes are 400,000 bytes, while the cut leaves 4096 + 100 = 4196: the
        // first page and a scrap of the second.
        testing::exec(conn, "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM n WHERE i < 2000) INSERT INTO filler SELECT randomblob(200) FROM n");
      });
      // Closing moves the rows out of the write-ahead log, so the spoiled file is all there is and
      // no log can supply its lost pages.
      close_databases(db);
    }
    c.spoil(dir);
    auto found = find_damaged_database(dir, c.integrity_check);
    if (!c.want_file) {
      // gtest builds the message only when the assertion fails, which is when found holds a value
      // to read.
      EXPECT_FALSE(found) << found->file << ": " << found->reason;
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, *c.want_file) << found->reason;
    EXPECT_FALSE(found->reason.empty());
  }
}

// The integrity check refused by the disk rather than by the file (a full
// disk or temporary folder, a failing read, another program's lock) says
// nothing of the file's health: no file is named damaged, which a user may
// then delete.
TEST(DatabaseDamage, ACheckTheDiskRefusesNamesNoFile) {
  struct Case {
    const char* name;
    int code;
  };
  // SQLITE_IOERR_LOCK is an extended code, 10 | 15 << 8 = 3850; its low byte, 3850 & 0xff = 10, is
  // plain SQLITE_IOERR.
  const Case cases[] = {{"full", SQLITE_FULL}, {"failing", SQLITE_IOERR_LOCK}, {"held", SQLITE_BUSY}};
  orvane::testing::TempDir t;
  const fs::path dir = t / "db_v5";
  {
    auto db = testing::open_test_db(dir);
    close_databases(db);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::FailingSqliteFile disk("core.db", c.code, orvane::testing::FailingSqliteFile::What::Locks);
    // Without this the check would run on the ordinary disk and pass for the wrong reason.
    ASSERT_TRUE(disk.registered());
    auto found = find_damaged_database(dir, true);
    EXPECT_FALSE(found) << found->file << ": " << found->reason;
  }
  // The last failing disk ended with its round, so this shows that the folder itself was healthy
  // throughout.
  EXPECT_FALSE(find_damaged_database(dir, true));
}

}  // namespace
}  // namespace orvane::infra::database

// A database's write-ahead log as a kill leaves it, damaged in each of the
// ways that lose committed changes or do not: what log_damage says of it, and
// that SQLite itself would have opened the damaged ones without a word.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "database/damage.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::database {
namespace {

namespace fs = std::filesystem;

void run(sqlite3* db, const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_at(const fs::path& file, std::uint64_t at, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A database whose log holds `commits` committed changes after one made
// before it, none copied into the file (`copied`: the log copied in too,
// as a checkpoint that ran before the kill leaves it), and its files taken
// as a kill would leave them: the connection never closed.
fs::path killed_with_log(const fs::path& dir, int commits, bool copied = false) {
  fs::create_directories(dir / "open");
  const fs::path live = dir / "open" / "meta.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
  run(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE files (id INTEGER PRIMARY KEY, rating INT)");
  run(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  for (int i = 0; i < commits; ++i)
    run(db, "INSERT INTO files (rating) VALUES (" + std::to_string(i % 6) + ")");
  if (copied) run(db, "PRAGMA wal_checkpoint(PASSIVE)");
  const fs::path killed = dir / "meta.db";
  for (const char* end : {"", "-wal", "-shm"}) fs::copy_file(live.string() + end, killed.string() + end);
  sqlite3_close(db);
  return killed;
}

constexpr std::uint64_t kFrame = 24 + 4096;  // a frame of the default page size
std::uint64_t frame_at(int frame) { return 32 + static_cast<std::uint64_t>(frame - 1) * kFrame; }

// What SQLite reads of the files table when it opens the files as they are.
int rows_seen(const fs::path& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  int rows = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM files", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    rows = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

TEST(LogDamage, ALogThatWouldLoseCommittedChangesIsNamedAndOneThatLosesNoneIsNot) {
  struct Case {
    const char* name;
    int commits;
    bool copied;
    std::function<void(const fs::path& log)> spoil;
    std::optional<Damage> says;
    int rows_sqlite_keeps;  // what SQLite alone would show of the 20 rows
  };
  const std::string noise(64, 'x');
  const Case cases[] = {
      {"whole", 20, false, [](const fs::path&) {}, std::nullopt, 20},
      {"its first frame written over", 20, false, [&](const fs::path& log) { write_at(log, frame_at(1) + 24 + 100, noise); },
       Damage{DamageKind::LogDamaged, {"1", "19"}}, 0},
      {"its first frame written over after a checkpoint copied every frame in", 20, true,
       [&](const fs::path& log) { write_at(log, frame_at(1) + 24 + 100, noise); }, std::nullopt, 20},
      {"its third frame's page written over", 20, false, [&](const fs::path& log) { write_at(log, frame_at(3) + 24 + 8, noise); },
       Damage{DamageKind::LogDamaged, {"3", "17"}}, 2},
      // Its stored sum lost, the frame after it cannot be told whole either.
      {"its third frame's header written over", 20, false, [&](const fs::path& log) { write_at(log, frame_at(3) + 4, noise); },
       Damage{DamageKind::LogDamaged, {"3", "16"}}, 2},
      {"its last frame torn, as a kill while it was written leaves it", 20, false,
       [](const fs::path& log) { fs::resize_file(log, fs::file_size(log) - 1000); }, std::nullopt, 19},
      {"its last frame written over", 20, false,
       [&](const fs::path& log) { write_at(log, fs::file_size(log) - 500, noise); }, std::nullopt, 19},
      {"its header written over", 20, false, [&](const fs::path& log) { write_at(log, 8, noise.substr(0, 8)); },
       Damage{DamageKind::LogUnreadable, {}}, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir tmp;
    const fs::path file = killed_with_log(tmp.path() / std::to_string(n++), c.commits, c.copied);
    const fs::path log = file.string() + "-wal";
    c.spoil(log);
    const std::string log_before = bytes_of(log), file_before = bytes_of(file);
    const auto said = log_damage(file);
    ASSERT_EQ(said.has_value(), c.says.has_value()) << (said ? damage_in_english(*said) : "nothing");
    if (said) {
      EXPECT_EQ(said->kind, c.says->kind);
      EXPECT_EQ(said->values, c.says->values) << damage_in_english(*said);
    }
    EXPECT_EQ(bytes_of(log), log_before);
    EXPECT_EQ(bytes_of(file), file_before);
    EXPECT_EQ(rows_seen(file), c.rows_sqlite_keeps) << "SQLite's own reading of the files";
  }
}

TEST(LogDamage, NoLogOrAnEmptyOneIsNoDamage) {
  orvane::testing::TempDir tmp;
  const fs::path file = tmp.path() / "meta.db";
  std::ofstream(file) << "x";
  EXPECT_FALSE(log_damage(file));
  std::ofstream(file.string() + "-wal");
  EXPECT_FALSE(log_damage(file));
}

}  // namespace
}  // namespace orvane::infra::database

// The portable program started where one of its libraries is found in
// another folder than the one it was registered in: the start-up root
// matching takes the new folder and the library's cached similar segments,
// computed at the old place, are deleted; a library found where it was keeps
// its own.
#include <gtest/gtest.h>

#include <fstream>

#include "database/db.h"
#include "domain_segments/store.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"
#include "test_support/wav_bytes.h"

namespace orvane::assembly {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using orvane::testing::eventually;

const fs::path kProgram = ORVANE_PROGRAM;
constexpr const char* kMoved = "0a1b2c3d000040008000000000000001";
constexpr const char* kInPlace = "0a1b2c3d000040008000000000000002";

void exec(dbs::Connection& c, const std::string& sql) { ASSERT_TRUE(c.execute_batch(sql)) << sql; }

// A library registered at `stored` whose three sounds lie in `actual`.
void add_library(dbs::Db& db, int id, const char* uuid, const fs::path& stored, const fs::path& actual) {
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    exec(c, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" + std::to_string(id) + ", '" +
                uuid + "', 'Lib " + std::to_string(id) + "', '" + stored.string() + "', 0)");
  });
  auto filled = dbs::db::with_library_mut(db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    for (int f = 1; f <= 3; ++f) {
      const std::string relative = "Takes/take_" + std::to_string(f) + ".wav";
      fs::create_directories(actual / "Takes");
      std::ofstream(actual / relative, std::ios::binary) << orvane::testing::wav_bytes(4800);
      exec(c, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
              "VALUES (" + std::to_string(f) + ", '" + relative + "', 'take_" + std::to_string(f) + ".wav', 'wav', " +
                  std::to_string(fs::file_size(actual / relative)) + ", 0, 0)");
    }
    return {};
  });
  ASSERT_TRUE(filled) << filled.error().display();
}

// The cached segment rows of `uuid`; -1 when segments.db cannot be read.
std::int64_t segment_rows(const fs::path& file, const char* uuid) {
  auto conn = dbs::Connection::open(file, dbs::OpenFlags::kCreate);
  if (!conn) return -1;
  auto count = conn->query_i64("SELECT COUNT(*) FROM audio_features WHERE library_uuid = '" + std::string(uuid) + "'");
  return count ? *count : -1;
}

TEST(PortableRelocationProgram, ALibraryFoundElsewhereAtStartLosesItsCachedSegments) {
  orvane::testing::ProgramProfile p;
  const fs::path root = p.tmp / "Carry";
  fs::create_directories(root / "app" / "linux");
  fs::create_directories(root / "shared");
  fs::copy_file(kProgram, root / "app" / "linux" / "orvane");
  fs::copy_file(kProgram.parent_path() / "orvane-app", root / "app" / "linux" / "orvane-app");
  {
    auto opened = dbs::open_databases(root / "shared" / "db_v5", false);
    ASSERT_TRUE(opened) << opened.error().display();
    // Registered on another machine; its folder now sits beside the program's.
    add_library(*opened, 1, kMoved, "/media/old-disk/Sounds/Foley", p.tmp / "Foley");
    add_library(*opened, 2, kInPlace, p.tmp / "Ambience", p.tmp / "Ambience");
  }
  const fs::path segments = root / "shared" / "segments.db";
  {
    auto store = domain::segments::check_segments_db(segments);
    ASSERT_TRUE(store) << store.error().text;
    for (const char* uuid : {kMoved, kInPlace})
      exec(*store, std::string("INSERT INTO audio_features VALUES ('") + uuid +
                       "', 1, 'segments', 1, x'00', 0, 'clap', 0, 0, 0, NULL, 0, 0, 0)");
  }
  ASSERT_EQ(segment_rows(segments, kMoved), 1);

  auto env = p.env;
  env.erase("ORVANE_E2E_DATA_DIR");
  orvane::testing::Program app(root / "app" / "linux" / "orvane", {}, env);
  EXPECT_TRUE(eventually([&] { return segment_rows(segments, kMoved) == 0; })) << "the moved library's segments go";
  EXPECT_EQ(segment_rows(segments, kInPlace), 1) << "the other library's stay";
  app.signal(SIGTERM);
  auto done = app.wait();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_NE(done.err.find("起動時マッチングが完了しました"), std::string::npos) << done.err;
}

}  // namespace
}  // namespace orvane::assembly

// The real program with real-time updates on, its library's folder swapped for
// a copy that lacks one of its three sounds (another inode: a backup, a
// re-synced cloud folder, a copy restored by hand). The real watcher while
// it runs and the start after it hold the removal, show it as held and keep
// every rating and tag, until the user confirms; then only the missing sound
// leaves, and the copy is the library's own folder, where a deletion goes as
// it always did.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "database/paths.h"
#include "test_support/eventually.h"
#include "test_support/freed_inode.h"
#include "test_support/scratch_ext4.h"
#include "test_support/patience.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

Json foley(const testing::TwoLibraryProfile& p) {
  std::istringstream in(p.orvane({"get", "libraries", "--format", "ndjson"}).out);
  for (std::string line; std::getline(in, line);) {
    const Json item = Json::parse(line, nullptr, false);
    if (item.is_object() && item.value("name", "") == "Foley") return item;
  }
  return nullptr;
}

// Each Foley sound's name, rating and tags, as `search sounds` lists them.
std::string foley_sounds(const testing::TwoLibraryProfile& p) {
  return p.orvane({"search", "sounds", "--in", "library:Foley", "--fields", "name,rating,tags", "--sort", "name",
                   "--format", "tsv"})
      .out;
}

bool held(const Json& library) { return library.is_object() && library["sync_held"].is_string(); }

// The library's folder moved aside (kept, so its inode is not given again) and
// a copy of all but `lacking` in its place, each file with its time.
void swap_for_a_copy(const fs::path& root, const fs::path& lacking) {
  const fs::path aside = root.string() + ".old";
  fs::rename(root, aside);
  for (const auto& e : fs::recursive_directory_iterator(aside)) {
    const fs::path rel = fs::relative(e.path(), aside);
    if (e.is_directory()) {
      fs::create_directories(root / rel);
    } else if (rel != lacking) {
      fs::create_directories((root / rel).parent_path());
      fs::copy_file(e.path(), root / rel);
      fs::last_write_time(root / rel, fs::last_write_time(e.path()));
    }
  }
  fs::create_directories(root);
}

// Every file of `from` copied into `to` with its time, as `cp -a` does.
void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path rel = fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(to / rel);
    } else {
      fs::copy_file(e.path(), to / rel);
      fs::last_write_time(to / rel, fs::last_write_time(e.path()));
    }
  }
}

// Whether a comparison of the library has stored its folder's mark, read
// from the catalogue beside the running program.
bool mark_stored(const fs::path& meta) {
  sqlite3* db = nullptr;
  bool stored = false;
  if (sqlite3_open_v2(meta.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM scan_meta WHERE key IN ('root_born_ns', 'root_generation')", -1,
                           &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      stored = sqlite3_column_int(st, 0) > 0;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return stored;
}

TEST(ReplacedFolderProgram, ACopyLackingASoundKeepsEveryRatingOnEveryRoadUntilTheUserConfirms) {
  testing::TwoLibraryProfile p;
  // Nothing reads the program's console while it runs: only errors go there.
  p.env["ORVANE_LOG"] = "error";
  const fs::path root = p.roots[testing::kFoley];
  // Foley was scanned in its own folder, whose identity the catalogue keeps.
  p.scanned_in_own_folder(1, testing::kFoley);
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  // The start's comparison has scanned Foley in its own folder.
  ASSERT_TRUE(orvane::testing::eventually([&] {
    const Json l = foley(p);
    return l.is_object() && l["files"] == 3 && l["connected"] == true && !held(l);
  })) << foley(p).dump();
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "Dry"}).code, 0);
  auto rated = p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "4", "--add-tag", "Dry"});
  ASSERT_EQ(rated.code, 0) << rated.out << rated.err;
  const std::string before = foley_sounds(p);
  ASSERT_NE(before.find("door"), std::string::npos) << before;

  // Each road that compares the folder with the catalogue, one after the other.
  auto still_held = [&](const char* road) {
    SCOPED_TRACE(road);
    // Held, or (the fault) the sound gone.
    ASSERT_TRUE(orvane::testing::eventually([&] {
      const Json l = foley(p);
      return held(l) || (l.is_object() && l["files"] != 3);
    }, orvane::testing::patient(std::chrono::seconds(30)))) << foley(p).dump();
    const Json l = foley(p);
    ASSERT_TRUE(held(l)) << "the sound left the catalogue: " << l.dump();
    EXPECT_NE(l["sync_held"].get<std::string>().find("1 of the library's 3 registered files are not found"),
              std::string::npos)
        << l.dump();
    EXPECT_EQ(l["files"], 3) << l.dump();
    EXPECT_EQ(l["connected"], true) << "the copy holds the library's files: " << l.dump();
    EXPECT_EQ(foley_sounds(p), before);
  };

  // The real-time updates see the folder replaced while the program runs.
  swap_for_a_copy(root, fs::path("Doors") / "door.wav");
  still_held("real-time updates");
  // The program started again on the copy.
  app.signal(SIGTERM);
  ASSERT_EQ(app.wait().code, 0);
  orvane::testing::Program again(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  still_held("the start");

  // The confirmation's dry run counts the one sound and removes nothing.
  auto dry = p.orvane({"update", "library", "library:Foley", "--confirm-removals", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
  EXPECT_EQ(Json::parse(dry.out, nullptr, false)["result"]["removed"], 1) << dry.out;
  EXPECT_EQ(foley_sounds(p), before);

  // Confirmed: the missing sound leaves, the two the copy holds keep their rating and tag.
  auto confirmed = p.orvane({"update", "library", "library:Foley", "--confirm-removals", "--yes"});
  ASSERT_EQ(confirmed.code, 0) << confirmed.out << confirmed.err;
  EXPECT_EQ(Json::parse(confirmed.out, nullptr, false)["result"]["removed"], 1) << confirmed.out;
  std::string kept;
  {
    std::istringstream in(before);
    for (std::string line; std::getline(in, line);) {
      if (line.find("door") == std::string::npos) kept += line + "\n";
    }
  }
  ASSERT_TRUE(orvane::testing::eventually([&] { return !held(foley(p)) && foley(p)["files"] == 2; }))
      << foley(p).dump();
  EXPECT_EQ(foley_sounds(p), kept);

  // The copy is the library's own folder now: a sound deleted from it leaves by itself.
  fs::remove(root / "Rain" / "rain_01.wav");
  ASSERT_TRUE(orvane::testing::eventually([&] { return foley(p)["files"] == 1; }, orvane::testing::patient(std::chrono::seconds(40))))
      << foley(p).dump();
  EXPECT_FALSE(held(foley(p))) << foley(p).dump();
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait().code, 0);
}

// The library's folder deleted and made again at its path, given its inode
// back (see freed_inode.h), and all but one sound copied back
// from a backup: a copy, held with every rating and tag on the real-time
// road and at the next start until the user confirms; then the next sound
// added is listed by the next batch. The catalogue was left by a version that
// kept no mark of the folder: the first start takes the folder as its own.
// Then `mv lib lib.old; cp -a lib.old lib`: the folder at the path is watched.
TEST(ReplacedFolderProgram, AFolderDeletedAndCopiedBackKeepsEveryRatingUntilTheUserConfirms) {
  testing::TwoLibraryProfile p;
  p.env["ORVANE_LOG"] = "error";
  // On an ext4 of its own where one can be mounted: nothing else takes the
  // freed inode there before the folder made again gets it.
  orvane::testing::ScratchExt4 disk;
  if (disk.mounted()) {
    const fs::path moved = disk / "foley";
    copy_with_times(p.roots[testing::kFoley], moved);
    fs::remove_all(p.roots[testing::kFoley]);
    auto db = dbt::open_test_db(p.data / "db_v5");
    dbt::core_exec(db, "UPDATE libraries SET root_path = '" + moved.string() + "' WHERE id = 1");
    p.roots[testing::kFoley] = moved;
  }
  const fs::path root = p.roots[testing::kFoley];
  p.scanned_in_own_folder(1, testing::kFoley);
  auto app = std::make_unique<orvane::testing::Program>(ORVANE_PROGRAM, std::vector<std::string>{}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] {
    const Json l = foley(p);
    return l.is_object() && l["files"] == 3 && l["connected"] == true && !held(l);
  })) << foley(p).dump();
  // The start's comparison took the folder an earlier version scanned for
  // its own, and stored its mark.
  const fs::path meta = p.data / "db_v5" / "libs" / testing::kFoley / "meta.db";
  ASSERT_TRUE(orvane::testing::eventually([&] { return mark_stored(meta); })) << "the start compared nothing";
  ASSERT_FALSE(held(foley(p))) << foley(p).dump();
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "Dry"}).code, 0);
  auto rated = p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "4", "--add-tag", "Dry"});
  ASSERT_EQ(rated.code, 0) << rated.out << rated.err;
  const std::string before = foley_sounds(p);

  const fs::path backup = p.tmp / "foley.backup";
  copy_with_times(root, backup);
  const std::uint64_t ino = orvane::testing::inode_of(root);
  fs::remove_all(root);
  if (!orvane::testing::make_folder_with_inode(root, ino)) GTEST_SKIP() << "this file system gives no inode back";
  copy_with_times(backup, root);
  fs::remove(root / "Doors" / "door.wav");

  auto still_held = [&](const char* road) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(orvane::testing::eventually([&] {
      const Json l = foley(p);
      return held(l) || (l.is_object() && l["files"] != 3);
    }, orvane::testing::patient(std::chrono::seconds(30)))) << foley(p).dump();
    const Json l = foley(p);
    ASSERT_TRUE(held(l)) << "the sound left the catalogue: " << l.dump();
    EXPECT_NE(l["sync_held"].get<std::string>().find("1 of the library's 3 registered files are not found"),
              std::string::npos)
        << l.dump();
    EXPECT_EQ(foley_sounds(p), before);
  };
  still_held("real-time updates");
  app->signal(SIGTERM);
  ASSERT_EQ(app->wait().code, 0);
  app = std::make_unique<orvane::testing::Program>(ORVANE_PROGRAM, std::vector<std::string>{}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  still_held("the start");

  auto confirmed = p.orvane({"update", "library", "library:Foley", "--confirm-removals", "--yes"});
  ASSERT_EQ(confirmed.code, 0) << confirmed.out << confirmed.err;
  EXPECT_EQ(Json::parse(confirmed.out, nullptr, false)["result"]["removed"], 1) << confirmed.out;
  ASSERT_TRUE(orvane::testing::eventually([&] { return !held(foley(p)) && foley(p)["files"] == 2; }))
      << foley(p).dump();
  // The folder is the library's own now: the next sound added is listed.
  fs::copy_file(backup / "Doors" / "door.wav", root / "Rain" / "rain_02.wav");
  EXPECT_TRUE(orvane::testing::eventually([&] { return foley(p)["files"] == 3; },
                                          orvane::testing::patient(std::chrono::seconds(20))))
      << foley(p).dump();

  // Moved away and copied back: the copy is compared (and made the library's
  // own, as it lacks nothing), and a sound added to it and then one deleted
  // from it are followed.
  const fs::path old = root.string() + ".old";
  fs::rename(root, old);
  copy_with_times(old, root);
  fs::copy_file(backup / "Doors" / "door.wav", root / "Rain" / "rain_03.wav");
  EXPECT_TRUE(orvane::testing::eventually([&] { return foley(p)["files"] == 4; },
                                          orvane::testing::patient(std::chrono::seconds(20))))
      << foley(p).dump();
  fs::remove(root / "Rain" / "rain_01.wav");
  EXPECT_TRUE(orvane::testing::eventually([&] { return foley(p)["files"] == 3; },
                                          orvane::testing::patient(std::chrono::seconds(20))))
      << foley(p).dump();
  EXPECT_FALSE(held(foley(p))) << foley(p).dump();
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

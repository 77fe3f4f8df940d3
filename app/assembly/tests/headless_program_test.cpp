// The real program started headless on temporary data folders: the databases
// are opened and migrated, the search index is built, saved and announced,
// watched libraries are scanned at start, and a too-new catalogue stops the
// start without being touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "domain_search/catalogue_feeder.h"
#include "database/db.h"
#include "search_index/builder.h"
#include "search_index/index_files.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"
#include "test_support/zeroed_page.h"

namespace orvane::assembly {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using orvane::testing::eventually;
using orvane::testing::LoggedProgram;
using orvane::testing::read_text;

const fs::path kProgram = ORVANE_PROGRAM;
const fs::path kAudio = ORVANE_AUDIO_FIXTURES;
constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";


// A profile in a temporary folder, with the watcher's timings shortened.
struct Profile : orvane::testing::ProgramProfile {
  Profile() {
    env["ORVANE_WATCH_DEBOUNCE_MS"] = "50";
    env["ORVANE_WATCH_MAX_WAIT_MS"] = "500";
  }
};

// The program's threads by their kernel names.
std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  for (const auto& t : orvane::testing::process_threads(pid)) names.push_back(t.name);
  return names;
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The id of a process that has ended and been reaped.
pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

constexpr const char* kIndexReady = "startup-index-ready を emit";

TEST(HeadlessProgram, FirstStartMakesTheDatabasesAndSavesTheIndexAndTheSecondComposesIt) {
  Profile p;
  {
    LoggedProgram app(kProgram, p.env, p.tmp.path());
    ASSERT_TRUE(eventually([&] { return has(app.err(), kIndexReady); })) << app.err();
    for (const char* file : {"core.db", "analysis.db", "undo.db"})
      EXPECT_TRUE(fs::exists(p.data / "db_v5" / file)) << file;
    EXPECT_TRUE(fs::is_directory(p.data / "db_v5" / "libs"));
    EXPECT_TRUE(fs::exists(p.data / "index" / search_index::kGlobalMetaFile));
    for (const char* line : {"compose 失敗", "rebuild_all 完了", "save_all_libraries 完了"})
      EXPECT_TRUE(has(app.err(), line)) << line;
    auto names = thread_names(app.pid());
    for (const char* worker : {"library-watcher", "root-presence", "library-mutatio"})
      EXPECT_NE(std::find(names.begin(), names.end(), worker), names.end()) << worker;
    EXPECT_EQ(app.finish(SIGTERM), 0) << app.err();
    EXPECT_TRUE(has(app.err(), "library watcher 終了")) << "the watcher stops before the program ends";
  }
  // A plan's working copy left by a process that has ended goes at the next
  // start, and the start says so.
  const fs::path left = p.data / "tmp" / ("plan-sandbox-" + std::to_string(ended_process_id()) + "-1-0");
  fs::create_directories(left / "libs");
  {
    LoggedProgram again(kProgram, p.env, p.tmp.path());
    ASSERT_TRUE(eventually([&] { return has(again.err(), kIndexReady); })) << again.err();
    EXPECT_TRUE(has(again.err(), "前のプロセスが残した計画の写しを消した removed=1")) << again.err();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(has(again.err(), "経路=loading"));
    EXPECT_FALSE(has(again.err(), "compose 失敗")) << "the saved index is composed";
    EXPECT_EQ(again.finish(SIGTERM), 0) << again.err();
  }
}

// A watched library registered through the data store, with a few WAV files.
struct WatchedLibrary {
  fs::path root;
  std::vector<std::string> files{"amb/rain.wav", "amb/wind.wav", "door.wav"};

  WatchedLibrary(const Profile& p) : root(p.tmp / "sfx") {
    const char* sources[] = {"wav_16_44100_stereo.wav", "wav_24_48000_mono.wav", "wav_8u_8000_mono.wav"};
    for (std::size_t i = 0; i < files.size(); ++i) {
      fs::create_directories((root / files[i]).parent_path());
      fs::copy_file(kAudio / sources[i], root / files[i]);
    }
    orvane::testing::write_text(root / "notes.txt", "not audio");
    auto opened = dbs::open_databases(p.data / "db_v5", false);
    EXPECT_TRUE(opened) << opened.error().display();
    dbs::Db& db = *opened;
    dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
      EXPECT_TRUE(c.execute_batch(
          "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled) "
          "VALUES (1, '" + std::string(kUuid) + "', 'Foley', '" + root.string() + "', 0, 1)"));
    });
    EXPECT_TRUE(dbs::db::with_library_mut(db, kUuid, [](dbs::Connection&) -> Result<void, dbs::DbError> {
      return {};
    }));
  }
};

std::uint32_t saved_rows(const fs::path& index_dir) {
  auto meta = search_index::load_global_meta(index_dir);
  if (!meta) return 0;
  for (const auto& e : *meta)
    if (e.uuid == kUuid) return e.row_count;
  return 0;
}

TEST(HeadlessProgram, WatchedLibraryIsScannedAtStartIntoTheCatalogueAndTheSavedIndex) {
  Profile p;
  WatchedLibrary lib(p);
  {
    LoggedProgram app(kProgram, p.env, p.tmp.path());
    ASSERT_TRUE(eventually([&] { return saved_rows(p.data / "index") == lib.files.size(); }))
        << app.err();
    EXPECT_EQ(app.finish(SIGTERM), 0) << app.err();
  }
  // A clean end checkpoints and closes every database: no row is left only in
  // a -wal file, which a later copy of the data folder could miss.
  for (const auto& e : fs::recursive_directory_iterator(p.data))
    EXPECT_EQ(e.path().string().find("-wal"), std::string::npos) << e.path();

  auto opened = dbs::open_databases(p.data / "db_v5", false);
  ASSERT_TRUE(opened) << opened.error().display();
  auto db = std::make_shared<dbs::Db>(std::move(*opened));
  auto paths = dbs::db::with_library(*db, kUuid, [](dbs::Connection& c) -> Result<std::vector<std::string>, dbs::DbError> {
    auto stmt = c.prepare("SELECT relative_path FROM lib.files WHERE sample_rate IS NOT NULL ORDER BY relative_path");
    if (!stmt) return unexpected(dbs::DbError(stmt.error()));
    std::vector<std::string> out;
    while (*stmt->step()) out.push_back(*stmt->get_text(0));
    return out;
  });
  ASSERT_TRUE(paths) << paths.error().display();
  EXPECT_EQ(*paths, lib.files) << "every WAV file is catalogued with its format, the text file is not";

  // The saved index agrees with the catalogue: it composes without a rebuild.
  auto feeder = domain::search::make_catalogue_feeder(db);
  auto composed = search_index::compose_index(*feeder, p.data / "index");
  ASSERT_TRUE(composed) << composed.error().message;
  EXPECT_EQ(composed->column_store.row_count, lib.files.size());
}

TEST(HeadlessProgram, TooNewCatalogueStopsTheStartWithExit1AndIsLeftAlone) {
  Profile p;
  {
    auto opened = dbs::open_databases(p.data / "db_v5", false);
    ASSERT_TRUE(opened) << opened.error().display();
    dbs::db::with_core_mut(*opened, [](dbs::Connection& c) {
      EXPECT_TRUE(c.execute_batch("INSERT INTO schema_migrations (version, applied_at) VALUES (999, 0)"));
    });
  }
  const fs::path core = p.data / "db_v5" / "core.db";
  const std::string before = read_text(core);

  LoggedProgram app(kProgram, p.env, p.tmp.path());
  EXPECT_EQ(app.finish(0), 1);
  EXPECT_TRUE(has(app.err(), "[startup] schema too new: core.db v999 > supported v")) << app.err();
  EXPECT_EQ(read_text(core), before) << "a newer catalogue is never written by this program";
  EXPECT_FALSE(fs::exists(p.data / "index" / search_index::kGlobalMetaFile));
}

// Another user of the machine must not read the catalogue, its paths or the
// logs: the data folder is owner-only (an existing one is repaired) and so are
// the files the program makes in it.
TEST(HeadlessProgram, DataFolderAndItsFilesAreOwnerOnly) {
  Profile p;
  fs::create_directories(p.data);
  fs::permissions(p.data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ::umask(022);
  WatchedLibrary lib(p);
  LoggedProgram app(kProgram, p.env, p.tmp.path());
  ASSERT_TRUE(eventually([&] { return saved_rows(p.data / "index") == lib.files.size(); })) << app.err();
  EXPECT_EQ(fs::status(p.data).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const char* file : {"db_v5/core.db", "db_v5/analysis.db", "db_v5/undo.db", "logs/current.log",
                           "instance.lock", "scratch/scratch.db"}) {
    EXPECT_EQ(fs::status(p.data / file).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << file;
  }
  auto lib_meta = p.data / "db_v5" / "libs" / kUuid / "meta.db";
  EXPECT_EQ(fs::status(lib_meta).permissions() & fs::perms::others_all, fs::perms::none);
  for (const char* folder : {"db_v5", "db_v5/libs", "index", "scratch", "scratch/files", "logs"}) {
    EXPECT_EQ(fs::status(p.data / folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  int index_files = 0;
  // The whole index's lists are still being written beside the test: a
  // temporary file renamed between the listing and its look is skipped.
  for (const auto& e : fs::recursive_directory_iterator(p.data / "index")) {
    std::error_code gone;
    const fs::file_status st = fs::status(e.path(), gone);
    if (gone || !fs::is_regular_file(st)) continue;
    ++index_files;
    EXPECT_EQ(st.permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << e.path();
  }
  EXPECT_GT(index_files, 0);
  EXPECT_EQ(app.finish(SIGTERM), 0);
}

// A data folder the previous release made kept its index and scratch copies
// open to other users: the next start makes them the owner's alone, as it
// makes new ones.
TEST(HeadlessProgram, WhatThePreviousReleaseLeftOpenIsOwnerOnlyAfterTheStart) {
  Profile p;
  WatchedLibrary lib(p);
  {
    LoggedProgram first(kProgram, p.env, p.tmp.path());
    ASSERT_TRUE(eventually([&] { return saved_rows(p.data / "index") == lib.files.size(); })) << first.err();
    EXPECT_EQ(first.finish(SIGTERM), 0);
  }
  fs::create_directories(p.data / "scratch" / "files" / "1z");
  { std::ofstream(p.data / "scratch" / "files" / "1z" / "copy.wav") << "RIFF"; }
  std::vector<fs::path> opened;
  for (const fs::path& top : {p.data / "index", p.data / "scratch" / "files"}) {
    opened.push_back(top);
    for (const auto& e : fs::recursive_directory_iterator(top)) opened.push_back(e.path());
  }
  for (const auto& path : opened) {
    fs::permissions(path, fs::is_directory(path) ? fs::perms(0755) : fs::perms(0644));
  }
  auto open_to_others = [&] {
    std::vector<std::string> out;
    for (const auto& path : opened) {
      std::error_code gone;
      const fs::file_status st = fs::status(path, gone);
      if (!gone && (st.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        out.push_back(path.string());
      }
    }
    return out;
  };
  ASSERT_FALSE(open_to_others().empty());
  LoggedProgram app(kProgram, p.env, p.tmp.path());
  EXPECT_TRUE(eventually([&] { return open_to_others().empty(); })) << ::testing::PrintToString(open_to_others());
  EXPECT_EQ(app.finish(SIGTERM), 0);
}

// A sound SQLite file of another program in place of one of ours.
void replace_with_foreign_database(const fs::path& file, const char* schema) {
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(file.string() + end);
  auto conn = dbs::Connection::open(file, dbs::OpenFlags::kCreate);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(schema));
}

// A damaged database file, or one of another program, stops the start with a
// message naming it; nothing is written, no library is forgotten and no index
// is deleted.
TEST(HeadlessProgram, DamagedDatabaseStopsTheStartAndEverythingIsLeftAsItWas) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> spoil;
    const char* says;     // the box's reason, in the window's Japanese
    const char* says_en;  // the line's, on standard error
    bool index_kept = true;  // false: the saved index is gone too, so the start builds it from the catalogue
  };
  const Case cases[] = {
      {"core.db of 0 bytes beside a library", "core.db", [](const fs::path& f) { fs::resize_file(f, 0); },
       "0 バイトです", "It is 0 bytes"},
      {"analysis.db with a broken header", "analysis.db",
       [](const fs::path& f) {
         std::string bytes = read_text(f);
         bytes[0] = 'X';
         orvane::testing::write_text(f, bytes);
       },
       "SQLite のデータベースではありません", "It is not an SQLite database"},
      {"undo.db of another program", "undo.db",
       [](const fs::path& f) { replace_with_foreign_database(f, "CREATE TABLE journal (x)"); },
       "Orvane のデータベースではありません", "It is not an Orvane database"},
      {"core.db of another program", "core.db",
       [](const fs::path& f) { replace_with_foreign_database(f, "CREATE TABLE libraries (x)"); },
       "Orvane のデータベースではありません", "It is not an Orvane database"},
      {"core.db with one table page zeroed", "core.db", [](const fs::path& f) { orvane::testing::zero_root_page(f, "tags"); },
       "tags のページ ", "Page ", false},
      {"core.db's log damaged at its first frame, as a kill and a disk fault leave it", "core.db-wal",
       [](const fs::path& log) {
         // Three changes in the log, none copied into the file yet: the files
         // as they were before the close that would have copied them in.
         const fs::path core = log.string().substr(0, log.string().size() - 4);
         fs::copy_file(core, core.string() + ".before");
         {
           auto conn = dbs::Connection::open(core, dbs::OpenFlags::kNoCreate);
           ASSERT_TRUE(conn);
           ASSERT_TRUE(conn->execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0"));
           for (const char* key : {"'k1'", "'k2'", "'k3'"})
             ASSERT_TRUE(conn->execute_batch(std::string("INSERT INTO app_config (key, value) VALUES (") + key + ", 'v')"));
           for (const char* end : {"-wal", "-shm"}) fs::copy_file(core.string() + end, core.string() + end + ".kept");
         }
         fs::rename(core.string() + ".before", core);
         for (const char* end : {"-wal", "-shm"}) fs::rename(core.string() + end + ".kept", core.string() + end);
         std::string bytes = read_text(log);
         ASSERT_GT(bytes.size(), 32u + 2 * (24 + 4096));
         bytes[32 + 24 + 100] ^= 0x5a;
         orvane::testing::write_text(log, bytes);
       },
       "書き込みログのフレーム 1 が壊れていて", "Its write-ahead log is damaged at frame 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    WatchedLibrary lib(p);
    {
      LoggedProgram first(kProgram, p.env, p.tmp.path());
      ASSERT_TRUE(eventually([&] { return saved_rows(p.data / "index") == lib.files.size(); })) << first.err();
      ASSERT_EQ(first.finish(SIGTERM), 0);
    }
    orvane::testing::write_text(p.data / "splash-locale", "ja");  // the window's language
    const fs::path file = p.data / "db_v5" / c.file;
    c.spoil(file);
    if (!c.index_kept) fs::remove_all(p.data / "index");
    const std::string before = read_text(file);
    const std::string index_before = read_text(p.data / "index" / search_index::kGlobalMetaFile);

    LoggedProgram app(kProgram, p.env, p.tmp.path());
    EXPECT_EQ(app.finish(0), 1);
    EXPECT_TRUE(has(app.err(), "[startup] damaged database: " + file.string() + ": " + c.says_en)) << app.err();
    EXPECT_TRUE(has(app.err(), "データベースのファイルが壊れています。\n\n" + file.string() + "\n" + c.says)) << app.err();
    EXPECT_FALSE(has(app.err(), "ストレージを接続し直して")) << "no storage to connect for a damaged file: " << app.err();
    EXPECT_EQ(read_text(file), before);
    EXPECT_TRUE(fs::is_directory(p.data / "db_v5" / "libs" / kUuid));
    if (c.index_kept) {
      EXPECT_EQ(read_text(p.data / "index" / search_index::kGlobalMetaFile), index_before);
    }
  }
}

}  // namespace
}  // namespace orvane::assembly

// Importing a bundle exported from one data folder into another: the new
// library, what is kept and dropped, refusals, cancel, failures between
// steps, and that nothing is ever left half done.
#include "domain_transfer/library_import.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/unicode.h"
#include "database/write_gate.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_transfer/bundle_reader.h"
#include "domain_transfer/bundle_writer.h"
#include "domain_transfer/import_marker_sweep.h"
#include "scan/scan_coordinator.h"
#include "test_support/log_capture.h"

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;
using search::testing::Connection;

void write_bytes(const fs::path& p, std::size_t n) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}

class LibraryImport : public search::testing::CatalogueTest {
 protected:
  LibraryImport() {
    sounds = tmp.path() / "disk" / "Sounds" / "Rain";
    for (const char* f : {"a/Heavy.wav", "a/Light.wav", "b/Drip.wav"}) write_bytes(sounds / f, 100);
    add_library(1, sounds.string(), "Rain");
    add_file(1, 10, "a/Heavy.wav");
    add_file(1, 11, "a/Light.wav");
    add_file(1, 12, "b/Drip.wav");
    dbs::db::with_analysis_mut(*db, [&](Connection& c) {
      (void)c.execute_batch("INSERT INTO audio_features VALUES ('" + search::testing::lib_uuid(1) +
                            "', 10, 'clap', 1, x'01', 5)");
    });
    auto opened = dbs::open_databases(tmp.path() / "other", false);
    if (!opened) throw std::runtime_error(opened.error().display());
    other = std::make_unique<dbs::Db>(std::move(*opened));
    bundle = export_bundle("rain");
    context.db = other.get();
    context.gate = &gate;
    context.coordinator = coordinator.get();
    request.bundle = bundle;
    request.display_name = "  Rain here ";
    request.search = root_search_options(tmp.path() / "disk", std::nullopt);
  }

  fs::path export_bundle(const std::string& name) {
    BundleExportContext ec;
    ec.db = db.get();
    ec.coordinator = coordinator.get();
    fs::path out = tmp.path() / (name + ".ovlib");
    auto written = write_library_bundle(ec, 1, out, nullptr, [] { return false; });
    if (!written) throw std::runtime_error("export failed");
    return out;
  }

  std::int64_t count(dbs::Db& d, const std::string& sql) {
    std::int64_t n = -1;
    dbs::db::with_core(d, [&](Connection& c) {
      auto st = c.prepare(sql);
      if (st && st->step().value_or(false)) n = st->get_i64(0).value_or(-1);
    });
    return n;
  }
  std::int64_t analysis_count(dbs::Db& d) {
    std::int64_t n = -1;
    dbs::db::with_analysis(d, [&](Connection& c) {
      auto st = c.prepare("SELECT COUNT(*) FROM audio_features");
      if (st && st->step().value_or(false)) n = st->get_i64(0).value_or(-1);
    });
    return n;
  }
  std::vector<std::string> lib_folders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp.path() / "other" / "libs")) {
      if (e.path().filename() != ".import-staging") out.push_back(e.path().filename().string());
    }
    return out;
  }
  // Nothing of a failed import: no row, no folder, no staging, no analysis rows.
  void expect_untouched() {
    EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM libraries"), 0);
    EXPECT_EQ(lib_folders(), std::vector<std::string>{});
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(tmp.path() / "other" / "libs" / ".import-staging", ec) || ec);
    EXPECT_EQ(analysis_count(*other), 0);
    EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM commit_marker WHERE stage = 'verification_failed'"), 1);
  }

  fs::path sounds, bundle;
  std::unique_ptr<dbs::Db> other;
  dbs::WriteGate gate;
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  ImportContext context;
  ImportRequest request;
};

TEST_F(LibraryImport, ImportsIntoAnotherDataFolder) {
  orvane::testing::LogCapture log("orvane::domain::library_io::import=debug");
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->file_count, 3u);
  EXPECT_EQ(done->total_in_ovlib, 3u);
  EXPECT_EQ(count(*other, "SELECT id FROM libraries WHERE display_name = 'Rain here'"), done->library_id);
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM libraries WHERE root_path = '" +
                              fs::canonical(sounds).string() + "' AND original_uuid = '" +
                              search::testing::lib_uuid(1) + "' AND content_fingerprint IS NOT NULL"),
            1);
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM commit_marker WHERE stage = 'completed'"), 1);
  EXPECT_EQ(analysis_count(*other), 1);
  auto folders = lib_folders();
  ASSERT_EQ(folders.size(), 1u);
  fs::path folder = tmp.path() / "other" / "libs" / folders[0];
  EXPECT_TRUE(fs::exists(folder / "meta.db"));
  EXPECT_TRUE(fs::exists(folder / "waveform.db"));
  EXPECT_FALSE(fs::exists(folder / "audio_features.db"));
  EXPECT_TRUE(fs::is_empty(tmp.path() / "other" / "libs" / ".import-staging"));
  std::ifstream in(folder / "manifest.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto m = parse_ovlib_manifest(text);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->uuid, folders[0]);
  EXPECT_EQ(log.count("import: audio_features を 1 件取り込みました (uuid=" + folders[0] + ")"), 1u) << log.text();
  EXPECT_EQ(m->display_name, "Rain here");
  EXPECT_FALSE(m->tags_included);
  // The catalogue opens through the program's own connection.
  auto files = dbs::db::with_library(*other, folders[0], [](Connection& c) -> Result<std::int64_t, dbs::DbError> {
    auto st = c.prepare("SELECT COUNT(*) FROM lib.files");
    if (!st) return unexpected(dbs::DbError(st.error()));
    (void)st->step();
    return st->get_i64(0).value_or(-1);
  });
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, 3);
}

// A library copied from another system holds its names decomposed, wholly
// or letter by letter: the import still finds its folder and keeps every file.
TEST_F(LibraryImport, AFolderWhoseNamesAreDecomposedIsFoundWithEveryFile) {
  const fs::path copied = tmp.path() / "disk" / "Copied";
  struct File {
    std::string stored, disk;
  };
  const File files[] = {
      {"K\xC3\xA4se.wav", to_nfd("K\xC3\xA4se.wav")},
      {"B\xC3\xA4r_\xC3\x84pfel.wav", "Ba\xCC\x88r_\xC3\x84pfel.wav"},
      {"Gr\xC3\xBCn\xC3\xA9/T\xC3\xBCr.wav", "Gru\xCC\x88n\xC3\xA9/T\xC3\xBCr.wav"},
  };
  add_library(2, (tmp.path() / "gone").string(), "Copied");  // not where it was: the import searches
  std::int64_t id = 20;
  for (const auto& f : files) {
    add_file(2, id++, f.stored);
    write_bytes(copied / f.disk, 100);
  }
  BundleExportContext ec;
  ec.db = db.get();
  ec.coordinator = coordinator.get();
  request.bundle = tmp.path() / "copied.ovlib";
  ASSERT_TRUE(write_library_bundle(ec, 2, request.bundle, nullptr, [] { return false; }));
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->total_in_ovlib, 3u);
  EXPECT_EQ(done->file_count, 3u);
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM libraries WHERE root_path = '" + fs::canonical(copied).string() + "'"), 1);
}

TEST_F(LibraryImport, MissingAndDifferingFiles) {
  fs::remove(sounds / "b/Drip.wav");
  write_bytes(sounds / "a/Light.wav", 7);  // differs at size precision: never kept
  for (bool exclude : {false, true}) {
    request.exclude_missing = exclude;
    auto done = run_library_import(context, request);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->total_in_ovlib, 3u);
    EXPECT_EQ(done->file_count, exclude ? 1u : 2u);
    request.confirmed_replacements = {done->library_id};  // the next run replaces this one
  }
}

// The search folder holds the bundle's own folder and, nearer its top, a
// registered library with the same names and sizes: the import and the
// dialog's match take the bundle's own folder, never the registered library
// (a library on another's folder, which the Add dialog refuses); with only
// the registered library left, nothing is found.
TEST_F(LibraryImport, ARegisteredLibraryIsNeverTakenForTheBundlesFolder) {
  const fs::path copy = tmp.path() / "disk" / "Copy";
  for (const char* f : {"a/Heavy.wav", "a/Light.wav", "b/Drip.wav"}) write_bytes(copy / f, 100);
  dbs::db::with_core_mut(*other, [&](Connection& c) {
    (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (7, '" +
                          search::testing::lib_uuid(7) + "', 'Copy', '" + copy.string() + "', 0)");
  });
  auto matched = run_match_ovlib_root(*other, bundle, request.search, MatchPrecision::Size, [] { return false; }, {});
  ASSERT_TRUE(matched) << matched.error().display();
  ASSERT_TRUE(matched->root);
  EXPECT_EQ(fs::canonical(*matched->root), fs::canonical(sounds));
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM libraries WHERE id = " + std::to_string(done->library_id) +
                              " AND root_path = '" + fs::canonical(sounds).string() + "'"),
            1);

  fs::remove_all(tmp.path() / "disk" / "Sounds");
  request.confirmed_replacements = {done->library_id};
  EXPECT_EQ(run_library_import(context, request).error(),
            "音源の検索場所にライブラリのファイルが見つかりませんでした (例: a/Heavy.wav, a/Light.wav, b/Drip.wav)。場所を確認してください。");
}

TEST_F(LibraryImport, RefusalsLeaveNothing) {
  request.search = root_search_options(tmp.path() / "other", std::nullopt);  // holds none of the files
  EXPECT_EQ(run_library_import(context, request).error(),
            "音源の検索場所にライブラリのファイルが見つかりませんでした (例: a/Heavy.wav, a/Light.wav, b/Drip.wav)。場所を確認してください。");
  expect_untouched();
}

TEST_F(LibraryImport, HostileBundleIsRefusedBeforeAnythingChanges) {
  fs::path hostile = tmp.path() / "hostile.ovlib";
  std::string cmd = "python3 '" + std::string(ORVANE_SOURCE_DIR) + "/app/domain/transfer/tests/bundle_variant.py' '" +
                    bundle.string() + "' '" + hostile.string() + "' trigger";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  request.bundle = hostile;
  EXPECT_EQ(run_library_import(context, request).error(),
            "meta.db に想定外のスキーマ要素 'trigger:evil' が含まれています。壊れた .ovlib の可能性があります。");
  expect_untouched();
}

TEST_F(LibraryImport, CancelBeforeTheMove) {
  context.cancel = [] { return true; };
  EXPECT_EQ(run_library_import(context, request).error(), "キャンセルしました");
  expect_untouched();
}

// A failure between the steps after the move: the library is rolled back,
// no row, folder or analysis row of it stays.
TEST_F(LibraryImport, FailuresAfterTheMoveRollBack) {
  for (const char* failing : {"register", "features"}) {
    SCOPED_TRACE(failing);
    auto fresh = dbs::open_databases(tmp.path() / (std::string("f-") + failing), false);
    ASSERT_TRUE(fresh);
    other = std::make_unique<dbs::Db>(std::move(*fresh));
    context.db = other.get();
    context.step = [failing](std::string_view s) {
      if (s == failing) throw std::runtime_error("killed");
    };
    std::string outcome;
    try {
      auto r = run_library_import(context, request);
      outcome = r ? "imported" : r.error();
    } catch (const std::runtime_error& e) {
      outcome = e.what();
    }
    EXPECT_NE(outcome, "imported");
    EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM libraries"), 0);
    EXPECT_EQ(analysis_count(*other), 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp.path() / (std::string("f-") + failing) / "libs")) {
      if (e.path().filename() != ".import-staging") left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A root whose identity cannot be read when the library is registered (its
// drive went away after the match) is imported without it, as a library
// added in the window is, and the log says it is filled in later.
TEST_F(LibraryImport, ARootWhoseIdentityCannotBeReadIsImportedAndSaysSo) {
  orvane::testing::LogCapture log;
  const fs::path root = fs::canonical(sounds);
  context.step = [&](std::string_view s) {
    if (s == "move") fs::rename(root, root.parent_path() / "unplugged");
  };
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM libraries WHERE root_fs_id IS NULL"), 1);
  EXPECT_EQ(log.count("ライブラリのルートの ID を取れません (後で補完します): could not read the volume "
                      "serial and file id: " + root.string()),
            1u)
      << log.text();
}

// A process killed after the library folder is moved into place and before
// its row is written leaves no row and no analysis rows of the library; only
// the folder, which start-up moves aside as an orphan.
TEST_F(LibraryImport, AKillBetweenStepsLeavesNoOrphanRows) {
  const fs::path data = tmp.path() / "other";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto own = dbs::open_databases(data, false);
    if (!own) ::_exit(2);
    ImportContext c = context;
    c.db = &*own;
    c.gate = nullptr;
    c.step = [](std::string_view s) {
      if (s == "register") ::_exit(0);  // killed here: no clean-up of any kind runs
    };
    (void)run_library_import(c, request);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM libraries"), 0);
  EXPECT_EQ(analysis_count(*other), 0);
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM commit_marker WHERE stage = 'started'"), 1);
  EXPECT_EQ(lib_folders().size(), 1u);  // the orphan folder left for start-up
}

// A marker a killed import left 'started' is closed at the next start with
// what the import really left: its library registered, or nothing.
TEST_F(LibraryImport, TheStartAfterAKillClosesItsMarkerTruthfully) {
  struct Case {
    const char* killed_at;
    const char* stage;
    int libraries;
  };
  const Case cases[] = {{"register", "verification_failed", 0}, {"features", "core_registered", 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.killed_at);
    const fs::path data = tmp.path() / (std::string("killed-") + k.killed_at);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto own = dbs::open_databases(data, false);
      if (!own) ::_exit(2);
      ImportContext c = context;
      c.db = &*own;
      c.gate = nullptr;
      c.step = [&k](std::string_view s) {
        if (s == k.killed_at) ::_exit(0);  // no clean-up of any kind runs
      };
      (void)run_library_import(c, request);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    auto reopened = dbs::open_databases(data, false);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(count(*reopened, "SELECT COUNT(*) FROM commit_marker WHERE stage = 'started'"), 1);
    EXPECT_EQ(close_interrupted_import_markers(*reopened, 4242), 1u);
    EXPECT_EQ(count(*reopened, "SELECT COUNT(*) FROM libraries"), k.libraries);
    EXPECT_EQ(count(*reopened, std::string("SELECT COUNT(*) FROM commit_marker WHERE stage = '") + k.stage +
                                   "' AND completed_at = 4242"),
              1);
    // Closed once: a later start leaves it as it is.
    EXPECT_EQ(close_interrupted_import_markers(*reopened, 5000), 0u);
  }
  // A finished import's marker is no business of the sweep.
  ASSERT_TRUE(run_library_import(context, request));
  EXPECT_EQ(close_interrupted_import_markers(*other, 4242), 0u);
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM commit_marker WHERE stage = 'completed'"), 1);
}

TEST_F(LibraryImport, ADeletedActiveSetCountsAsNone) {
  dbs::db::with_core_mut(*other, [](Connection& c) {
    (void)c.execute_batch("INSERT INTO app_config (key, value) VALUES ('active_library_set_uuid', 'gone')");
  });
  auto done = run_library_import(context, request);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM library_set_members"), 0);
}

TEST_F(LibraryImport, ArgumentChecks) {
  request.display_name = " \xE3\x80\x80 ";
  EXPECT_EQ(run_library_import(context, request).error(), "ライブラリ名を入力してください。");
  request.display_name = "x";
  request.search = root_search_options(sounds / "a/Heavy.wav", std::nullopt);
  EXPECT_EQ(run_library_import(context, request).error(),
            "音源の検索場所がフォルダではありません: " + (sounds / "a/Heavy.wav").string());
  request.search = root_search_options(sounds / "gone", std::nullopt);
  EXPECT_EQ(run_library_import(context, request).error(),
            "音源の検索場所が見つかりません: " + (sounds / "gone").string());
  request.search = root_search_options(sounds / "a/Heavy.wav", std::nullopt);
  coordinator->set_clearing(true);
  EXPECT_EQ(run_library_import(context, request).error(), "DB クリア実行中はインポートできません。完了を待ってください。");
  coordinator->set_clearing(false);
  EXPECT_EQ(count(*other, "SELECT COUNT(*) FROM commit_marker"), 0);
}

TEST(RootSearchOptions, EditionsSearchDifferently) {
  auto ordinary = root_search_options("/srv/samples", std::nullopt);
  EXPECT_EQ(ordinary.start, "/srv/samples");
  EXPECT_TRUE(ordinary.depth_limited);
  EXPECT_EQ(ordinary.max_depth, 6u);
  EXPECT_EQ(ordinary.max_dirs, 50000u);
  EXPECT_EQ(ordinary.extra_after_hit, 1000u);
  EXPECT_TRUE(ordinary.follow_links);
  auto portable = root_search_options("/ignored", fs::path("/proc/self"));
  EXPECT_EQ(portable.start, "/proc") << "the whole volume of the base folder, whatever folder was given";
  EXPECT_FALSE(portable.depth_limited);
  EXPECT_EQ(portable.max_dirs, 200000u);
  EXPECT_EQ(portable.extra_after_hit, 1000u);
  EXPECT_FALSE(portable.follow_links);
}

}  // namespace
}  // namespace orvane::domain::transfer

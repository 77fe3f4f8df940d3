// The destination guard on a real catalogue and real folders: libraries
// protected by identity and by path, data folders, links, existing files.
#include "domain_export/export_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "database/paths.h"
#include "database/root_resolver.h"
#include "fixture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace dbt = infra::database::testing;
using K = DestinationErrorKind;

std::string sql_text(const fs::path& p) { return "'" + p.string() + "'"; }

class ExportGuardTest : public ::testing::Test {
 protected:
  ExportGuardTest() : db(dbt::open_test_db(tmp / "data")) {
    fs::create_directories(library);
    fs::create_directories(outside);
    fs::create_directories(app_data);
    dbt::add_library(db, 1, dbt::lib_uuid(1), "Sfx", sql_text(library));
  }
  // Reads the database and folders as they are at the moment of the call, so links, rows and the
  // resolver must be set up first. A failed build is recorded as a test failure and an empty guard
  // comes back.
  ExportGuard guard() {
    auto g = build_export_guard(db, {app_data});
    EXPECT_TRUE(g) << (g ? "" : g.error());
    return g ? *g : ExportGuard{};
  }
  std::optional<K> refusal(const ExportGuard& g, const fs::path& p) {
    auto r = check_output_destination(g, p);
    if (r) return std::nullopt;
    return r.error().kind;
  }

  // Declared first because the paths below and the database are built from it. Members are
  // destroyed in reverse order, so db goes before tmp.
  orvane::testing::TempDir tmp;
  fs::path library = tmp / "libs" / "sfx";
  fs::path outside = tmp / "out";
  fs::path app_data = tmp / "appdata";
  infra::database::Db db;
};

TEST_F(ExportGuardTest, RefusesLibrariesAndDataFoldersInEverySpelling) {
  // Below tmp the link's path shares no text with the library root, so comparing spelled paths
  // alone would let it through.
  fs::create_symlink(library, tmp / "lib-link");
  fs::create_directories(tmp / "libsOther");
  const ExportGuard g = guard();
  struct Case {
    const char* name;
    fs::path path;
    std::optional<K> want;
    // Whether the error must name a library. Data folders are Protected too but belong to no
    // library, so their rows keep false; the value is read for Protected rows only.
    bool library_named = false;
  };
  // guard() hands over only app_data, so the refusal for tmp/data must come from db. The x.wav
  // files do not exist: the check has to judge paths whose last part is still to be made.
  const Case cases[] = {
      {"outside", outside / "x.wav", std::nullopt},
      {"inside the library", library / "a" / "x.wav", K::Protected, true},
      {"the root itself", library, K::Protected, true},
      {"through .. components", outside / ".." / "libs" / "sfx" / "x.wav", K::Protected, true},
      {"through a link to the root", tmp / "lib-link" / "x.wav", K::Protected, true},
      {"a sibling whose name starts alike", tmp / "libsOther" / "x.wav", std::nullopt},
      {"the data folder", app_data / "x.wav", K::Protected},
      {"the database folder", tmp / "data" / "x.wav", K::Protected},
      {"relative", fs::path("out/x.wav"), K::NotAbsolute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_output_destination(g, c.path);
    if (!c.want) {
      EXPECT_TRUE(r) << destination_error_message(r.error());
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, *c.want);
    if (c.want == K::Protected) {
      EXPECT_EQ(r.error().library.has_value(), c.library_named);
    }
  }
}

TEST_F(ExportGuardTest, StoresTheRootIdentityOnceAndProtectsByItWhenTheRootMoves) {
  (void)guard();
  const auto stored = infra::database::read_file_identity(library);
  ASSERT_TRUE(stored);
  EXPECT_EQ(dbt::core_i64(db, "SELECT COUNT(*) FROM libraries WHERE root_fs_id = '" + *stored + "'"), 1);
  // The folder moves; the stored root text is stale but the identity still holds.
  const fs::path moved = tmp / "moved";
  // A rename within one file system keeps the folder's identity, which a copy would not. The new
  // path stands in no row, so only the identity can lead to Protected.
  fs::rename(library, moved);
  const ExportGuard g = guard();
  EXPECT_EQ(refusal(g, moved / "x.wav"), K::Protected);
}

TEST_F(ExportGuardTest, AnUnresolvedLibraryWithoutIdentityIsProtectedByPathWithANote) {
  // This root does not exist, so there is no folder to read an identity from. Its trailing slash
  // must not keep paths below it from matching.
  dbt::add_library(db, 2, dbt::lib_uuid(2), "Gone", "'/nonexistent-orvane/libs/gone/'");
  db.root_resolver().install();
  db.root_resolver().set_root(dbt::lib_uuid(1), library.string());
  const ExportGuard g = guard();
  ASSERT_EQ(g.notes.size(), 1u);
  EXPECT_NE(g.notes[0].find("\"Gone\""), std::string::npos);
  // With nothing on disk to resolve, the .. has to be worked out from the text: gone/../gone/x.wav
  // comes down to gone/x.wav.
  EXPECT_EQ(refusal(g, "/nonexistent-orvane/libs/gone/../gone/x.wav"), K::Protected);
  // Shares the leading text gone but is a different folder. This asserts only that it is not
  // Protected, so acceptance and another kind of refusal would both pass.
  EXPECT_NE(refusal(g, "/nonexistent-orvane/libs/goneOther/x.wav"), K::Protected);
}

// Beside the root a library is at now, the root it was registered at is kept
// out too, unless that is a relative path or the same path.
TEST(ExportGuardRoots, TheRegisteredRootIsProtectedWhereItDiffersFromTheResolvedOne) {
  struct Case {
    const char* name;
    std::string registered;
    std::optional<std::string> resolved;
    // Expected protected_paths in order: the resolved root comes first, then the registered one.
    // For the moved case that is new, then old; equal roots give one entry, not two.
    std::vector<std::string> paths;
  };
  const std::string gone = "/nonexistent-orvane/";
  const Case cases[] = {
      {"relative and unresolved", "relative/x", std::nullopt, {}},
      {"unresolved", gone + "old", std::nullopt, {gone + "old"}},
      {"the same as resolved", gone + "same", gone + "same", {gone + "same"}},
      {"moved", gone + "old", gone + "new", {gone + "new", gone + "old"}},
      {"relative, resolved elsewhere", "relative/x", gone + "new", {gone + "new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuardRoots roots;
    roots.libraries.push_back(LibraryRootRow{1, "u", "L", c.registered, std::string("1:2"), c.resolved});
    const ExportGuard g = build_guard_from_roots(roots);
    std::vector<std::string> paths;
    for (const auto& p : g.protected_paths) paths.push_back(p.path.string());
    EXPECT_EQ(paths, c.paths);
  }
}

TEST_F(ExportGuardTest, AnUnreadableDataFolderBlocksEveryDestination) {
  auto g = build_export_guard(db, {tmp / "no-such-data"});
  // The build still succeeds: the missing folder turns into a blocker, and the refusal comes at
  // the check. The first test sees outside/x.wav accepted, so the blocker alone makes the
  // difference.
  ASSERT_TRUE(g);
  ASSERT_EQ(g->blockers.size(), 1u);
  auto r = check_output_destination(*g, outside / "x.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, UnverifiableReason::GuardIncomplete);
  EXPECT_EQ(destination_error_message(r.error()).rfind("出力先がライブラリやアプリのデータフォルダの外か", 0), 0u);
}

TEST_F(ExportGuardTest, AFolderWeCannotSearchIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(outside / "locked" / "in");
  fs::permissions(outside / "locked", fs::perms::none);
  auto r = check_output_destination(guard(), outside / "locked" / "in" / "x.wav");
  // Restored before the first ASSERT, which would leave the test early and leave tmp with a folder
  // it cannot enter to delete.
  fs::permissions(outside / "locked", fs::perms::owner_all);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, UnverifiableReason::AccessDenied);
}

TEST_F(ExportGuardTest, CreatesFoldersLevelByLevelButNeverThroughALink) {
  const ExportGuard g = guard();
  ASSERT_TRUE(create_dir_all_guarded(g, outside / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(outside / "a" / "b" / "c"));
  fs::create_directories(tmp / "elsewhere");
  fs::create_symlink(tmp / "elsewhere", outside / "link");
  auto through = create_dir_all_guarded(g, outside / "link" / "d");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().kind, K::NotAFolder);
  EXPECT_FALSE(fs::exists(tmp / "elsewhere" / "d"));
  // A file where a folder is to be (a Documents that is a file) is there:
  // refused as no folder, never as a folder that does not exist.
  { std::ofstream(outside / "Documents") << "x"; }
  auto over_file = create_dir_all_guarded(g, outside / "Documents" / "Orvane" / "Clips");
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().kind, K::NotAFolder);
  // The message names the level that is a file, Documents, not the deeper folder that was asked
  // for.
  EXPECT_EQ(destination_error_message(over_file.error()), "フォルダではありません: " + (outside / "Documents").string());
  auto into_library = create_dir_all_guarded(g, library / "new");
  ASSERT_FALSE(into_library);
  EXPECT_EQ(into_library.error().kind, K::Protected);
  EXPECT_FALSE(fs::exists(library / "new"));
}

TEST_F(ExportGuardTest, CreatingAFileNeverTouchesAnExistingOne) {
  const ExportGuard g = guard();
  { std::ofstream(outside / "taken.wav") << "keep"; }
  // A check that follows links would find no target and take this name for free; creating through
  // the link would then make outside/nowhere.
  fs::create_symlink(outside / "nowhere", outside / "dangling.wav");
  for (const char* name : {"taken.wav", "dangling.wav"}) {
    SCOPED_TRACE(name);
    auto r = create_file_guarded(g, outside / name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::SameNameExists);
  }
  std::ifstream in(outside / "taken.wav");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  EXPECT_FALSE(fs::exists(outside / "nowhere"));
  auto fresh = create_file_guarded(g, outside / "new.wav");
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->is_open());
}

TEST(ExportTimestamp, UtcCivilDates) {
  EXPECT_EQ(format_export_timestamp(0), "19700101-000000");
  // Day 11016 is 29 February: 2000 divides by 400, so it is a leap year though it ends a century.
  EXPECT_EQ(format_export_timestamp(951782400), "20000229-000000");
  // Negative times are held at zero; -5 does not give 19691231-235955.
  EXPECT_EQ(format_export_timestamp(-5), "19700101-000000");
  // 20440 whole days reach 2025-12-18; the 48367 seconds left are 13 h, 26 min and 7 s.
  EXPECT_EQ(format_export_timestamp(1766064367), "20251218-132607");
}

}  // namespace
}  // namespace orvane::domain::export_files

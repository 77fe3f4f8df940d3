#include "startup/data_cleanups.h"

#include <gtest/gtest.h>

#include "fake_services.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
using orvane::testing::TempDir;
using orvane::testing::write_text;
using testing::FakeCatalogue;

constexpr const char* kKnown = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOrphan = "22222222-2222-4222-8222-222222222222";

void make_libs(const fs::path& db) {
  write_text(db / "libs" / kKnown / "meta.db", "known");
  write_text(db / "libs" / kOrphan / "meta.db", "orphan");
  write_text(db / "libs" / ".import-staging" / "x" / "f", "staging");
  write_text(db / "libs" / "plain-file", "file");
}

TEST(OrphanLibraryFolders, NeverSweptWhenTheCatalogueIsNewOrEmpty) {
  // A core.db recreated empty would otherwise take every library folder with it.
  struct Case {
    const char* name;
    bool fresh;
    bool with_library;
    bool count_fails;
  };
  const Case cases[] = {
      {"catalogue created by this open", true, true, false},
      {"catalogue lists no library", false, false, false},
      {"library count unreadable", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::path db = tmp / "db_v5";
    make_libs(db);
    FakeCatalogue catalogue;
    catalogue.fresh = c.fresh;
    catalogue.count_fails = c.count_fails;
    if (c.with_library) catalogue.uuids.insert(kKnown);
    EXPECT_EQ(move_aside_orphan_library_folders(db, catalogue), 0u);
    EXPECT_TRUE(fs::exists(db / "libs" / kOrphan / "meta.db"));
    EXPECT_TRUE(fs::exists(db / "libs" / kKnown / "meta.db"));
  }
}

TEST(OrphanLibraryFolders, UnknownFoldersAreMovedAsideNotDeleted) {
  TempDir tmp;
  fs::path db = tmp / "db_v5";
  make_libs(db);
  write_text(tmp / "elsewhere" / "keep", "keep");
  fs::create_directory_symlink(tmp / "elsewhere", db / "libs" / "33333333-3333-4333-8333-333333333333");
  FakeCatalogue catalogue;
  catalogue.uuids = {kKnown};
  EXPECT_EQ(move_aside_orphan_library_folders(db, catalogue), 1u);
  EXPECT_TRUE(fs::exists(db / "libs" / kKnown / "meta.db"));
  EXPECT_FALSE(fs::exists(db / "libs" / kOrphan));
  EXPECT_EQ(orvane::testing::read_text(db / kOrphanedLibs / kOrphan / "meta.db"), "orphan");
  EXPECT_TRUE(fs::exists(db / "libs" / ".import-staging" / "x" / "f"));
  EXPECT_TRUE(fs::exists(db / "libs" / "plain-file"));
  EXPECT_TRUE(fs::is_symlink(db / "libs" / "33333333-3333-4333-8333-333333333333"))
      << "a link is not a library folder";
  EXPECT_TRUE(fs::exists(tmp / "elsewhere" / "keep"));
}

TEST(PlanSandboxes, OnlyCopiesOfEndedProcessesAreRemoved) {
  TempDir tmp;
  const char* names[] = {"plan-sandbox-4242-1700000000000000000-1",  // ended: removed
                         "plan-sandbox-+4243-1-1",                   // ended, "+" allowed: removed
                         "plan-sandbox-777-1-1",                     // still running: kept
                         "plan-sandbox-100-1-1",                     // this process: kept
                         "plan-sandbox-abc-1",  "plan-sandbox-", "plan-sandbox--1",
                         "plan-sandbox-99999999999-1", "other-4242"};
  for (const char* n : names) write_text(tmp / "tmp" / n / "core.db", "x");
  auto running = [](pid_t pid) { return pid == 777; };
  EXPECT_EQ(remove_stale_plan_sandboxes(tmp / "tmp", 100, running), 2u);
  EXPECT_FALSE(fs::exists(tmp / "tmp" / names[0]));
  EXPECT_FALSE(fs::exists(tmp / "tmp" / names[1]));
  for (std::size_t i = 2; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(fs::exists(tmp / "tmp" / names[i]));
  }
  EXPECT_EQ(remove_stale_plan_sandboxes(tmp / "missing", 100, running), 0u);
}

TEST(ImportStaging, LeftoversAreRemovedWithoutFollowingLinks) {
  TempDir tmp;
  fs::path db = tmp / "db_v5";
  write_text(db / "libs" / ".import-staging" / "a" / "meta.db", "x");
  write_text(db / "libs" / ".import-staging" / "b" / "waveform.db", "x");
  write_text(tmp / "outside" / "keep", "keep");
  fs::create_directory_symlink(tmp / "outside", db / "libs" / ".import-staging" / "a" / "link");
  EXPECT_EQ(clear_import_staging(db), 2u);
  EXPECT_TRUE(fs::is_empty(db / "libs" / ".import-staging"));
  EXPECT_TRUE(fs::exists(tmp / "outside" / "keep"));
  EXPECT_EQ(clear_import_staging(tmp / "none"), 0u);
}

}  // namespace
}  // namespace orvane::startup

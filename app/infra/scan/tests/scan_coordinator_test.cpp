/*
 * Checks who may work on a library at a given moment and how its files are removed. A scan must
 * first claim its library, a cancel request lasts only as long as that claim, and a running clear
 * refuses both claims and imports. The removal is tested separately, with a replaceable eviction
 * callback and delete function.
 */
#include "scan/scan_coordinator.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

TEST(ScanCoordinator, ClaimsExcludeEachOtherPerLibrary) {
  auto c = ScanCoordinator::create();
  EXPECT_EQ(c->library_scan_count(1), 0u);
  auto first = c->claim_library_scan(1);
  ASSERT_TRUE(first);
  // A refused claim does not raise the count, which is still 1 further down.
  EXPECT_FALSE(c->claim_library_scan(1));
  EXPECT_TRUE(c->claim_library_scan(2));
  EXPECT_EQ(c->library_scan_count(1), 1u);
  c->release_library_scan(1);
  // The count tells how many scans were started, not how many are running: a release leaves it at
  // 1, and the next claim makes it 2.
  EXPECT_EQ(c->library_scan_count(1), 1u);
  EXPECT_TRUE(c->claim_library_scan(1));
  EXPECT_EQ(c->library_scan_count(1), 2u);
}

TEST(ScanCoordinator, CancelRequestsLiveOnlyWithTheClaim) {
  auto c = ScanCoordinator::create();
  c->request_scan_cancel(5);  // idle: ignored
  ASSERT_TRUE(c->claim_library_scan(5));
  EXPECT_FALSE(c->is_scan_cancel_requested(5));
  c->request_scan_cancel(5);
  EXPECT_TRUE(c->is_scan_cancel_requested(5));
  c->release_library_scan(5);
  // If the request outlived the release, the next scan of this library would begin already
  // cancelled.
  EXPECT_FALSE(c->is_scan_cancel_requested(5));
}

TEST(ScanCoordinator, ClearingRefusesClaimsAndImports) {
  auto c = ScanCoordinator::create();
  c->set_clearing(true);
  EXPECT_FALSE(c->claim_library_scan(9));
  std::string why;
  EXPECT_FALSE(c->begin_import(&why));
  EXPECT_EQ(why, "DB クリア実行中はインポートできません。完了を待ってください。");
  EXPECT_TRUE(c->coordinator_busy());
  c->set_clearing(false);
  EXPECT_FALSE(c->coordinator_busy());
  EXPECT_TRUE(c->begin_import());
  EXPECT_TRUE(c->coordinator_busy());
  c->end_import();
  c->end_import();  // stays at 0
  EXPECT_FALSE(c->coordinator_busy());
}

TEST(RemoveLibraryFiles, EvictsThenDeletesAndSurvivesFailure) {
  orvane::testing::TempDir dir;
  orvane::testing::write_text(dir / "libs/u1/meta.db", "x");
  std::vector<std::string> evicted;
  remove_library_files(dir / "libs", "u1", [&](const std::string& u) { evicted.push_back(u); });
  EXPECT_EQ(evicted, std::vector<std::string>{"u1"});
  EXPECT_FALSE(std::filesystem::exists(dir / "libs/u1"));

  orvane::testing::write_text(dir / "libs/u2/meta.db", "x");
  // The injected delete always fails as busy. The call must still return normally and leave the
  // folder where it is, and a null eviction callback is allowed.
  remove_library_files(dir / "libs", "u2", nullptr, [](const std::filesystem::path&) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  });
  EXPECT_TRUE(std::filesystem::exists(dir / "libs/u2"));
  remove_library_files(dir / "libs", "never", nullptr);  // nothing to delete
}

}  // namespace
}  // namespace orvane::infra::scan

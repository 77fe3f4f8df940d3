// Library location verification through the dispatcher.
#include "library_harness.h"

#include "database/shared_helpers.h"
#include "domain_library/root_jobs.h"
#include "domain_library/root_verification.h"
#include "scan/root_presence.h"

namespace orvane::commands::library::testing {
namespace {

class Verification : public LibraryCommandsTest {
 protected:
  // Members are initialized before the constructor body runs, so presence is already set here
  // although it is declared below.
  Verification() { registry->manage(presence); }
  // The registry and the test share this object, which lets the tests read the marks the command
  // leaves on it.
  std::shared_ptr<infra::scan::RootPresence> presence =
      std::make_shared<infra::scan::RootPresence>(std::make_shared<infra::scan::RootProber>());
};

TEST_F(Verification, VerdictPerLibrary) {
  // With no libraries there is nothing to check, and the answer is an empty list rather than an
  // error.
  EXPECT_EQ(call("verify_library_locations", json::Json::object()).value,
            json::Json::parse(R"({"verdicts":[],"cancelled":false})"));
  start_worker();
  std::uint32_t ok = scanned_library("ok", 4, 1);
  std::uint32_t gone = scanned_library("gone", 4, 2);
  std::uint32_t some = scanned_library("some", 4, 3);
  std::uint32_t most = scanned_library("most", 4, 4);
  std::filesystem::remove_all(tmp.path() / "trees" / "gone");
  // One file lost out of the four is reported by its path. Losing three, as "most" does next, is
  // taken as the wrong folder: root-missing, with no files listed.
  std::filesystem::remove(tmp.path() / "trees" / "some" / "a" / "2.wav");
  for (const char* n : {"0.wav", "1.wav", "2.wav"}) std::filesystem::remove(tmp.path() / "trees" / "most" / "a" / n);

  // Counted after the scans, so only events of the verification are measured.
  const auto changed = host->count("data-changed");
  Outcome r = call("verify_library_locations", json::Json::object());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, json::Json::parse(
      R"({"verdicts":[)"
      R"({"libraryId":)" + std::to_string(ok) + R"(,"state":"ok","missing":[]},)"
      R"({"libraryId":)" + std::to_string(gone) + R"(,"state":"root-missing","missing":[]},)"
      R"({"libraryId":)" + std::to_string(some) + R"(,"state":"files-missing","missing":["a/2.wav"]},)"
      R"({"libraryId":)" + std::to_string(most) + R"(,"state":"root-missing","missing":[]}],"cancelled":false})"));
  EXPECT_TRUE(presence->is_marked_missing(gone));
  EXPECT_FALSE(presence->is_marked_missing(ok));
  // One event for the whole run, not one per library.
  EXPECT_EQ(host->count("data-changed"), changed + 1);
  // One progress payload per library; the earlier empty run added none.
  EXPECT_EQ(host->payloads("portable-match-progress").size(), 4u);

  // Holding the slot stands in for a job in progress. It is kept until the end of the test, so the
  // call has to be refused, not queued.
  domain::library::RootJobSlot another_job;
  EXPECT_EQ(call("verify_library_locations", json::Json::object()).value, "ライブラリの場所の確認は既に実行中です");
}

// A folder put in the library's place (the old one kept aside, so the new
// one cannot take its inode) is the library's only while it holds one of its
// files as they were: the lamp stays lit for an empty mount point.
TEST_F(Verification, AFolderInTheLibrarysPlaceIsItsOwnOnlyHoldingItsFiles) {
  start_worker();
  const std::uint32_t copy = scanned_library("copy", 4, 1);
  const std::uint32_t empty = scanned_library("empty", 4, 2);
  const auto trees = tmp.path() / "trees";
  for (const char* name : {"copy", "empty"}) {
    std::filesystem::rename(trees / name, trees / (std::string(name) + ".old"));
    // Both new folders get the subfolder "a", so the copied file is the only difference between
    // the two libraries.
    std::filesystem::create_directories(trees / name / "a");
  }
  // One file out of four is enough. It is a new file beside the original, so it cannot be
  // recognized by its inode.
  std::filesystem::copy_file(trees / "copy.old" / "a" / "1.wav", trees / "copy" / "a" / "1.wav");
  Outcome r = call("verify_library_locations", json::Json::object());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_FALSE(presence->is_marked_missing(copy));
  EXPECT_TRUE(presence->is_marked_missing(empty)) << r.value.dump();
}

TEST_F(Verification, CancelStopsBeforeTheNextLibrary) {
  start_worker();
  scanned_library("one", 1, 1);
  scanned_library("two", 1, 2);
  // Called directly, not through the dispatcher, because the test needs its own progress callback.
  // The callback raises the cancel flag at the first report, while the first library is still in
  // hand.
  auto report = domain::library::verify_library_locations(
      *db, presence.get(), [](const domain::library::MatchProgress&) { infra::database::startup_matching_cancel_flag() = true; });
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->cancelled);
  EXPECT_EQ(report->verdicts.size(), 1u);  // the library being checked is finished
  // Cancelling is accepted when no verification is running any more.
  EXPECT_TRUE(call("cancel_startup_matching", json::Json::object()).ok);
}

TEST(TimedCheck, ALinkedRootIsNotTheFolder) {
  orvane::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "real" / "a");
  orvane::testing::write_text(tmp / "real" / "a" / "x.wav", "x");
  std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
  // Each point pairs a path below the root with a flag that is true for the file and false for
  // folders.
  const std::vector<domain::library::CheckPoint> points{{std::nullopt, false}, {"a", false}, {"a/x.wav", true}};
  EXPECT_EQ(domain::library::timed_check(1, (tmp / "real").string(), points).state, domain::library::VerdictState::Ok);
  // The same points can be reached through the link, so only the root being a link explains the
  // different verdict.
  EXPECT_EQ(domain::library::timed_check(1, (tmp / "link").string(), points).state,
            domain::library::VerdictState::RootMissing);
}

}  // namespace
}  // namespace orvane::commands::library::testing

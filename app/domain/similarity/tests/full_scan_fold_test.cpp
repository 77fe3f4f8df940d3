// The end of a full rescan: the segment rebuild lowers "rebuild pending", and
// only then, with no parked file waiting, are the generation stamps folded.
#include "domain_similarity/full_scan_fold.h"

#include "similarity_db_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::similarity {
namespace {

using dbs::testing::core_exec;
using dbs::testing::core_i64;

// Checks when rebuild_segment_after_full_scan lowers the pending flag and when
// fold_full_scan_generations may delete a library's stamps. SetUp gives library 1 one file with a
// stored embedding, and completed_scan writes the scan state straight into the tables, so no real
// scan runs. The order the tests fix is rebuild first, then fold: a fold does nothing while the
// flag is up, a file is parked or a scan is active.
class FullScanFold : public SimilarityDbTest {
 protected:
  void SetUp() override {
    SimilarityDbTest::SetUp();
    uuid = add_lib(1);
    add_file(uuid, 1);  // size 1, time 1
    store_embedding(uuid, 1, axis(0));
  }
  // A completed full scan: generation 4 in force, the segment still to rebuild.
  void completed_scan(bool seg_pending) {
    // Reads as 4/4/3 in generations(); the last two values are 0 for no active scan and the
    // pending flag.
    core_exec(*db, "INSERT OR REPLACE INTO library_full_scan VALUES ('" + uuid + "', 4, 4, 3, 0, " +
                       (seg_pending ? "1" : "0") + ")");
    // The file's stamps all equal the generation in force, so this file does not hold a fold back.
    core_exec(*db, "INSERT OR REPLACE INTO file_scan_gens VALUES ('" + uuid + "', 1, 4, 4, 4)");
  }
  std::int64_t stamps() { return core_i64(*db, "SELECT COUNT(*) FROM file_scan_gens"); }
  // Joins the current generation, its high-water mark and the previous one, as 4/4/3 before a fold
  // and 0/4/0 after it.
  std::string generations() {
    return std::to_string(core_i64(*db, "SELECT full_gen FROM library_full_scan")) + "/" +
           std::to_string(core_i64(*db, "SELECT full_gen_hwm FROM library_full_scan")) + "/" +
           std::to_string(core_i64(*db, "SELECT prev_gen FROM library_full_scan"));
  }
  std::string uuid;
};

TEST_F(FullScanFold, ALibraryWithoutAFullScanIsNeverFolded) {
  // Captured from debug level up, so that even a quiet message about the stamps would be seen.
  orvane::testing::LogCapture log("debug");
  fold_full_scan_generations(*db, *state, 1, uuid);
  EXPECT_EQ(log.text().find("世代印"), std::string::npos) << log.text();
  EXPECT_FALSE(read_segment_rebuild_flag(*db, uuid));
}

TEST_F(FullScanFold, AnUnreadableFullScanStateIsWarnedOfAndWaitsForNoRebuild) {
  completed_scan(true);
  core_exec(*db, "ALTER TABLE library_full_scan RENAME TO library_full_scan_away");
  orvane::testing::LogCapture log("warn");
  // The read fails here, and the answer must be false: a flag that cannot be read must not make
  // anyone wait for a rebuild.
  EXPECT_FALSE(read_segment_rebuild_flag(*db, uuid));
  core_exec(*db, "ALTER TABLE library_full_scan_away RENAME TO library_full_scan");
  EXPECT_EQ(log.count("フルスキャン後のセグメント再構築フラグを読めません"), 1u) << log.text();
  EXPECT_EQ(log.count("uuid=" + uuid), 1u) << log.text();
}

TEST_F(FullScanFold, TheRebuildLowersThePendingFlagAndThenTheStampsAreFolded) {
  completed_scan(true);
  ASSERT_TRUE(read_segment_rebuild_flag(*db, uuid));
  fold_full_scan_generations(*db, *state, 1, uuid);
  EXPECT_EQ(stamps(), 1) << "not while the segment still waits";

  // The last argument asks for the flag to be lowered after the rebuild; with false it stays up.
  rebuild_segment_after_full_scan(*db, *state, 1, uuid, true);
  EXPECT_FALSE(read_segment_rebuild_flag(*db, uuid));
  EXPECT_TRUE(fs::exists(seg(uuid)));
  EXPECT_TRUE(embedding(1, 1));

  orvane::testing::LogCapture log("info");
  fold_full_scan_generations(*db, *state, 1, uuid);
  EXPECT_EQ(stamps(), 0);
  EXPECT_EQ(generations(), "0/4/0") << "the high-water mark stays";
  EXPECT_EQ(log.count("フルスキャンの作り直しが完了したため世代印を畳みました"), 1u);

  // The first fold left generation 0, so this call finds no work and the message count stays at 1.
  fold_full_scan_generations(*db, *state, 1, uuid);
  EXPECT_EQ(log.count("フルスキャンの作り直しが完了したため世代印を畳みました"), 1u)
      << "nothing left to fold";
}

TEST_F(FullScanFold, ARebuildWithoutClearingKeepsTheFlag) {
  completed_scan(true);
  rebuild_segment_after_full_scan(*db, *state, 1, uuid, false);
  EXPECT_TRUE(read_segment_rebuild_flag(*db, uuid));
}

TEST_F(FullScanFold, AParkedFileWaitingForARescanPostponesTheFold) {
  completed_scan(false);
  // Parks file 1 with size 1 and time 1, the values its row still has, so it counts as waiting for
  // a rescan.
  state->discarded_rows()[uuid][1] = {1, 1};
  orvane::testing::LogCapture log("debug");
  fold_full_scan_generations(*db, *state, 1, uuid);
  EXPECT_EQ(log.count("再スキャンが必要な行があるため、フルスキャンの世代印は畳みません"), 1u);
  EXPECT_NE(log.text().find("waiting=1"), std::string::npos);
  EXPECT_EQ(stamps(), 1);
  EXPECT_EQ(generations(), "4/4/3");
}

TEST_F(FullScanFold, AScanStillRunningIsNotFolded) {
  completed_scan(false);
  // No rebuild is pending and no file is parked, so the active scan alone holds the fold back.
  core_exec(*db, "UPDATE library_full_scan SET active = 1");
  fold_full_scan_generations(*db, *state, 1, uuid);
  EXPECT_EQ(stamps(), 1);
}

}  // namespace
}  // namespace orvane::domain::similarity

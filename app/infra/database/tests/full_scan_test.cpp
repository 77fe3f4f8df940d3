/*
 * Checks what a full scan leaves in the databases and what later work reads from it. Most tests
 * plant rows with raw SQL, call one library function, then read the tables back, so a wrong row
 * shows even when the call reports success. The generation state written by set_state is what
 * decides, in the work list test, which files count as stale. The last test needs no database: it
 * drives the stop check through a fake coordinator.
 */
#include <gtest/gtest.h>

#include "database/bulk_load.h"
#include "database/full_scan.h"
#include "fixture.h"

namespace orvane::infra::database {
namespace {

using testing::core_exec;
using testing::core_i64;
using testing::lib_exec;
using testing::lib_uuid;
using FullScan = testing::DbTest;

// The values go in by position, so their order must match the columns of library_full_scan.
// REPLACE lets a test change the state of a library that already has a row.
void set_state(Db& db, const std::string& uuid, const FullScanState& s) {
  core_exec(db, "INSERT OR REPLACE INTO library_full_scan VALUES ('" + uuid + "', " +
                    std::to_string(s.full_gen) + ", " + std::to_string(s.full_gen_hwm) + ", " +
                    std::to_string(s.prev_gen) + ", " + (s.active ? "1" : "0") + ", " +
                    (s.seg_pending ? "1" : "0") + ")");
}

// A new generation is one above the larger of full_gen and full_gen_hwm: {0, 7} gives 8 and the
// damaged {9, 3} gives 10. Abandoning 6 puts full_gen back to 5 but leaves the mark at 6, so the
// number 6 is not handed out twice. prev_gen takes the old full_gen only when no scan was running;
// beginning over a running 6 keeps 5, the last generation that was settled.
TEST_F(FullScan, GenerationTransitions) {
  enum Op { Begin, Resume, CommitDone, CommitAbandon };
  struct Case {
    const char* name;
    std::optional<FullScanState> before;  // none: no row
    Op op;
    FullScanState want;
  };
  const Case cases[] = {
      {"first begin creates the row", std::nullopt, Begin, {1, 1, 0, true, true}},
      {"first resume creates it too", std::nullopt, Resume, {1, 1, 0, true, true}},
      {"settled 5 begins 6", FullScanState{5, 5, 0, false, false}, Begin, {6, 6, 5, true, true}},
      {"abandoned commit restores 5", FullScanState{6, 6, 5, true, true}, CommitAbandon, {5, 6, 5, false, true}},
      {"completed commit keeps 6", FullScanState{6, 6, 5, true, true}, CommitDone, {6, 6, 5, false, true}},
      {"after a fold", FullScanState{0, 7, 0, false, false}, Begin, {8, 8, 0, true, true}},
      {"resume keeps a running scan", FullScanState{6, 6, 5, true, false}, Resume, {6, 6, 5, true, false}},
      {"begin abandons a running scan", FullScanState{6, 6, 5, true, false}, Begin, {7, 7, 5, true, true}},
      {"damaged hwm below full_gen", FullScanState{9, 3, 0, false, false}, Begin, {10, 10, 9, true, true}},
      {"commit when nothing runs", FullScanState{5, 5, 0, false, false}, CommitDone, {5, 5, 0, false, false}},
      {"commit without a row", std::nullopt, CommitAbandon, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps the row of one case from becoming the starting state of
    // the next.
    orvane::testing::TempDir dir;
    auto db = testing::open_test_db(dir.path());
    auto uuid = lib_uuid(1);
    if (c.before) set_state(db, uuid, *c.before);
    Result<void, DbError> done;
    switch (c.op) {
      case Begin: done = begin_full_scan_generation(db, uuid, false); break;
      case Resume: done = begin_full_scan_generation(db, uuid, true); break;
      case CommitDone: done = commit_full_scan_generation(db, uuid, true); break;
      case CommitAbandon: done = commit_full_scan_generation(db, uuid, false); break;
    }
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(*load_full_scan_state(db, uuid), c.want);
    // Loading gives the default state when there is no row, so the comparison above cannot tell an
    // absent row from one full of zeros. The count shows that the commit did not insert one.
    if (!c.before && c.op == CommitAbandon) {
      EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM library_full_scan"), 0);
    }
  }
}

TEST_F(FullScan, PruningIsAllOrNothing) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  testing::add_library(db, 1, uuid, "L");
  // The row of 'other' shares file id 2 with this library, so a delete that forgot to match the
  // library would take it too. In list_items, file 2 sits in three lists and file 1 in one.
  core_exec(db, "INSERT INTO file_scan_gens (library_uuid, file_id) VALUES ('" + uuid + "', 1), ('" +
                    uuid + "', 2), ('" + uuid + "', 3), ('other', 2);"
                "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES "
                "(1, 'a', 'collection', 'a', 0, 0), (2, 'b', 'collection', 'b', 0, 0), (3, 'c', 'collection', 'c', 0, 0);"
                "INSERT INTO list_items VALUES (1, 1, 2, 0, 0), (2, 1, 2, 0, 0), (3, 1, 2, 0, 0), (1, 1, 1, 0, 0);");

  // The set names the files to keep, not those to remove. With all three kept, the count stays at
  // 4, the row of 'other' included.
  ASSERT_TRUE(prune_file_scan_gens(db, uuid, {1, 2, 3}));
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM file_scan_gens"), 4);
  ASSERT_TRUE(prune_file_scan_gens(db, uuid, {1}));
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM file_scan_gens WHERE library_uuid = '" + uuid + "'"), 1);
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM file_scan_gens WHERE library_uuid = 'other'"), 1);

  ASSERT_TRUE(prune_list_items(db, 1, {1}));
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM list_items"), 1) << "file 2 left three collections";

  // A delete that fails half-way leaves every row in place.
  core_exec(db, "INSERT INTO file_scan_gens (library_uuid, file_id) VALUES ('" + uuid + "', 5), ('" +
                    uuid + "', 6);"
                "CREATE TRIGGER refuse BEFORE DELETE ON file_scan_gens WHEN old.file_id = 6 "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // An empty set asks for every row of the library to go, and the trigger refuses file 6. ABORT
  // undoes only the statement it stops, so rows removed by earlier statements come back only if a
  // transaction encloses them. Files 1, 5 and 6 make the 3 expected.
  EXPECT_FALSE(prune_file_scan_gens(db, uuid, {}));
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM file_scan_gens WHERE library_uuid = '" + uuid + "'"), 3);
}

TEST_F(FullScan, AudioFeaturePruning) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  lib_exec(db, uuid, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
                     "modified_at, scanned_at) VALUES (1, 'a', 'a', 'wav', 0, 0, 0)");
  db::with_analysis_mut(db, [&](Connection& c) {
    testing::exec(c, "INSERT INTO audio_features VALUES ('" + uuid + "', 1, 'clap', 2, x'00', 0),"
                     "('" + uuid + "', 2, 'clap', 1, x'00', 0), ('" + uuid + "', 2, 'clap', 2, x'00', 0)");
  });
  // The features and the file list are in different databases, so no foreign key can clean up
  // here. File 1 is still in lib.files and keeps its row; file 2 is not, and loses both of its
  // rows.
  auto pruned = prune_audio_features(db, uuid);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 2u) << "two extractor versions of the removed file";
  EXPECT_EQ(*prune_audio_features(db, uuid), 0u);
  ASSERT_TRUE(delete_library_audio_features(db, uuid));
  // A library without a catalogue must give an error. Read as an empty file list, it would make
  // every feature row look orphaned.
  auto gone = prune_audio_features(db, lib_uuid(9));
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().library_missing(), nullptr);
}

TEST_F(FullScan, ScanPendingMarker) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  // The statement changes nothing, but running it opens the catalogue, so the marker has somewhere
  // to go. lib_uuid(2) is never opened and is reported missing below.
  lib_exec(db, uuid, "SELECT 1");
  struct Case {
    bool initial, full;
    std::int64_t want;
  };
  // initial wins over full, so true with true stores 2 and not 3. The cases share one database,
  // and the last one shows that a smaller value replaces a larger one.
  for (auto c : {Case{true, true, 2}, Case{false, true, 3}, Case{false, false, 1}}) {
    ASSERT_TRUE(set_scan_pending(db, uuid, c.initial, c.full));
    auto v = db::with_library(db, uuid, [](Connection& conn) -> Result<std::int64_t, DbError> {
      auto stmt = conn.prepare("SELECT value FROM lib.scan_meta WHERE key = 'scan_pending'");
      (void)stmt->step();
      return *stmt->get_i64(0);
    });
    EXPECT_EQ(*v, c.want);
  }
  auto missing = set_scan_pending(db, lib_uuid(2), false, false);
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().db(), nullptr);
  EXPECT_NE(missing.error().db()->library_missing(), nullptr);
  // The failed call must not create the folder as a side effect, or a deleted library would seem
  // to exist again.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "libs" / lib_uuid(2)));
}

TEST_F(FullScan, WorkListsFollowTheGenerationInForce) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  // 1: analysed, stamp 2; 2: analysed, stamp 3; 3: not analysed; 4: analysed, no stamp row.
  lib_exec(db, uuid,
           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
           "scanned_at, analyzed_at) VALUES (1, 'a.wav', 'a', 'wav', 0, 0, 0, 1), "
           "(2, 'b.wav', 'b', 'wav', 0, 0, 0, 1), (3, 'c.wav', 'c', 'wav', 0, 0, 0, NULL), "
           "(4, 'd.wav', 'd', 'wav', 0, 0, 0, 1);"
           "INSERT INTO wf.waveforms (file_id, peaks, generated_at) VALUES (1, x'00', 0), (2, x'00', 0), (4, x'00', 0);");
  core_exec(db, "INSERT INTO file_scan_gens VALUES ('" + uuid + "', 1, 2, 2, 2), ('" + uuid +
                    "', 2, 3, 3, 3)");
  db::with_analysis_mut(db, [&](Connection& c) {
    testing::exec(c, "INSERT INTO audio_features VALUES ('" + uuid + "', 1, 'clap-htsat-unfused-int8', 2, x'00', 0),"
                     "('" + uuid + "', 2, 'clap-htsat-unfused-int8', 2, x'00', 0),"
                     "('" + uuid + "', 4, 'clap-htsat-unfused-int8', 1, x'00', 0)");
  });
  // Keeps the order of the list, so the comparisons below check the order of the ids as well as
  // which ones are there.
  auto ids = [](const std::vector<UnanalyzedFile>& files) {
    std::vector<std::int64_t> out;
    for (const auto& f : files) out.push_back(f.id);
    return out;
  };
  EXPECT_EQ(ids(*list_unanalyzed_files(db, uuid, false)), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(ids(*list_unanalyzed_files(db, uuid, true)), (std::vector<std::int64_t>{3})) << "no generation";

  // Without a generation only missing results count as work. File 3 has neither result, file 4 has
  // a waveform but an embedding of version 1 only, and files 1 and 2 have both and are left out.
  auto plain = collect_analysis_work(db, uuid, "/root");
  ASSERT_TRUE(plain) << plain.error().display();
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_TRUE(plain->at(3).needs_waveform && plain->at(3).needs_embedding);
  EXPECT_EQ(plain->at(3).path, std::filesystem::path("/root/c.wav"));
  EXPECT_TRUE(plain->at(4).needs_embedding && !plain->at(4).needs_waveform) << "version 1 only";

  // Generation 3 is in force although no scan is active. Stamp 2 of file 1 is now behind, stamp 3
  // of file 2 is current, and file 4 without a stamp is behind as well.
  set_state(db, uuid, {3, 3, 0, false, false});
  EXPECT_EQ(ids(*list_unanalyzed_files(db, uuid, true)), (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_EQ(ids(*list_unanalyzed_files(db, uuid, false)), (std::vector<std::int64_t>{3}));
  auto full = collect_analysis_work(db, uuid, "/root");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->count(2), 0u) << "stamps current";
  // File 1 has a waveform and a version 2 embedding, yet both are due again, since the stamp
  // decides and not whether a result exists.
  EXPECT_TRUE(full->at(1).needs_waveform && full->at(1).needs_embedding);
  EXPECT_TRUE(full->at(4).needs_waveform) << "a missing stamp counts as 0";

  // A damaged generation row cannot break the watcher's list.
  core_exec(db, "UPDATE library_full_scan SET full_gen = 'x'");
  // The text 'x' cannot be read as a number. The plain list does not depend on the generation and
  // still answers; the full list fails instead of taking the value as 0, which would hide stale
  // files.
  EXPECT_TRUE(list_unanalyzed_files(db, uuid, false));
  EXPECT_FALSE(list_unanalyzed_files(db, uuid, true));

  auto missing = collect_analysis_work(db, lib_uuid(5), "/r");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().library_missing(), nullptr);
}

// Ignores the library id and answers from its fields. cancel_requested stays false, so a stop seen
// in the test comes from the scan flag, the epoch or the exit check.
class FakeCoordinator : public ScanCoordinatorAccess {
 public:
  bool scanning = false;
  std::uint64_t epoch = 0;
  bool is_scanning(std::uint32_t) override { return scanning; }
  std::uint64_t scan_epoch(std::uint32_t) override { return epoch; }
  bool cancel_requested(std::uint32_t) override { return false; }
};

TEST(AnalysisStop, ExitScanAndNewClaimsStopTheWork) {
  std::atomic<bool> exiting{false};
  FakeCoordinator coordinator;
  AnalysisStopContext ctx{[&] { return exiting.load(); }, &coordinator, 0, 4};
  EXPECT_FALSE(analysis_stop_requested(ctx)) << "never claimed, not scanning";
  // No scan is running at this moment; the changed epoch alone stops the work. That catches a scan
  // which began and ended between two checks.
  coordinator.epoch = 1;
  EXPECT_TRUE(analysis_stop_requested(ctx)) << "claimed since the work began";
  // Put back so that the scanning flag is the only reason left to stop.
  coordinator.epoch = 0;
  coordinator.scanning = true;
  EXPECT_TRUE(analysis_stop_requested(ctx));
  // With no coordinator only the exit check can stop the work. The lambda reads the flag by
  // reference, so the later store reaches this same context.
  AnalysisStopContext alone{[&] { return exiting.load(); }, nullptr, 0, 4};
  EXPECT_FALSE(analysis_stop_requested(alone));
  exiting = true;
  EXPECT_TRUE(analysis_stop_requested(alone));
}

}  // namespace
}  // namespace orvane::infra::database

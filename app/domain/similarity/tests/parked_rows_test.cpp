// Parked rows (results thrown away because the file changed mid-analysis):
// which files stay out of a cycle, which are let go, which wait for a rescan,
// and the lamp counts that report them with the files missing on disk.
#include "domain_similarity/parked_rows.h"

#include <chrono>

#include "domain_similarity/lamp_counts.h"
#include "scan/file_system.h"
#include "similarity_db_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::similarity {
namespace {

class ParkedRowsTest : public SimilarityDbTest {
 protected:
  void SetUp() override {
    SimilarityDbTest::SetUp();
    uuid = add_lib(1);
    root = tmp.path() / "sfx";
    fs::create_directories(root);
  }
  // A file on disk and its catalogue row with the disk's size and time.
  std::pair<std::int64_t, std::int64_t> add_disk_file(std::int64_t id) {
    const auto path = file(id);
    orvane::testing::write_text(path, "sound " + std::to_string(id));
    auto info = infra::scan::real_file_system().stat(path, true);
    EXPECT_TRUE(info);
    const auto size = static_cast<std::int64_t>(info->size_bytes);
    lib_exec(*db, uuid,
             "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
             "modified_at, scanned_at) "
             "VALUES (" +
                 std::to_string(id) + ", '" + path.filename().string() + "', 'f.wav', 'wav', " +
                 std::to_string(size) + ", " + std::to_string(info->mtime_secs) + ", 0)");
    return {size, info->mtime_secs};
  }
  fs::path file(std::int64_t id) { return root / ("f" + std::to_string(id) + ".wav"); }
  void park(std::int64_t id, std::pair<std::int64_t, std::int64_t> noted) {
    state->discarded_rows()[uuid][id] = noted;
  }
  // The file on disk changes its time, as a save while it was analysed does.
  void touch(std::int64_t id) {
    const auto t = fs::last_write_time(file(id));
    fs::last_write_time(file(id), t + std::chrono::seconds(100));
  }
  std::vector<WorkItem> list(std::initializer_list<std::int64_t> ids) {
    std::vector<WorkItem> out;
    for (auto id : ids) out.push_back({id, file(id), 0, true, true});
    return out;
  }
  static std::vector<std::int64_t> ids(const std::vector<WorkItem>& items) {
    std::vector<std::int64_t> out;
    for (const auto& i : items) out.push_back(i.file_id);
    return out;
  }

  std::string uuid;
  fs::path root;
};

TEST_F(ParkedRowsTest, WithoutParkedRowsNothingIsRead) {
  auto items = list({1, 2});  // no rows in the catalogue at all: a read would fail
  EXPECT_EQ(recheck_parked_jobs(*db, *state, uuid, items), 0u);
  EXPECT_EQ(ids(items), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(recount_rescan_needed(*db, *state, uuid).empty());
}

TEST_F(ParkedRowsTest, OnlyAFileStillDifferingFromAnUnchangedRowWaits) {
  const auto waits = add_disk_file(1);  // row unchanged, file changed on disk
  touch(1);
  park(1, waits);
  const auto rescanned = add_disk_file(2);  // a rescan rewrote the row since
  park(2, {rescanned.first, rescanned.second - 50});
  const auto restored = add_disk_file(3);  // the file is back to what the row says
  park(3, restored);
  add_disk_file(4);  // the row was deleted by a rescan
  park(4, {1, 1});
  lib_exec(*db, uuid, "DELETE FROM lib.files WHERE id = 4");
  add_disk_file(5);  // not in this cycle's list
  park(5, {9, 9});
  add_disk_file(6);  // never parked

  EXPECT_EQ(recount_rescan_needed(*db, *state, uuid), (std::set<std::int64_t>{1, 3}))
      << "rows that still have the noted values (the disk is not asked here)";
  auto items = list({6, 4, 3, 2, 1});
  EXPECT_EQ(recheck_parked_jobs(*db, *state, uuid, items), 1u);
  EXPECT_EQ(ids(items), (std::vector<std::int64_t>{6, 4, 3, 2})) << "order kept";
  EXPECT_EQ(copy_discarded_rows(*state, uuid), (ParkedRows{{1, waits}}))
      << "the others were let go";

  // Once the scan has brought the row up to date, the file goes back to work.
  lib_exec(*db, uuid, "UPDATE lib.files SET modified_at = modified_at + 100 WHERE id = 1");
  items = list({1});
  EXPECT_EQ(recheck_parked_jobs(*db, *state, uuid, items), 0u);
  EXPECT_EQ(ids(items), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(state->discarded_rows().empty()) << "an emptied library leaves the map";
}

TEST_F(ParkedRowsTest, AnUnreadableCatalogueReleasesTheFileAndCountsEveryParkedRow) {
  park(1, {1, 1});
  park(2, {1, 1});
  lib_exec(*db, uuid, "DROP TABLE lib.files");
  orvane::testing::LogCapture log;
  EXPECT_EQ(recount_rescan_needed(*db, *state, uuid), (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(log.count("再スキャンが必要な行の確認に失敗 (控えの件数をそのまま使います)"), 1u);
  auto items = list({1});
  EXPECT_EQ(recheck_parked_jobs(*db, *state, uuid, items), 0u);
  EXPECT_EQ(ids(items), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(log.count("破棄行の再確認に失敗 (解析対象に戻す)"), 1u);
}

class LampCountsTest : public ParkedRowsTest {
 protected:
  // Files 1..3 found absent on disk; `waiting` parked files whose rows still hold.
  void set_counts(std::vector<std::int64_t> absent_ids, int waiting) {
    std::map<std::int64_t, fs::path> candidates;
    for (auto id : absent_ids) candidates[id] = file(id);
    absent.check(uuid, candidates, false);
    state->discarded_rows().erase(uuid);
    for (int i = 0; i < waiting; ++i) park(100 + i, {1, 1});
  }
  std::optional<ProgressPayload> ask(bool full, std::uint32_t failed = 0) {
    std::lock_guard lock(book.lock());
    return park_unsynced_files(*lamp, 1, uuid, full, failed);
  }

  AbsentFileChecker absent{[](const fs::path&) { return StatAnswer::Absent; }};
  LampBook book;
  std::optional<LampContext> lamp;

  void SetUp() override {
    ParkedRowsTest::SetUp();
    lamp.emplace(LampContext{*db, *state, absent, book, {}});
    for (int i = 0; i < 4; ++i) add_file(uuid, 100 + i);  // size 1, time 1
    for (int id : {1, 2}) add_file(uuid, id);
  }
};

TEST_F(LampCountsTest, AbsentCountsOnlyFilesTheCatalogueStillLists) {
  set_counts({1, 2, 3}, 0);
  lib_exec(*db, uuid, "DELETE FROM lib.files WHERE id = 2");
  auto update = ask(false);
  ASSERT_TRUE(update);
  auto told = progress_json(*update);
  told.erase("seq");
  EXPECT_EQ(
      told.dump(),
      R"({"libraryId":1,"done":0,"total":0,"active":false,"pending":false,"etaSecs":null,"failed":0,)"
      R"("lampOnly":false,"absent":1,"needsRescan":0,"countsOnly":true})");
}

TEST_F(LampCountsTest, ReportsFollowTheLastCounts) {
  struct Step {
    const char* name;
    std::vector<std::int64_t> absent;
    int waiting;
    bool full;
    bool sent;
    int absent_logs, rescan_logs;  // lines logged by this step
  };
  const Step steps[] = {
      {"nothing to show, full update, no entry", {}, 0, true, false, 0, 0},
      {"absent appears", {1, 2}, 0, false, true, 1, 0},
      {"counts unchanged", {1, 2}, 0, false, false, 0, 0},
      {"a full update reports again without logging", {1, 2}, 0, true, true, 0, 0},
      {"parked files appear", {1, 2}, 1, false, true, 0, 1},
      {"more parked files", {1, 2}, 3, false, true, 0, 1},
      {"all clear: a full update clears the lamp", {}, 0, true, true, 0, 0},
      {"and the entry is gone", {}, 0, true, false, 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    set_counts(s.absent, s.waiting);
    orvane::testing::LogCapture log("info");
    auto update = ask(s.full, 5);
    ASSERT_EQ(update.has_value(), s.sent);
    EXPECT_EQ(log.count("見つからないファイルを解析対象から外しています"),
              static_cast<std::size_t>(s.absent_logs));
    EXPECT_EQ(log.count("ディスクと DB が食い違うファイルの解析を同期待ちにしています"),
              static_cast<std::size_t>(s.rescan_logs));
    if (!update) continue;
    EXPECT_EQ(update->absent, static_cast<std::uint32_t>(s.absent.size()));
    EXPECT_EQ(update->needs_rescan, static_cast<std::uint32_t>(s.waiting));
    EXPECT_EQ(update->counts_only, !s.full);
    EXPECT_EQ(update->failed, s.full ? 5u : 0u) << "a full update carries the run's failures";
  }
  EXPECT_TRUE(book.last().empty());
}

TEST_F(LampCountsTest, RefreshAfterASyncSendsThePendingLampAndTheCounts) {
  // Five files wait: 2 absent, 3 parked of which one is also absent.
  std::vector<json::Json> sent;
  lamp->emit = [&](const json::Json& payload) -> Result<void, std::string> {
    sent.push_back(payload);
    return {};
  };
  lib_exec(*db, uuid, "DELETE FROM lib.files WHERE id >= 100");
  for (int id = 1; id <= 5; ++id) {
    if (id > 2) add_file(uuid, id);
    orvane::testing::write_text(file(id), "x");
  }
  set_counts({1, 2}, 0);
  for (std::int64_t id : {2, 3, 4}) park(id, {1, 1});
  refresh_pending_counts(*lamp, 1, uuid, root.string());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["pending"], true);
  EXPECT_EQ(sent[0]["total"], 1) << "5 - 2 absent - 2 parked that are not absent";
  EXPECT_EQ(sent[1]["absent"], 2);
  EXPECT_EQ(sent[1]["needsRescan"], 3);
  EXPECT_EQ(sent[1]["countsOnly"], true);
}

}  // namespace
}  // namespace orvane::domain::similarity

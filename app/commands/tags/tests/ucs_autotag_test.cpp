// UCS auto-tagging through the dispatcher: tag paths, progress, cancel by
// run, busy libraries and the index rebuild that follows a change.
#include "commands_tags_testing/command_harness.h"
#include "test_support/eventually.h"
#include "catalogue_holder.h"
#include <future>
#include "commands_tags/ucs_autotag_cancel.h"
#include "domain_library/scan_job.h"
#include "scan/scan_coordinator.h"

namespace orvane::commands::tags::testing {
namespace {

class CountingIndex final : public domain::library::ScanIndexPort {
 public:
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override { return true; }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override {
    ++saves;
    return {};
  }
  Result<void, std::string> rebuild_and_swap() override {
    ++rebuilds;
    return {};
  }
  std::atomic<int> rebuilds{0}, saves{0};
};

class UcsAutotag : public TagCommandsTest {
 protected:
  UcsAutotag() {
    registry->manage(coordinator);
    registry->manage<domain::library::ScanIndexPort>(port);
    add_library(1);
    add_library(2);
    ucs(1, 1, "Water - Rain");
    ucs(1, 2, "Water");
    ucs(1, 3, " - Rain");        // no category: no path, still processed
    ucs(1, 4, "Air/Wind - Gust"); // "/" is no tag name
    ucs(1, 5, "N/A");             // not a target at all
    ucs(2, 1, "Fire - Burst");
    index_catalogue();
  }
  void ucs(int library, std::int64_t file, const std::string& value) {
    add_file(library, file, std::to_string(file) + ".wav");
    lib(library, "INSERT INTO file_metadata (file_id, key, value) VALUES (" + std::to_string(file) +
                     ", 'ucs', '" + value + "')");
  }
  Outcome run(Json ids) { return call("apply_ucs_autotag", {{"libraryIds", std::move(ids)}, {"onProgress", 7}}); }
  std::vector<Json> records() {
    std::vector<Json> out;
    for (const auto& p : host->payloads("orvane://progress")) out.push_back(p["payload"]);
    return out;
  }

  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  std::shared_ptr<CountingIndex> port = std::make_shared<CountingIndex>();
};

TEST_F(UcsAutotag, TagsFilesReportsProgressAndRebuildsOnce) {
  auto r = run({1});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, (Json{{{"libraryId", 1}, {"taggedFiles", 2}, {"createdTags", 3}, {"error", nullptr}}}));
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), 3);  // UCS, Water, Rain
  EXPECT_EQ(tags_of(1, 1), (std::vector<std::int64_t>{core_int("SELECT id FROM tags WHERE name = 'Rain'")}));
  auto progress = records();
  ASSERT_EQ(progress.size(), 6u);  // four rows at step 1, libraryDone, rebuilding
  EXPECT_EQ(progress[3], (Json{{"phase", "tagging"}, {"libraryIndex", 0}, {"libraryCount", 1}, {"libraryId", 1},
                               {"processed", 4}, {"total", 4}, {"taggedFiles", 0}}));
  EXPECT_EQ(progress[4]["phase"], "libraryDone");
  EXPECT_EQ(progress[4]["taggedFiles"], 2);
  EXPECT_EQ(progress[5]["phase"], "rebuilding");
  EXPECT_EQ(port->rebuilds, 1);
  EXPECT_EQ(port->saves, 1);
  EXPECT_EQ(host->payloads("data-changed"), (std::vector<Json>{{{"domains", {"tags"}}}}));

  // Nothing new the second time: the files are reported again, no rebuild.
  auto again = run({1});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value[0]["createdTags"], 0);
  EXPECT_EQ(again.value[0]["taggedFiles"], 2);
  EXPECT_EQ(port->rebuilds, 1);
}

TEST_F(UcsAutotag, ABusyLibraryIsRefusedAndTheOthersGoOn) {
  auto claim = coordinator->claim_library_scan(1);
  ASSERT_TRUE(claim);
  auto r = run({1, 2});
  coordinator->release_library_scan(1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value[0]["error"], "スキャン中のため自動タグ付けできません。完了を待ってください。");
  EXPECT_EQ(r.value[1]["taggedFiles"], 1);
  EXPECT_EQ(run(Json::array()).value, Json::array());
}

TEST_F(UcsAutotag, ACancelStopsOnlyTheRunsStartedBeforeIt) {
  ASSERT_TRUE(call("cancel_ucs_autotag", Json::object()).ok);
  EXPECT_EQ(run({1, 2}).value, Json::array());  // a cancel left over stops the next run at once
  ASSERT_TRUE(call("reset_ucs_autotag_cancel", Json::object()).ok);
  // Cancel while the first row is being tagged: that library keeps what it
  // did, later libraries get no result.
  auto cancel = registry->get<UcsAutotagCancel>();
  host->on_emit = [cancel](std::string_view name, const Json& payload) {
    if (name == "orvane://progress" && payload["payload"]["phase"] == "tagging") cancel->cancel();
  };
  auto r = run({1, 2});
  host->on_emit = nullptr;
  ASSERT_TRUE(r.ok) << r.value.dump();
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0]["taggedFiles"], 1);
  // A reset gives the next run a fresh token.
  ASSERT_TRUE(call("reset_ucs_autotag_cancel", Json::object()).ok);
  EXPECT_EQ(run({2}).value.size(), 1u);
}

TEST_F(UcsAutotag, TargetsCountFilesWithAUsableValue) {
  auto r = call("ucs_autotag_targets", Json::object());
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value[0], (Json{{"libraryId", 1}, {"name", "lib1"}, {"targetCount", 4}, {"totalCount", 5}}));
  EXPECT_EQ(r.value[1]["targetCount"], 1);
}

}  // namespace
}  // namespace orvane::commands::tags::testing

namespace orvane::commands::tags::testing {
namespace {

// The window's run while another program holds library 1's catalogue: it
// waits for it holding neither the library's scan claim nor its connection,
// so the library is read and may be claimed meanwhile; once let go the run
// tags it whole, and past the wait it says the catalogue is held, with no
// tag made.
TEST_F(UcsAutotag, ARunWaitingForAHeldCatalogueHoldsNothingOfTheLibrary) {
  using infra::database::testing::CatalogueHolder;
  for (const bool lets_go : {false, true}) {
    SCOPED_TRACE(lets_go ? "let go during the wait" : "kept past the wait");
    {
      CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
      auto pending = std::async(std::launch::async, [&] { return run({1}); });
      ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
      auto claim = coordinator->claim_library_scan(1);
      EXPECT_TRUE(claim) << "the waiting run holds the library's claim";
      if (claim) coordinator->release_library_scan(1);
      auto read = std::async(std::launch::async, [&] { return tags_of(1, 1); });
      EXPECT_TRUE(orvane::testing::eventually(
          [&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
          << "a read of the library waited for the run";
      EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
      if (lets_go) held.let_go();
      else held.end_wait();
      auto r = pending.get();
      ASSERT_TRUE(r.ok) << r.value.dump();
      if (lets_go) {
        EXPECT_EQ(r.value, (Json{{{"libraryId", 1}, {"taggedFiles", 2}, {"createdTags", 3}, {"error", nullptr}}}));
      } else {
        EXPECT_NE(r.value.dump().find("libs/" + domain::search::testing::lib_uuid(1) + "/meta.db"), std::string::npos)
            << r.value.dump();
      }
    }
    EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), lets_go ? 3 : 0);
  }
}

}  // namespace
}  // namespace orvane::commands::tags::testing

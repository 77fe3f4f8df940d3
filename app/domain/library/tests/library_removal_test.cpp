// Deleting a library and clearing the catalogue on a real catalogue: the
// rebuild lock, the background shrink and what the log is told.
#include "domain_library/library_removal.h"

#include <gtest/gtest.h>

#include "domain_search_testing/db_fixture.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"
#include "search_index/state.h"
#include "test_support/log_capture.h"

namespace orvane::domain::library {
namespace {

class Removal : public search::testing::CatalogueTest {
 protected:
  Removal() {
    add_library(1);
    add_library(2);
    context.db = db.get();
    context.coordinator = coordinator.get();
    context.presence = &presence;
    context.index_state = &index_state;
    context.shrink_analysis = [this] { ++shrinks; };
  }
  std::int64_t libraries() {
    std::int64_t n = -1;
    infra::database::db::with_core(*db, [&](search::testing::Connection& c) {
      auto st = c.prepare("SELECT COUNT(*) FROM libraries");
      if (st && st->step().value_or(false)) n = st->get_i64(0).value_or(-1);
    });
    return n;
  }

  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  infra::scan::RootPresence presence{std::make_shared<infra::scan::RootProber>()};
  search_index::SearchIndexState index_state;
  RemovalContext context;
  int shrinks = 0;
};

TEST_F(Removal, EachRemovalStartsTheShrinkOfTheAnalysisDatabase) {
  ASSERT_TRUE(delete_library(context, 1));
  EXPECT_EQ(shrinks, 1);
  EXPECT_EQ(libraries(), 1);
  ASSERT_TRUE(clear_database(context));
  EXPECT_EQ(shrinks, 2);
  EXPECT_EQ(libraries(), 0);
}

// A failed holder of the rebuild lock may have left the index half built:
// the clear stops before it touches the catalogue.
TEST_F(Removal, ClearStopsAtAPoisonedRebuildLock) {
  {
    auto held = index_state.lock_rebuild();
    ASSERT_TRUE(held);
    held->poison_for_tests();
  }
  auto cleared = clear_database(context);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().rfind("internal lock poisoned: ", 0), 0u) << cleared.error();
  EXPECT_EQ(libraries(), 2);
  EXPECT_EQ(shrinks, 0);
  EXPECT_FALSE(coordinator->is_clearing());
}

TEST_F(Removal, ClearTellsTheLogOnceThatTheMarksWentAway) {
  presence.set_presence_mark(1, true);
  orvane::testing::LogCapture log("info");
  ASSERT_TRUE(clear_database(context));
  EXPECT_EQ(log.count("データベースのクリアに合わせて存在確認の印を全部外しました"), 1u) << log.text();
  EXPECT_FALSE(presence.is_marked_missing(1));
}

}  // namespace
}  // namespace orvane::domain::library

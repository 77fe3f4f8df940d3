// The analysis database shrink: when a VACUUM is due, and what one run reports.
#include "database/analysis_shrink.h"

#include <gtest/gtest.h>

#include <limits>

#include "fixture.h"
#include "test_support/log_capture.h"

namespace orvane::infra::database {
namespace {

// Both limits are strict. 25600 free pages of 4096 bytes are exactly 100 MiB and not enough, 25601
// are. 30000 free of 60000 pages is exactly half and not enough, 30001 is. In the last case three
// pages of kMax / 2 bytes exceed 64 bits, while the two free ones come to kMax - 1.
TEST(AnalysisShrink, VacuumOnlyAbove100MiBAndHalfTheFileFree) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::int64_t page_size, pages, free;
    bool due;
  };
  const Case cases[] = {
      {"enough bytes, exactly half free", 4096, 60000, 30000, false},
      {"enough bytes, one page more than half", 4096, 60000, 30001, true},
      {"exactly 100 MiB free", 4096, 30000, 25600, false},
      {"one page above 100 MiB", 4096, 30000, 25601, true},
      {"all free but small", 4096, 1000, 1000, false},
      {"nothing free", 4096, 60000, 0, false},
      {"a product that would overflow saturates", kMax / 2, 3, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vacuum_due(c.page_size, c.pages, c.free), c.due);
  }
}

class AnalysisShrinkRun : public testing::DbTest {
 protected:
  // The database is opened here and not in a constructor, so the optional stays empty until the
  // fixture has its data directory.
  void SetUp() override { db.emplace(testing::open_test_db(data_dir())); }
  void analysis(const std::string& sql) {
    db::with_analysis_mut(*db, [&](Connection& c) { testing::exec(c, sql); });
  }
  std::optional<Db> db;
};

// The 110 blobs of 1 MiB need at least 28160 pages of 4096 bytes, above the 25600 that make up 100
// MiB.
TEST_F(AnalysisShrinkRun, FreedSpaceOfDeletedEmbeddingsIsGivenBackAndLogged) {
  // 110 MiB of rows, then deleted: more than 100 MiB and nearly all the file free.
  analysis(
      "CREATE TABLE filler (b BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 110) "
      "INSERT INTO filler SELECT zeroblob(1048576) FROM n;"
      "DROP TABLE filler");
  // Capturing starts after the table is filled and dropped, so the count below covers the shrink
  // alone.
  orvane::testing::LogCapture log("info");
  auto report = shrink_analysis_db(*db);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->page_size, 4096);
  EXPECT_GT(report->before_freelist * 2, report->before_pages);
  EXPECT_TRUE(report->vacuumed);
  // Fewer than a tenth of the pages may remain, which shows that the file itself got smaller.
  EXPECT_LT(report->after_pages * 10, report->before_pages);
  EXPECT_EQ(log.count("analysis.db shrink (WAL 切り詰め + 閾値超過なら VACUUM)"), 1u) << log.text();
  EXPECT_NE(log.text().find("vacuumed=true"), std::string::npos) << log.text();

  // Nothing left to give back: only the log is truncated.
  auto again = shrink_analysis_db(*db);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_FALSE(again->vacuumed);
  EXPECT_EQ(again->after_pages, again->before_pages);
}

}  // namespace
}  // namespace orvane::infra::database

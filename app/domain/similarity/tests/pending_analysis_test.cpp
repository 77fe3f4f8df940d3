// The pending-analysis listing: sounds without an embedding per library, with
// those missing on disk and those parked until a rescan counted apart.
#include "domain_similarity/pending_analysis.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"

namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;

// Four sounds without an embedding are split three ways: file 2 is absent, file 3 waits for a
// rescan, and files 1 and 4 are left as work.
TEST(PendingAnalysis, CountsPerLibrary) {
  orvane::testing::TempDir tmp;
  auto db = dbs::testing::open_test_db(tmp / "db");
  const fs::path root = tmp / "sfx";
  fs::create_directories(root);
  const std::string uuid = dbs::testing::lib_uuid(1);
  dbs::testing::add_library(db, 1, uuid, "Foley", "'" + root.string() + "'");
  dbs::testing::add_library(db, 2, dbs::testing::lib_uuid(2), "Rootless");
  for (int f = 1; f <= 4; ++f) {
    std::ofstream(root / ("f" + std::to_string(f) + ".wav")) << "x";
    // Size 1 and time 1 are what the noted pairs of files 3 and 4 are compared with below.
    dbs::testing::lib_exec(db, uuid,
                           "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                           "scanned_at) VALUES (" + std::to_string(f) + ", 'f" + std::to_string(f) + ".wav', 'f.wav', 'wav', 1, 1, 0)");
  }
  // The file has to go before the check below, which looks at the disk; its row stays, so the
  // catalogue still lists it.
  fs::remove(root / "f2.wav");
  AbsentFileChecker absent;
  std::map<std::int64_t, fs::path> candidates;
  for (int f = 1; f <= 4; ++f) candidates[f] = root / ("f" + std::to_string(f) + ".wav");
  absent.check(uuid, candidates, false);
  SimilarityState state(tmp / "similarity");
  // The noted pair is size, then modified time; both equal the row's, so file 3 still waits.
  state.discarded_rows()[uuid][3] = {1, 1};
  state.discarded_rows()[uuid][4] = {1, 2};  // a rescan rewrote the row since: no longer waiting

  auto listed = list_pending_analysis(db, &state, absent);
  // Both assertions end the test early, because the lines after them dereference the result and
  // index its first entry.
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u) << "a library without a root is left out";
  const auto& p = (*listed)[0];
  EXPECT_EQ(p.library_id, 1u);
  EXPECT_EQ(p.absent, 1u);
  EXPECT_EQ(p.needs_rescan, 1u);
  // 4 rows - 1 absent - 1 waiting = 2; file 4 counts as work again although its note is still in
  // the map when the listing starts.
  EXPECT_EQ(p.total, 2u);
}

}  // namespace
}  // namespace orvane::domain::similarity

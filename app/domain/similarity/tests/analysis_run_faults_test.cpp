// A run's stops: a library that is really gone, a database that fails for a
// moment (never taken for a removal), and threads the system refuses to start.
#include <gtest/gtest.h>

#include <atomic>
#include <shared_mutex>

#include "database/full_scan.h"
#include "domain_similarity/analysis_run.h"
#include "domain_similarity/segment_file.h"
#include "fixture.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;

// Drives run_analysis_threads against a test database and checks how a run ends when its library
// row is gone, the database cannot be queried or threads cannot start. SetUp registers library 1,
// and inputs() builds a run whose audio files do not exist, so nothing here depends on decoding.
// The tests change the database or replace a callback in RunInputs before the run, then read the
// outcome, the counts and what is left in the database and the index.
class AnalysisRunFaults : public dbs::testing::DbTest {
 protected:
  void SetUp() override {
    db.emplace(dbs::testing::open_test_db(data_dir()));
    dbs::testing::add_library(*db, 1, uuid, "lib");
  }
  // Ids run from 1 to items, and the paths are never created; such files still count as done. The
  // result points into db, so it must not outlive the fixture.
  RunInputs inputs(std::size_t items) {
    RunInputs in;
    in.db = &*db;
    in.library_id = 1;
    in.library_uuid = uuid;
    for (std::size_t i = 0; i < items; ++i) {
      in.items.push_back({static_cast<std::int64_t>(i + 1), tmp / ("absent" + std::to_string(i) + ".wav"), 1, true, false});
    }
    in.parallelism = 3;
    in.now_secs = [] { return std::int64_t{0}; };
    return in;
  }
  const std::string uuid = dbs::testing::lib_uuid(1);
  std::optional<dbs::Db> db;
};

TEST_F(AnalysisRunFaults, OnlyAMissingRowMeansTheLibraryWasRemoved) {
  EXPECT_EQ(library_presence(*db, uuid), LibraryPresence::Present);
  EXPECT_EQ(library_presence(*db, dbs::testing::lib_uuid(2)), LibraryPresence::Removed);

  // With the table renamed the query itself fails, which has to give Unknown; a query that works
  // but finds no row gives Removed.
  dbs::testing::core_exec(*db, "ALTER TABLE libraries RENAME TO libraries_away");
  EXPECT_EQ(library_presence(*db, uuid), LibraryPresence::Unknown);
  const auto summary = run_analysis_threads(inputs(4));
  EXPECT_EQ(summary.outcome, RunOutcome::Interrupted) << "a failing database is not a removed library";
  EXPECT_EQ(summary.done, 0u);

  dbs::testing::core_exec(*db, "ALTER TABLE libraries_away RENAME TO libraries");
  // The table can be read again and is empty, so the same inputs now end as LibraryRemoved.
  dbs::testing::core_exec(*db, "DELETE FROM libraries");
  EXPECT_EQ(run_analysis_threads(inputs(4)).outcome, RunOutcome::LibraryRemoved);
}

TEST_F(AnalysisRunFaults, ALibraryDeletedBeforeItsRunEndsLeavesNothingBehind) {
  SimilarityState state(tmp / "similarity");
  std::vector<float> unit(512, 0.0f);
  unit[3] = 1.0f;
  state.index().quantize_embedding(1, 1, unit);
  state.index().quantize_embedding(2, 1, unit);  // another library's row stays
  orvane::testing::write_text(segment_path(state.root(), uuid), "segment");
  dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
    dbs::testing::exec(c, "INSERT INTO audio_features VALUES ('" + uuid + "', 1, '" +
                              std::string(dbs::kClapExtractorName) + "', 2, x'00', 0)");
  });
  // The index row, the segment file and the stored feature all exist before the library row goes,
  // so the run itself has to clear all three.
  dbs::testing::core_exec(*db, "DELETE FROM libraries");

  auto in = inputs(3);
  in.similarity = &state;
  std::vector<RunProgress> events;
  std::mutex events_mutex;
  in.progress = [&](const RunProgress& p) {
    // The lock keeps appends whole should the run's threads report at the same time.
    std::lock_guard lock(events_mutex);
    events.push_back(p);
  };
  EXPECT_EQ(run_analysis_threads(in).outcome, RunOutcome::LibraryRemoved);

  auto features = dbs::db::with_analysis(
      *db, [&](dbs::Connection& c) { return c.query_i64("SELECT COUNT(*) FROM audio_features"); });
  ASSERT_TRUE(features);
  EXPECT_EQ(*features, 0);
  EXPECT_FALSE(state.index().has_library(1));
  EXPECT_TRUE(state.index().has_library(2));
  EXPECT_FALSE(std::filesystem::exists(state.root() / uuid));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().total, 0u) << "the lamp is cleared and no final event follows";
  EXPECT_FALSE(events.back().active);
}

TEST_F(AnalysisRunFaults, AThreadThatCannotStartLeavesTheOthersRunning) {
  auto in = inputs(6);
  std::atomic<int> calls{0};
  in.start_thread = [&](std::function<void()> body) {
    // fetch_add returns the count before adding, so the calls see 0, 1, 2 and only the second
    // start is refused: three wanted threads become two.
    if (calls.fetch_add(1) == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  const auto summary = run_analysis_threads(in);
  EXPECT_EQ(summary.threads, 2u);
  EXPECT_EQ(summary.done, 6u) << "the running threads took the refused thread's share";
  EXPECT_EQ(summary.outcome, RunOutcome::Completed);

  auto none = inputs(2);
  // The return type is spelled out because the body only throws; it would otherwise be deduced as
  // void and not fit a callback that returns a thread.
  none.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const auto refused = run_analysis_threads(none);
  EXPECT_EQ(refused.threads, 0u);
  // With no thread at all the files stay untouched, so the run must not pass for a completed one.
  EXPECT_EQ(refused.outcome, RunOutcome::Interrupted);
}

}  // namespace
}  // namespace orvane::domain::similarity

namespace orvane::domain::similarity {
namespace {

// Threads the governor holds back finish when the one allowed thread has
// claimed every file.
TEST_F(AnalysisRunFaults, HeldThreadsEndWhenTheFilesRunOut) {
  auto in = inputs(5);
  std::atomic<int> asked{0};
  // Allows one thread while parallelism is 3, so the others are held back. The counter is atomic
  // because several threads may ask.
  in.governor = [&] {
    ++asked;
    return 1u;
  };
  const auto summary = run_analysis_threads(in);
  EXPECT_EQ(summary.done, 5u);
  EXPECT_EQ(summary.outcome, RunOutcome::Completed);
  // Only a lower bound can be checked: held threads may ask any number of times while they wait.
  EXPECT_GE(asked.load(), 5);
}

}  // namespace
}  // namespace orvane::domain::similarity

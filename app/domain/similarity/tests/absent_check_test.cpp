// The absent-file check: deleted files found, other failures kept, the cache,
// and a stat that blocks (the caller goes on; later checks are skipped).
#include "domain_similarity/absent_check.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "test_support/temp_dir.h"

namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;

TEST(AbsentCheck, DeletedFilesAreFoundAndReplaceTheCache) {
  orvane::testing::TempDir dir;
  std::map<std::int64_t, fs::path> candidates;
  for (int i = 1; i <= 5; ++i) {
    candidates[i] = dir / ("f" + std::to_string(i) + ".wav");
    std::ofstream(candidates[i]) << "x";
  }
  fs::remove(candidates[2]);
  fs::remove(candidates[4]);
  AbsentFileChecker checker;
  EXPECT_EQ(checker.check("lib", candidates, false), (std::set<std::int64_t>{2, 4}));
  EXPECT_EQ(checker.cached("lib"), (std::set<std::int64_t>{2, 4}));
  // Skipped (root missing): the cache answers, whatever the candidates.
  EXPECT_EQ(checker.check("lib", {{9, dir / "nine"}}, true), (std::set<std::int64_t>{2, 4}));
  // No candidates: empty, and the entry becomes empty.
  EXPECT_TRUE(checker.check("lib", {}, false).empty());
  EXPECT_TRUE(checker.cached("lib").empty());
}

TEST(AbsentCheck, OnlyNotFoundIsAbsent) {
  AbsentFileChecker checker([](const fs::path& p) {
    return p.filename() == "gone" ? StatAnswer::Absent : StatAnswer::Present;  // "denied" answers present
  });
  EXPECT_EQ(checker.check("lib", {{1, "/x/gone"}, {2, "/x/denied"}}, false), (std::set<std::int64_t>{1}));
}

TEST(AbsentCheck, AStatThatBlocksIsLeftBehind) {
  // Shared with the probe thread, which may still be inside the stat after
  // this test has returned.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
  };
  auto gate = std::make_shared<Gate>();
  AbsentFileChecker checker(
      [gate](const fs::path& p) {
        if (p == "/v/f3") {
          std::unique_lock lock(gate->mutex);
          gate->cv.wait(lock, [&] { return gate->released; });
        }
        return p == "/v/f1" || p == "/v/f9" ? StatAnswer::Absent : StatAnswer::Present;
      },
      std::chrono::milliseconds(200));
  std::map<std::int64_t, fs::path> candidates;
  for (int i = 1; i <= 10; ++i) candidates[i] = "/v/f" + std::to_string(i);
  // An older entry stays: a cut-short check only adds.
  checker.check("lib", {}, false);
  EXPECT_EQ(checker.check("lib", candidates, false), (std::set<std::int64_t>{1}));
  EXPECT_EQ(checker.cached("lib"), (std::set<std::int64_t>{1}));
  // The probe is still blocked: the next check is skipped and the cache answers.
  EXPECT_EQ(checker.check("lib", {{9, "/v/f9"}}, false), (std::set<std::int64_t>{1}));
  {
    std::lock_guard lock(gate->mutex);
    gate->released = true;
  }
  gate->cv.notify_all();
}

}  // namespace
}  // namespace orvane::domain::similarity

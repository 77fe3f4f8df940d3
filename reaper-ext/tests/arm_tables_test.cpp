// The tables of armed drags on a clock the test moves: how long an arm and
// its copy result live, what sweeps them, and the limit of eight.
#include <gtest/gtest.h>

#include "copy/arm_tables.h"

namespace orvane::reaper {
namespace {

using namespace std::chrono_literals;
using TimePoint = ArmTables::TimePoint;

// Drives the arm tables with a clock that moves only when a test changes `now`, so expiry is
// checked to the nanosecond without sleeping. Arms go in through arm(), and that insertion is also
// what sweeps expired entries. An arm and its copy result can disappear at different moments, so
// the tests ask for each separately.
class ArmTablesOnAClock : public testing::Test {
 protected:
  void arm(const std::string& name) {
    DropArm a;
    a.arm = name;
    tables.insert(std::move(a));
  }
  bool live(const std::string& name) {
    return tables.with_live_arm(name, [](const DropArm* a) { return a != nullptr; });
  }

  TimePoint now = TimePoint{} + 1000s;
  // The lambda reads `now` through `this`, so a changed time counts from the next call. `now` is
  // declared first and so already has its value when the tables are built.
  ArmTables tables{[this] { return now; }};
};

TEST_F(ArmTablesOnAClock, AnArmLivesSixHundredSecondsAndNotANanosecondMore) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds age;
    bool alive;
  };
  const std::vector<Case> cases = {
      {"just made", 0s, true},
      {"599.999999999 s", 600s - 1ns, true},
      {"exactly 600 s", 600s, true},
      {"600.000000001 s", 600s + 1ns, false},
      {"an hour", 3600s, false},
  };
  for (const auto& c : cases) {
    const TimePoint made = now;
    arm(c.name);
    now = made + c.age;
    // Looked at before take(), which uses the arm up.
    EXPECT_EQ(live(c.name), c.alive) << c.name << ": the drop check";
    EXPECT_EQ(tables.take(c.name).has_value(), c.alive) << c.name << ": taken";
    EXPECT_FALSE(tables.take(c.name)) << c.name << ": used at most once";
    tables.remove_copies(c.name);
  }
}

TEST_F(ArmTablesOnAClock, OnlyAnInsertionSweepsOldCopyResults) {
  arm("old");
  ASSERT_TRUE(tables.store_copies("old", {std::string("/c/a.wav")}, {}));
  now += 601s;
  // Expired, but nothing swept yet: the name stays taken and its result answers.
  EXPECT_TRUE(tables.in_use("old"));
  EXPECT_FALSE(tables.take("old"));
  ASSERT_TRUE(tables.copies_of("old"));
  EXPECT_TRUE(tables.copies_of("old")->done);
  // This insertion happens at 1601 s, 601 s after "old" was made, so it sweeps both the name and
  // its result.
  arm("new");
  EXPECT_FALSE(tables.copies_of("old"));
  EXPECT_FALSE(tables.in_use("old"));
  EXPECT_FALSE(tables.store_copies("old", {}, {})) << "a late copy thread finds no entry";
  ASSERT_TRUE(tables.copies_of("new"));
  EXPECT_FALSE(tables.copies_of("new")->done);
}

TEST_F(ArmTablesOnAClock, ATakenArmKeepsItsNameUntilDisarmed) {
  arm("drag");
  ASSERT_TRUE(tables.take("drag"));
  EXPECT_TRUE(tables.in_use("drag"));
  EXPECT_FALSE(tables.record_prepared("drag", {"/c/a.wav"})) << "copies of a consumed arm are not recorded";
  tables.remove_copies("drag");
  EXPECT_FALSE(tables.in_use("drag"));
}

TEST_F(ArmTablesOnAClock, TheNinthArmPushesOutTheOldestButNotItsCopyResult) {
  for (int n = 1; n <= 9; ++n) {
    arm("drag-" + std::to_string(n));
    now += 1s;
  }
  // Pushed out by count, not age: it was only 8 s old when drag-9 went in.
  EXPECT_FALSE(live("drag-1"));
  EXPECT_TRUE(tables.copies_of("drag-1"));
  for (int n = 2; n <= 9; ++n) EXPECT_TRUE(live("drag-" + std::to_string(n))) << n;
  // Ages count from each arm's own insertion.
  now += 600s - 8s + 1ns;
  // The clock stands at 1601 s and 1 ns. drag-2, made at 1001 s, is 1 ns too old, while drag-9,
  // made at 1008 s, has lived about 593 s.
  EXPECT_FALSE(live("drag-2"));
  EXPECT_TRUE(live("drag-9"));
  EXPECT_TRUE(tables.record_prepared("drag-9", {"/c/a.wav", "/c/b.wav"}));
  const auto taken = tables.take("drag-9");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->prepared, (std::vector<std::string>{"/c/a.wav", "/c/b.wav"}));
}

}  // namespace
}  // namespace orvane::reaper

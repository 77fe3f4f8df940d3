/*
 * Runs the start-up initialisation against the fake catalogue, index and host and checks which
 * path it takes. The index is composed from stored files, or rebuilt if that fails, and the
 * outcome shows in the recorded calls, the splash phases, the log and the completeness flag.
 * Further tests follow libraries that open late, and the hand-off that needs both a ready index
 * and a closed splash. The flags behind this are shared by the whole process, so the fixture
 * resets them for each run.
 */
#include "startup/init_thread.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_services.h"
#include "recording_host.h"
#include "startup/flags.h"
#include "test_support/deadline.h"
#include "test_support/log_capture.h"

namespace orvane::startup {
namespace {
using testing::FakeCatalogue;
using testing::FakeIndex;
using testing::RecordingHost;

struct Fixture {
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  // Uses host, so it has to be declared after it: members are initialised in order of declaration.
  shell::AppHandle app{std::make_shared<shell::StateRegistry>(), host};
  std::shared_ptr<FakeIndex> index = std::make_shared<FakeIndex>();
  std::shared_ptr<FakeCatalogue> catalogue = std::make_shared<FakeCatalogue>();

  // Without the reset, a closed splash or a ready index from an earlier case would let the
  // hand-off start too soon.
  Fixture() { reset_flags_for_tests(); }
  void run() { run_startup_initialisation(InitInputs{app, "/idx", catalogue, index, nullptr, nullptr, std::nullopt}); }
  // Keeps the order in which the phases were sent, so a test also sees that loading comes before
  // building.
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& e : host->events())
      if (e.name == "splash-phase") out.push_back(e.payload.get<std::string>());
    return out;
  }
};

TEST(StartupInitialisation, TakesTheRightPathForEachOutcome) {
  // What the log says of each way the load went.
  constexpr const char* kComposed = "経路=loading: per-library binary から compose 完了";
  constexpr const char* kFallback = "compose 失敗 (初回起動 or 破損)、rebuild フォールバック (bg)";
  constexpr const char* kBothFailed = "rebuild フォールバックにも失敗 (空 state で続行)";
  constexpr const char* kNotSaved = "rebuild 後の per-library save 失敗 (次回起動は再 rebuild)";
  struct Case {
    const char* name;
    bool compose, swap, rebuild, save;
    std::vector<std::string> missing;
    std::vector<std::string> calls;
    std::vector<std::string> phases;
    bool complete;
    std::vector<std::string> said;
  };
  // A refused swap leads to no rebuild and still counts as complete, and so does a failed save,
  // since the rebuilt index is in use. Only a failed rebuild, or one that lacks a library, leaves
  // the index incomplete.
  const Case cases[] = {
      {"compose ok", true, true, true, true, {}, {"compose", "swap"}, {"index-loading"}, true, {kComposed}},
      {"swap fails: no rebuild", true, false, true, true, {}, {"compose", "swap"}, {"index-loading"}, true, {}},
      {"first start: rebuild and save", false, true, true, true, {},
       {"compose", "rebuild", "save"}, {"index-loading", "index-building"}, true, {kFallback}},
      {"save fails", false, true, true, false, {}, {"compose", "rebuild", "save"},
       {"index-loading", "index-building"}, true, {kFallback, kNotSaved}},
      // A library that could not be read: reported, and the partial index is not saved.
      {"library missing from rebuild", false, true, true, true, {"lib-a"}, {"compose", "rebuild"},
       {"index-loading", "index-building"}, false, {kFallback}},
      {"both fail", false, true, false, true, {}, {"compose", "rebuild"},
       {"index-loading", "index-building"}, false, {kFallback, kBothFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::LogCapture log("info");
    Fixture f;
    f.index->compose_ok = c.compose;
    f.index->swap_ok = c.swap;
    f.index->rebuild_ok = c.rebuild;
    f.index->save_ok = c.save;
    f.index->rebuild_missing = c.missing;
    f.run();
    EXPECT_EQ(f.index->calls, c.calls);
    EXPECT_EQ(f.phases(), c.phases);
    EXPECT_EQ(startup_index_complete_for_tests(), c.complete);
    // Announced in every case, to every window, after the flag is set.
    EXPECT_TRUE(startup_index_ready());
    auto events = f.host->events();
    // Stops the test here when nothing was sent, because back() on an empty list is undefined.
    ASSERT_FALSE(events.empty());
    // Being the last event also shows that the phases were sent before it and that no hand-off
    // notice followed while the splash was open.
    EXPECT_EQ(events.back().name, "startup-index-ready");
    EXPECT_EQ(events.back().target, "*");
    EXPECT_TRUE(events.back().payload.is_null());
    // The last phase is still there after the initialisation ends, so a splash that asks late gets
    // an answer.
    EXPECT_EQ(current_splash_phase(), c.phases.back());
    // The closing line is the same however the load went.
    EXPECT_EQ(log.count("検索インデックス初期化 完了 → startup-index-ready を emit"), 1u);
    // A text the case lists must be logged exactly once and the others not at all, so a wrong path
    // is noticed even if the right one was logged too.
    for (const char* text : {kComposed, kFallback, kBothFailed, kNotSaved}) {
      const bool said = std::find(c.said.begin(), c.said.end(), text) != c.said.end();
      EXPECT_EQ(log.count(text), said ? 1u : 0u) << text;
    }
    // Root identities are filled in on their own thread, whatever the index did.
    auto backfill = f.catalogue->backfilled.get_future();
    EXPECT_EQ(backfill.get(), "root-id-backfill");
  }
}

// Libraries the rebuild could not read (a full data disk) are taken in once
// they open: the index is rebuilt with them, saved, and the windows told.
TEST(StartupInitialisation, LibrariesThatCouldNotBeReadAreTakenInOnceTheyOpen) {
  Fixture f;
  // Compose has to fail to reach the rebuild, which then reports lib-a as unread. Two looks answer
  // "not yet", the third clears the list, and the second rebuild is complete.
  f.index->compose_ok = false;
  f.index->rebuild_missing = {"lib-a: sqlite error: disk I/O error"};
  f.index->closed_looks = 2;
  run_startup_initialisation(InitInputs{f.app, "/idx", f.catalogue, f.index, nullptr, nullptr, std::chrono::milliseconds(10)});
  auto told = [&] {
    for (const auto& e : f.host->events())
      if (e.name == "data-changed") return true;
    return false;
  };
  // Waited for instead of checked at once, because the looks can go on after the call above has
  // returned.
  orvane::testing::require_eventually(told, "the windows are told the index has the library");
  EXPECT_TRUE(startup_index_complete_for_tests());
  // "save" appears only after the second rebuild: the partial index of the first one must not be
  // stored, or the next start would load it without lib-a.
  EXPECT_EQ(f.index->calls, (std::vector<std::string>{"compose", "rebuild", "look", "look", "look", "rebuild", "save"}));
  for (const auto& e : f.host->events()) {
    if (e.name == "data-changed") {
      EXPECT_EQ(e.payload.dump(), R"({"domains":["libraries"]})");
    }
  }
}

TEST(StartupInitialisation, PhasesGoToTheSplashWindowOnly) {
  Fixture f;
  f.run();
  for (const auto& e : f.host->events()) {
    if (e.name == "splash-phase") {
      // Unlike the ready event, which goes to "*", the phases concern no window but the splash.
      EXPECT_EQ(e.target, "splashscreen");
    }
  }
}

TEST(StartupHandoff, RunsOnceAfterBothConditionsInEitherOrder) {
  for (bool splash_first : {true, false}) {
    SCOPED_TRACE(splash_first ? "splash closed first" : "index ready first");
    Fixture f;
    int watcher = 0, root_check = 0;
    set_handoff_targets({[&] { ++watcher; }, [&] { ++root_check; }});
    // The notice is left before the hand-off and sent with it; the two values come back below as
    // "disabled" and "failed".
    leave_portable_ai_notice({true, false});
    if (splash_first) {
      mark_splash_closed();
      finish_startup_handoff(f.app);
      // The splash is closed but the index is not ready, so this call must start nothing.
      EXPECT_EQ(watcher, 0);
      f.run();  // calls the hand-off at its end
    } else {
      f.run();
      EXPECT_EQ(watcher, 0) << "splash still open";
      mark_splash_closed();
      finish_startup_handoff(f.app);
    }
    // By now both conditions hold and the hand-off has run, so this extra call must leave the
    // counts at one.
    finish_startup_handoff(f.app);
    EXPECT_EQ(watcher, 1);
    EXPECT_EQ(root_check, 1);
    int notices = 0;
    for (const auto& e : f.host->events()) {
      if (e.name != "portable-ai-adjusted") continue;
      ++notices;
      EXPECT_EQ(e.payload.dump(), R"({"disabled":true,"failed":false})");
    }
    EXPECT_EQ(notices, 1);
  }
}

TEST(StartupHandoff, ConcurrentCallersRunItOnce) {
  Fixture f;
  // Atomic because the hand-off may run on whichever of the eight threads gets there first.
  std::atomic<int> watcher{0};
  // The second target is left empty, which the hand-off has to accept.
  set_handoff_targets({[&] { ++watcher; }, nullptr});
  // Both conditions are set directly, without an initialisation run, so the threads compete for
  // nothing but the hand-off itself.
  mark_startup_index_ready();
  mark_splash_closed();
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { finish_startup_handoff(f.app); });
  // Joined before the count is read, and before the fixture the threads refer to goes away.
  for (auto& t : callers) t.join();
  EXPECT_EQ(watcher.load(), 1);
}

}  // namespace
}  // namespace orvane::startup

// The notices every face shares: the Scratch tab's count and lamp, and the
// index refresh after auto-tagging from the command line or the assistant.
#include <gtest/gtest.h>

#include "domain_change_events/autotag_rebuild.h"
#include "domain_change_events/mutation_broadcast.h"
#include "domain_change_events/scratch_changed.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_library/scan_job.h"
#include "domain_library/shared_state.h"
#include "domain_scratch/scratch_store.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::change_events {
namespace {

// The registry starts empty, so each test decides which services the notices can find through
// `app`, and the host records what they send.
class OutsideNotices : public ::testing::Test {
 protected:
  // A failure to open is recorded and handed back as null, because ASSERT macros cannot be used in
  // a function that returns a value; the caller asserts on the pointer.
  std::shared_ptr<domain::scratch::ScratchStore> open_store() {
    auto opened = domain::scratch::open_scratch_store(tmp.path() / "scratch");
    EXPECT_TRUE(opened) << opened.error().display();
    return opened ? *opened : nullptr;
  }
  void exec(domain::scratch::ScratchStore& store, const std::string& sql) {
    // ASSERT_TRUE returns only from the lambda, so failed SQL marks the test as failed but does
    // not stop it.
    store.with_conn([&](infra::database::Connection& c) { ASSERT_TRUE(c.execute_batch(sql)) << sql; });
  }

  // Declared first and so destroyed last: the directory outlives the registry and any store it
  // still holds.
  orvane::testing::TempDir tmp;
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<testing::RecordingHost> host = std::make_shared<testing::RecordingHost>();
  shell::AppHandle app{registry, host};
};

TEST_F(OutsideNotices, TheScratchNoticeTellsTheCountOrNothingNeverAFalseNumber) {
  auto store = open_store();
  ASSERT_TRUE(store);
  // Only b.wav has a failure time, which gives the count of 3 and the lamp's 1 failed checked
  // below.
  exec(*store, "INSERT INTO items (file_name, added_at, sort_order, size_bytes, modified_at, analyze_failed_at) VALUES "
               "('a.wav', 0, 1, 1, 0, NULL), ('b.wav', 0, 2, 1, 0, 5), ('c.wav', 0, 3, 1, 0, NULL)");

  notify_scratch_changed(app);  // no store in the registry: nothing to tell
  EXPECT_TRUE(host->names().empty());

  registry->manage(store);
  notify_scratch_changed(app);
  EXPECT_EQ(host->names(), (std::vector<std::string>{"scratch-changed", "similarity-index-progress"}));
  ASSERT_EQ(host->payloads("scratch-changed").size(), 1u);
  EXPECT_EQ(host->payloads("scratch-changed")[0].dump(), R"({"count":3})");
  const auto lamp = host->payloads("similarity-index-progress").at(0);
  // The lamp shares its event with the libraries, and the scratch store reports under library id
  // 0.
  EXPECT_EQ(lamp["libraryId"], 0);
  EXPECT_EQ(lamp["failed"], 1);

  // A store that cannot be read any more: the badge keeps what it shows.
  host->clear();
  // The closed store stays in the registry, so the notice finds it and fails at reading, unlike
  // the first call, which found no store.
  store->close();
  notify_scratch_changed(app);
  EXPECT_TRUE(host->names().empty()) << "a count that cannot be read is not sent as 0";
}

TEST_F(OutsideNotices, AnUndoneWatchChangeIsAnnouncedAndReloadsTheWatcher) {
  // The test keeps the channel it gives to WatchControl, so it can read what the broadcast queues
  // for the watcher.
  auto channel = std::make_shared<infra::watch::WatcherChannel>(8);
  registry->manage(std::make_shared<domain::library::WatchControl>(channel));
  struct Case {
    const char* name;
    mutation::MutationBroadcastPlan plan;
    const char* events;
    bool reload;
  };
  mutation::MutationBroadcastPlan watch, collections, none;
  watch.watch = true;
  collections.collections = true;
  const Case cases[] = {{"watch flags", watch, "data-changed libraries", true},
                        {"collections only", collections, "data-changed collections", false},
                        {"nothing", none, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host->clear();
    broadcast_mutation_plan(app, c.plan);
    std::string events;
    // Names are joined across all payloads without a separator, so an extra event or domain would
    // break the match with the one expected text.
    for (const auto& payload : host->payloads("data-changed"))
      for (const auto& name : payload["domains"]) events += "data-changed " + name.get<std::string>();
    EXPECT_EQ(events, c.events);
    // With no waiting time, the message must already be queued when the broadcast returns. Taking
    // it also leaves the channel ready for the next case, where a leftover would count as a false
    // reload.
    auto message = channel->receive_for(std::chrono::seconds(0));
    EXPECT_EQ(message.has_value(), c.reload);
    if (message) {
      EXPECT_TRUE(std::holds_alternative<infra::watch::RefreshTargets>(*message));
    }
  }
}

// Only the full rebuild is counted and can be made to fail; the other operations succeed and leave
// no trace.
class FailingIndex final : public domain::library::ScanIndexPort {
 public:
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override { return true; }
  Result<void, std::string> compose_and_swap() override { return {}; }
  Result<void, std::string> save_all_libraries() override { return {}; }
  Result<void, std::string> rebuild_and_swap() override {
    // Counted before the failure check, so a failed attempt shows up in the total too.
    ++rebuilds;
    if (fail) return unexpected(std::string("disk full"));
    return {};
  }
  bool fail = true;
  int rebuilds = 0;
};

TEST_F(OutsideNotices, AFailedRefreshAfterOutsideAutotaggingIsCarriedOver) {
  auto port = std::make_shared<FailingIndex>();
  // The explicit type registers the fake as the port interface rather than as its own class.
  registry->manage<domain::library::ScanIndexPort>(port);
  EXPECT_FALSE(rebuild_index_after_autotag(app, 0, 0));  // nothing changed: no rebuild
  EXPECT_EQ(port->rebuilds, 0);
  // The result is true when the rebuild failed, and false both when it succeeded and when none was
  // needed.
  EXPECT_TRUE(rebuild_index_after_autotag(app, 1, 0));
  port->fail = false;
  EXPECT_FALSE(rebuild_index_after_autotag(app, 0, 0));  // carried over from the failure
  EXPECT_FALSE(rebuild_index_after_autotag(app, 0, 0));
  // One rebuild failed and one made up for it. The last call found nothing left to carry over, or
  // this would be 3.
  EXPECT_EQ(port->rebuilds, 2);
  EXPECT_EQ(host->payloads("data-changed").size(), 4u);  // announced every time
}

}  // namespace
}  // namespace orvane::domain::change_events

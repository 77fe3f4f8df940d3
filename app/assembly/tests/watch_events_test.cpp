// What the folder watcher, the start-up root check and the index retry send
// when they find a change: the same announcement as any other change.
#include <gtest/gtest.h>

#include "app_events.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/op_index_told.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::assembly {
namespace {

namespace ce = domain::change_events;

class WatchEvents : public domain::search::testing::CatalogueTest {
 protected:
  // The body runs after the member initialisers below, so registry, epoch and op_index already
  // exist here.
  WatchEvents() {
    // The base fixture keeps ownership of the database, hence the deleter that does nothing. The
    // registry is a member of this derived class and is gone before the base's members are
    // destroyed.
    registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
    registry->manage(epoch);
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
         "('mcp_op_index_enabled', '1')");
    registry->manage(op_index);
    op_index->enabled = true;
  }
  // As a window holds them after every event sent.
  std::map<std::string, std::string> library_labels() {
    // Folds the whole list of payloads on each call, so the labels show the state after all events
    // so far, not just the last one.
    const auto told = ce::testing::fold_op_index_events(host->payloads("op-index-changed"));
    EXPECT_TRUE(told.faults.empty()) << told.faults.front();
    return told.labels("library");
  }

  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  std::shared_ptr<ce::testing::RecordingHost> host = std::make_shared<ce::testing::RecordingHost>();
  // Declared after registry and host because it is built from them, and members are initialised in
  // declaration order.
  shell::AppHandle app{registry, host};
  std::shared_ptr<ce::DataEpoch> epoch = std::make_shared<ce::DataEpoch>();
  std::shared_ptr<ce::OpIndexState> op_index = std::make_shared<ce::OpIndexState>(false);
};

TEST_F(WatchEvents, AFolderTheWatcherFindsIsNumberedAndTheEpochAdvances) {
  add_library(1);
  add_file(1, 1, "a/x.wav");
  add_file(1, 2, "b/y.wav");
  broadcast_data_changed(app, {"libraries"});
  // Keys read dir:<library>:<folder>, so folder "a" of library 1 is labelled 1-01.
  EXPECT_EQ(library_labels()["dir:1:a"], "1-01");
  EXPECT_EQ(library_labels()["dir:1:b"], "1-02");

  // Read after the first broadcast, so the check below measures the second one alone: one
  // broadcast, one step.
  const auto before = epoch->value();
  add_file(1, 3, "c/z.wav");
  broadcast_data_changed(app, {"libraries"});
  EXPECT_EQ(epoch->value(), before + 1);
  // The new folder takes the next number, 1-03.
  EXPECT_EQ(library_labels()["dir:1:c"], "1-03");
  auto sent = host->payloads("data-changed");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), json::Json::parse(R"({"domains":["libraries"]})"));
}

}  // namespace
}  // namespace orvane::assembly

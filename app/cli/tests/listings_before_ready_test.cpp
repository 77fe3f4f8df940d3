// The listings in the moment after a start, before the catalogue has been
// read into the search index: each answers what the catalogue holds or says
// it is not ready, and never an empty success (a script would take that for
// an empty library). The start-up flag is never raised in this program.
#include <gtest/gtest.h>

#include <sstream>

#include "buffer_output.h"
#include "cli/app_requests.h"
#include "cli/client.h"
#include "cli/parse_args.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_change_events_testing/recording_host.h"
#include "mutation_fixture.h"
#include "scan/library_mutation.h"
#include "search_index/state.h"
#include "startup/flags.h"
#include "test_server.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::json;

class ListingsBeforeTheCatalogueIsRead : public domain::mutation::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // What the set-up has registered by then: the catalogue, and the index
    // still empty.
    registry->manage(std::shared_ptr<infra::database::Db>(&db(), [](auto*) {}));
    registry->manage(std::make_shared<search_index::SearchIndexState>());
    registry->manage(std::make_shared<infra::scan::PendingDeletions>());
    registry->manage(std::make_shared<infra::database::WriteGate>());
  }
  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, std::make_shared<domain::change_events::testing::RecordingHost>()};
};

TEST_F(ListingsBeforeTheCatalogueIsRead, EachListsTheCatalogueOrSaysItIsNotReady) {
  ASSERT_FALSE(startup::startup_index_ready());
  auto handler = std::make_shared<RequestHandler>();
  register_program_commands(*handler, app, "test");
  testing::TestServer server(handler);
  struct Case {
    std::vector<std::string> args;
    bool from_the_catalogue;  // read from the catalogue itself, so it can answer now
  };
  const Case cases[] = {
      {{"get", "libraries"}, true},
      {{"get", "libraries", "--tree"}, true},
      {{"get", "library-sets"}, true},
      {{"get", "ucs"}, true},
      {{"get", "tags"}, false},
      {{"get", "tags", "--tree"}, false},
      {{"get", "collections"}, false},
      {{"get", "collections", "--tree"}, false},
      {{"search", "sounds"}, false},
      {{"search", "sounds", "--all"}, false},
      {{"get", "stats"}, false},
  };
  // A library set, so that listing has something to list too.
  infra::database::testing::core_exec(
      db(), "INSERT INTO library_sets (id, uuid, name, sort_order, created_at) VALUES (1, 'set1', 'Set', 0, 0)");
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    auto parsed = parse_cli_args(c.args, "/");
    ASSERT_TRUE(std::holds_alternative<ParsedCommand>(parsed));
    testing::BufferOutput out;
    auto outcome = run_cli_command(std::get<ParsedCommand>(parsed), server.data_folder, std::nullopt, out, false);
    Json error;
    std::size_t items = 0;
    bool answered = false;
    std::istringstream frames(out.text);
    for (std::string frame_line; std::getline(frames, frame_line);) {
      auto frame = Json::parse(frame_line, nullptr, false);
      if (!frame.is_object()) continue;
      if (frame.contains("error")) error = frame["error"];
      if (frame.contains("items")) items += frame["items"].size();
      if (frame.contains("result")) answered = true;
    }
    if (c.from_the_catalogue) {
      EXPECT_EQ(outcome.exit_status, 0) << out.text;
      EXPECT_GT(items, 0u) << out.text;
    } else {
      EXPECT_EQ(outcome.exit_status, 5) << out.text;
      EXPECT_EQ(error.value("code", ""), "notReady") << out.text;
      EXPECT_EQ(error.value("message", ""), "the search index is not ready yet") << out.text;
      EXPECT_EQ(items, 0u);
      EXPECT_FALSE(answered);
    }
  }
}

}  // namespace
}  // namespace orvane::cli

// The search commands through the program's dispatcher, JSON in and JSON out,
// with the shared states found in the registry as set-up registers them.
#include <gtest/gtest.h>

#include <future>

#include "commands_search/register.h"
#include "commands_search/search_commands.h"
#include "dispatcher/command_table.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"
#include "scan/library_mutation.h"
#include "shell/shell.h"

namespace orvane::commands::search {
namespace {

using domain::search::testing::CatalogueTest;
using domain::search::testing::DbIndexFeeder;

// When `ok` is false, `value` holds the error text as a JSON string.
struct Outcome {
  bool ok;
  json::Json value;
};

// Three files in one library, two of them with "rain" in the name. The tests pass through the real
// registration, so assemble() and arguments_of() are covered as well as the bodies.
class DispatcherBodies : public CatalogueTest {
 protected:
  DispatcherBodies() {
    add_library(1, "/data/one");
    add_file(1, 1, "Rain/rain heavy.wav");
    add_file(1, 2, "Rain/rain light.wav");
    add_file(1, 3, "wind.wav");
    register_search_commands(dispatcher);
  }
  // A registry as set-up fills it; `with_db` false leaves the catalogue out.
  shell::AppHandle app(bool with_db = true) {
    auto registry = std::make_shared<shell::StateRegistry>();
    manage_search_states(*registry);
    if (with_db) {
      // The fixture owns the database; the empty deleter keeps the registry from freeing it a
      // second time.
      registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
      // The index is built from the rows present now, so files must be added before app() is
      // called.
      registry->manage(std::shared_ptr<search_index::SearchIndexState>(DbIndexFeeder(*db).build()));
      // Shared with the fixture, so an id a test inserts later is seen by the next call.
      registry->manage(pending);
    }
    return shell::AppHandle(registry, shell::make_headless_host_for_tests());
  }
  // Sends one call and blocks until its reply comes, so calls made one after another run in that
  // order.
  Outcome call(const shell::AppHandle& a, std::string name, const char* args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = json::Json::parse(args);
    c.window_label = "main";
    // The callback shares ownership of the promise, whichever thread it runs on. It must run once
    // only: a second set_value would throw.
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(a, std::move(c)));
    return answer.get();
  }

  Dispatcher dispatcher{2};
  std::shared_ptr<infra::scan::PendingDeletions> pending = std::make_shared<infra::scan::PendingDeletions>();
};

TEST_F(DispatcherBodies, EveryCommandHasItsTableEntry) {
  for (const auto& spec : search_command_specs()) {
    SCOPED_TRACE(spec.name);
    // arguments_of() takes the keys from this entry; a command without one would run with no
    // arguments at all.
    const auto* entry = find_command(spec.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->owner, 6);
  }
}

TEST_F(DispatcherBodies, SearchAndResortThroughTheDispatcher) {
  // One registry for all the calls: the second call sorts what the first left in LastSearchStore.
  auto a = app();
  Outcome found = call(a, "search_files", R"({"req":{"query":"rain","sort":{"key":"filename","direction":"desc"}},"runId":1})");
  ASSERT_TRUE(found.ok) << found.value.dump();
  ASSERT_EQ(found.value["files"].size(), 2u);
  // Descending puts "rain light" before "rain heavy"; the ascending sort below turns them round
  // without a new query.
  EXPECT_EQ(found.value["files"][0]["fileName"], "rain light.wav");
  Outcome sorted = call(a, "sort_search_results", R"({"req":{"sort":{"key":"filename","direction":"asc"}}})");
  ASSERT_TRUE(sorted.ok) << sorted.value.dump();
  EXPECT_EQ(sorted.value["files"][0]["fileName"], "rain heavy.wav");
  // All three files belong to library 1, so marking it as pending empties the result, and the
  // status count goes from 0 to 1. The index itself is not rebuilt.
  pending->insert(1);
  Outcome gone = call(a, "search_files", R"({"req":{"query":"rain"},"runId":2})");
  ASSERT_TRUE(gone.ok);
  EXPECT_TRUE(gone.value["files"].empty());  // a library being deleted is left out
  Outcome status = call(a, "get_index_status", "{}");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value["pendingDeletions"], 1);
}

TEST_F(DispatcherBodies, MissingStatesAndHeadlessClipboard) {
  // The search states are registered but the database, index and pending deletions are not, so no
  // SearchService is built.
  auto bare = app(false);
  Outcome unmanaged = call(bare, "search_files", R"({"req":{"query":""}})");
  EXPECT_FALSE(unmanaged.ok);
  // Only the start of the message is compared; the rest of the text is free to change.
  EXPECT_EQ(unmanaged.value.get<std::string>().rfind("state not managed for field `db` on command `search_files`", 0), 0u);
  Outcome refused = call(bare, "search_files", R"({"req":{"query":null}})");
  EXPECT_FALSE(refused.ok);

  auto a = app();
  // No clipboard reader is registered, so the headless one answers with an error. The channel 7 is
  // not null, so the call is not refused for its channel.
  Outcome clip = call(a, "resolve_clipboard_files", R"({"maxCandidates":5,"onProgress":7})");
  EXPECT_FALSE(clip.ok);
  EXPECT_EQ(clip.value.get<std::string>().rfind("クリップボードを開けません: ", 0), 0u);
  // 5.0 is a whole number but is written as a floating point, and a u32 argument refuses that. The
  // message keeps the ".0", so the number's kind survives the way through the dispatcher.
  Outcome bad = call(a, "search_files", R"({"req":{"query":"","limit":5.0}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "invalid args `req` for command `search_files`: invalid type: floating point `5.0`, expected u32");
}

}  // namespace
}  // namespace orvane::commands::search

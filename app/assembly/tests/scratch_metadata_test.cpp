// The metadata of Scratch items as the window's get_files_metadata_batch reads
// them, on a registry that set-up's scratch step filled as the program does.
#include <gtest/gtest.h>

#include <future>

#include "assembly/scratch_store.h"
#include "commands_search/register.h"
#include "database/db.h"
#include "dispatcher/dispatcher.h"
#include "domain_scratch/scratch_store.h"
#include "shell/shell.h"
#include "startup/scratch_store.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::assembly {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

// The libraries row and the with_library_mut call share this uuid, so the file inserted below
// belongs to the library whose id is 1.
constexpr const char* kFoley = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
// The test without a scratch area expects this text once, which gives meaning to the count of zero
// in the test with one.
constexpr std::string_view kUnavailable = "スクラッチが利用できないためメタデータを返せません";

// What the reply callback received. When ok is false, value holds the refusal text as a JSON
// string instead of the list of items.
struct Outcome {
  bool ok;
  json::Json value;
};

// A catalogue with one library file titled "Rain", and the scratch.db that
// set-up opens in the data folder.
class ScratchMetadataBatch : public ::testing::Test {
 protected:
  // Checks placed directly in this body are EXPECT, because the fatal ASSERT macros return from
  // the enclosing function and cannot be used in a constructor. Inside the lambda, ASSERT_TRUE
  // leaves only the lambda.
  ScratchMetadataBatch() {
    auto opened = dbs::open_databases(tmp / "db_v5", false);
    EXPECT_TRUE(opened) << opened.error().display();
    db = std::make_shared<dbs::Db>(std::move(*opened));
    dbs::db::with_core_mut(*db, [](Connection& c) {
      ASSERT_TRUE(c.execute_batch(
          std::string("INSERT INTO libraries (id, uuid, display_name, root_path, display_path, "
                      "created_at, folder_index_state, watch_enabled) VALUES (1, '") +
          kFoley + "', 'Foley', '/srv/foley', '', 0, 'ready', 0)"));
    });
    auto library =
        dbs::db::with_library_mut(*db, kFoley, [](Connection& c) -> Result<void, DbError> {
          // File id 4 differs from the scratch ids the tests ask for (1, 2 and 9), so an answer
          // taken from the wrong store would show.
          if (auto r = c.execute_batch(
                  "INSERT INTO files (id, relative_path, file_name, extension, size_bytes, "
                  "modified_at, scanned_at) "
                  "VALUES (4, 'rain.wav', 'rain.wav', 'wav', 10, 1, 2);"
                  "INSERT INTO file_metadata (file_id, key, value) VALUES (4, 'title', 'Rain')");
              !r)
            return unexpected(DbError(r.error()));
          return {};
        });
    EXPECT_TRUE(library) << library.error().display();
    commands::search::register_search_commands(dispatcher);
  }

  // The registry as set-up leaves it: the catalogue, and scratch.db when it opened.
  shell::AppHandle program(bool scratch_opened) {
    auto registry = std::make_shared<shell::StateRegistry>();
    commands::search::manage_search_states(*registry);
    registry->manage(db);
    shell::AppHandle app(registry, shell::make_headless_host_for_tests());
    if (scratch_opened) {
      auto scratch = startup::open_scratch_db(tmp.path());
      EXPECT_TRUE(scratch) << scratch.error();
      registry->manage(std::shared_ptr<startup::ScratchDb>(std::move(*scratch)));
    }
    // Runs after the ScratchDb is managed, since the ScratchStore that the tests look up is there
    // only when that database was registered first.
    manage_scratch_store(app);
    return app;
  }

  // Two items as an import leaves them: 1 with the five fields and a key the
  // batch does not answer, 2 with none.
  static void add_items(const shell::AppHandle& app) {
    auto store = app.state().try_get<domain::scratch::ScratchStore>();
    ASSERT_TRUE(store);
    store->with_conn([](Connection& c) {
      // Item 1 gets six metadata rows. The sixth, 'album', must not appear in the answer, which
      // the first test proves by comparing the whole object.
      ASSERT_TRUE(c.execute_batch(
          "INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) VALUES "
          "(1, 'DOORWood_Creak.wav', 1, 0, 10, 1), (2, 'hum.wav', 1, 1, 10, 1);"
          "INSERT INTO item_metadata (item_id, key, value) VALUES (1, 'title', 'Creaky door'), "
          "(1, 'artist', 'Field team'), (1, 'description', 'Old oak door'), (1, 'genre', 'Foley'), "
          "(1, 'ucs', 'DOORWood'), (1, 'album', 'Doors')"));
    });
  }

  // Sends one command through the dispatcher and blocks until its reply arrives. `keys` is JSON
  // array text pasted in unchanged: [{"libraryId":0,"fileId":1}] becomes
  // {"keys":[{"libraryId":0,"fileId":1}]}.
  Outcome batch(const shell::AppHandle& app, const char* keys) {
    // A promise can only be moved, so the callback holds it through a shared_ptr, which also keeps
    // it alive until the reply. The reply must come once, as a second set_value would throw.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = "get_files_metadata_batch";
    c.args = json::Json::parse(std::string(R"({"keys":)") + keys + "}");
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, json::Json v) {
      promise->set_value({ok, std::move(v)});
    });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    return answer.get();
  }

  // Members are destroyed in reverse order: the dispatcher goes first, then this handle on the
  // database, and the folder holding its files last.
  orvane::testing::TempDir tmp;
  std::shared_ptr<dbs::Db> db;
  commands::Dispatcher dispatcher{2};
};

TEST_F(ScratchMetadataBatch, AScratchItemsFieldsComeBackBesideALibraryFilesWithoutAWarning) {
  auto app = program(true);
  add_items(app);
  orvane::testing::LogCapture log;
  // Library id 0 addresses scratch items. The library file sits between scratch keys, so the
  // checks by index also prove that answers keep the order of the keys.
  Outcome got = batch(
      app, R"([{"libraryId":0,"fileId":1},{"libraryId":1,"fileId":4},{"libraryId":0,"fileId":2},
                               {"libraryId":0,"fileId":9}])");
  ASSERT_TRUE(got.ok) << got.value.dump();
  ASSERT_EQ(got.value.size(), 4u);
  // Comparing the dumped text fixes the member order too, and shows that tags and tagIds come back
  // as empty arrays rather than null.
  EXPECT_EQ(
      got.value[0].dump(),
      R"({"libraryId":0,"fileId":1,"title":"Creaky door","artist":"Field team","description":"Old oak door",)"
      R"("genre":"Foley","ucs":"DOORWood","tags":[],"tagIds":[]})");
  EXPECT_EQ(got.value[1]["title"], "Rain");
  // An item without metadata, and one that is not there: every field null.
  for (int i : {2, 3}) {
    SCOPED_TRACE(i);
    for (const char* field : {"title", "artist", "description", "genre", "ucs"})
      EXPECT_TRUE(got.value[i][field].is_null());
  }
  EXPECT_EQ(log.count(kUnavailable), 0u) << log.text();
}

TEST_F(ScratchMetadataBatch, WithoutAScratchAreaTheItemsStayEmptyWithTheWarning) {
  auto app = program(false);
  // Confirms the precondition: without a ScratchDb no store was registered, so the nulls below
  // come from its absence and not from an empty table.
  EXPECT_FALSE(app.state().try_get<domain::scratch::ScratchStore>());
  orvane::testing::LogCapture log;
  Outcome got = batch(app, R"([{"libraryId":0,"fileId":1},{"libraryId":1,"fileId":4}])");
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_TRUE(got.value[0]["title"].is_null());
  EXPECT_EQ(got.value[1]["title"], "Rain");
  EXPECT_EQ(log.count(kUnavailable), 1u) << log.text();
  // The warning counts scratch keys only: the batch has two keys, one of them with library id 0,
  // so it reports 1.
  EXPECT_EQ(log.count("count=1"), 1u) << log.text();
}

TEST_F(ScratchMetadataBatch, AScratchReadThatFailsRefusesTheBatchWithTheDatabasesWords) {
  auto app = program(true);
  // The store stays registered while its table is gone. That separates a failed read, which
  // refuses the whole batch, from a missing store, which leaves the fields null and still
  // succeeds.
  app.state().get<domain::scratch::ScratchStore>()->with_conn(
      [](Connection& c) { ASSERT_TRUE(c.execute_batch("DROP TABLE item_metadata")); });
  Outcome got = batch(app, R"([{"libraryId":0,"fileId":1}])");
  ASSERT_FALSE(got.ok);
  EXPECT_EQ(got.value, "sqlite error: no such table: item_metadata") << got.value.dump();
}

}  // namespace
}  // namespace orvane::assembly

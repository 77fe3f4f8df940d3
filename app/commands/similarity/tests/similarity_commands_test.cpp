// search_similar and similar_facets_for_keys on a real catalogue, search
// index and similarity index: ranked rows with scores and facets, scope and
// library set, seeds that are missing, Scratch seeds through the program's
// dispatcher, and the facet counting of key lists.
#include "commands_similarity/similarity_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "commands_similarity/register.h"
#include "database/full_scan.h"
#include "domain_scratch/analysis_records.h"
#include "domain_scratch/scratch_store.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/progress_ledger.h"
#include "scan/library_mutation.h"
#include "shell/shell.h"

namespace orvane::commands::similarity {
namespace {

namespace dbs = infra::database;
using domain::search::testing::lib_uuid;

// A unit vector at `angle` radians from axis 0 towards axis 1.
std::vector<float> at_angle(float angle) {
  // Only the first two of the 512 values are set, and cos² + sin² = 1 keeps the length at 1. The
  // dot product of two such vectors is therefore the cosine of the angle between them: against
  // angle 0, an angle of 0.1 gives about 0.995 and 1.5 about 0.07.
  std::vector<float> v(512, 0.0f);
  v[0] = std::cos(angle);
  v[1] = std::sin(angle);
  return v;
}

// Two libraries with stored embeddings and an index built from them. The tests call the command
// bodies directly with `deps`, which borrows the database, index and similarity state from the
// fixture, so those must stay in place while a command runs.
class SimilarityCommands : public domain::search::testing::CatalogueTest {
 protected:
  void SetUp() override {
    add_library(1);
    add_library(2);
    // Library 1: the seed (1) and sounds at growing angles; library 2: one close sound.
    const float angles[] = {0.0f, 0.1f, 0.3f, 0.6f, 1.5f};
    // File ids start at 1 and the angles at index 0, so file 4 is s4.wav at 0.6 radians.
    for (int f = 1; f <= 5; ++f) {
      add_file(1, f, "dir/s" + std::to_string(f) + ".wav");
      store(1, f, at_angle(angles[f - 1]));
    }
    // The angle 0.2 lies between s2.wav at 0.1 and s3.wav at 0.3, so a ranking that runs across
    // libraries has to place this sound between those two.
    add_file(2, 1, "other/o1.wav");
    store(2, 1, at_angle(0.2f));
    // This file has a catalogue row but no stored embedding, the state that the
    // SIMILAR_SEED_NOT_READY refusal needs.
    add_file(1, 6, "dir/never_analysed.wav");
    index = domain::search::testing::DbIndexFeeder(*db).build();
    sim.emplace(tmp.path() / "similarity");
    deps.db = db.get();
    deps.index = index.get();
    deps.similarity = &*sim;
  }
  // Writes the vector as raw float bytes, 512 × 4 = 2048 of them, under the library's uuid and not
  // its number. A failed ASSERT leaves only the lambda: the failure is recorded and set-up goes
  // on.
  void store(int lib, std::int64_t file, const std::vector<float>& v) {
    dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
      auto stmt = c.prepare("INSERT INTO audio_features VALUES (?1, ?2, ?3, ?4, ?5, 0)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind(1, std::string_view(lib_uuid(lib))));
      ASSERT_TRUE(stmt->bind(2, file));
      ASSERT_TRUE(stmt->bind(3, dbs::kClapExtractorName));
      ASSERT_TRUE(stmt->bind(4, dbs::kClapExtractorVersion));
      ASSERT_TRUE(stmt->bind(5, std::as_bytes(std::span(v))));
      ASSERT_TRUE(stmt->execute());
    });
  }
  // Takes the request through the JSON reader and then the command body. A refusal is recorded as
  // a test failure and comes back as a null Json; searches that are meant to be refused go through
  // rejection() instead.
  Json search(const std::string& request) {
    auto req = parse_similar_search_request(Json::parse(request));
    EXPECT_TRUE(req) << req.error();
    auto reply = run_search_similar(*req, deps);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? Json::parse(*reply) : Json();
  }
  // An accepted search comes back as "(accepted)", which matches none of the expected error texts,
  // so the comparison fails with a readable value.
  std::string rejection(const std::string& request) {
    auto reply = run_search_similar(*parse_similar_search_request(Json::parse(request)), deps);
    return reply ? std::string("(accepted)") : reply.error();
  }
  // The names keep the order of the reply, so comparing the list checks the ranking as well as the
  // selection.
  static std::vector<std::string> names(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& f : reply["files"]) out.push_back(f["fileName"]);
    return out;
  }

  std::unique_ptr<search_index::SearchIndexState> index;
  std::optional<domain::similarity::SimilarityState> sim;
  SimilarityCommandDeps deps;
};

TEST_F(SimilarityCommands, RankedRowsInOrderWithFacets) {
  const Json reply = search(R"({"seed":{"libraryId":1,"fileId":1}})");
  // The cosine to the seed is about 0.83 for s4.wav at 0.6 radians, which stays in, and about 0.07
  // for s5.wav at 1.5, which drops out. File 6 has no embedding to rank.
  EXPECT_EQ(names(reply), (std::vector<std::string>{"s2.wav", "o1.wav", "s3.wav", "s4.wav"}))
      << "the seed and the sound below the threshold are left out";
  // The order is the ranking; scores are not sent.
  const auto written = nlohmann::ordered_json::parse(
      *run_search_similar(*parse_similar_search_request(Json::parse(R"({"seed":[1,1]})")), deps));
  // The ordered parse keeps the keys as they stand in the text, so this checks the order in which
  // the reply is written and that no further key is sent.
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"files", "perf", "indexGeneration", "similarFacets"}));
  std::vector<std::string> perf;
  for (const auto& [key, value] : written["perf"].items()) perf.push_back(key);
  EXPECT_EQ(perf, (std::vector<std::string>{"sqlMs", "mapMs", "totalNativeMs"}));
  EXPECT_TRUE(reply.contains("indexGeneration"));
  // The three hits are s2.wav, s3.wav and s4.wav; the seed is not counted in its own library.
  EXPECT_EQ(reply["similarFacets"]["libraryHits"]["1"], 3);
  EXPECT_EQ(reply["similarFacets"]["libraryMembers"]["2"], Json::array({1}));
}

TEST_F(SimilarityCommands, ScopeLimitAndEmptyReplies) {
  // The seed lies in library 1 and still serves when only library 2 is in scope: the scope narrows
  // the results, not the choice of seed.
  EXPECT_EQ(names(search(R"({"seed":[1,1],"scope":{"libraryIds":[2]}})")), (std::vector<std::string>{"o1.wav"}));
  EXPECT_EQ(names(search(R"({"seed":[1,1],"limit":2})")), (std::vector<std::string>{"s2.wav", "o1.wav"}));
  // A limit of 0 is accepted, not refused. The reply keeps `files` and `perf`, but similarFacets
  // is left out altogether instead of being sent empty.
  const Json none = search(R"({"seed":[1,1],"limit":0})");
  EXPECT_TRUE(none["files"].empty());
  EXPECT_FALSE(none.contains("similarFacets"));
  EXPECT_TRUE(none.contains("perf"));
  // An active library set of library 2 only.
  core("INSERT INTO library_sets (id, uuid, name, created_at) VALUES (4, 'set-a', 'A', 0);"
       "INSERT INTO library_set_members VALUES (4, 2);"
       "INSERT INTO app_config VALUES ('active_library_set_uuid', 'set-a');");
  // The request names no scope, so the active set alone removes library 1 from the results. The
  // seed from library 1 can still be used.
  EXPECT_EQ(names(search(R"({"seed":[1,1]})")), (std::vector<std::string>{"o1.wav"}));
  // The active set holds for key lists too: {1, 2} is dropped, and library 1 does not appear even
  // with a count of zero.
  auto facets = run_similar_facets_for_keys({{1, 2}, {2, 1}}, {{1, 2}, {2, 1}}, deps);
  ASSERT_TRUE(facets);
  EXPECT_EQ(Json::parse(*facets)["libraryHits"], Json::parse(R"({"2":1})"));
  // The setting now names a set that does not exist. The search is refused in that case and does
  // not fall back to searching every library.
  core("UPDATE app_config SET value = 'gone' WHERE key = 'active_library_set_uuid'");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the error begins with this text. What follows the bracket is left open.
  EXPECT_EQ(rejection(R"({"seed":[1,1]})").rfind("ライブラリセットを確認できなかったため検索を中止しました (", 0), 0u);
}

TEST_F(SimilarityCommands, SeedsThatCannotBeSearched) {
  // A file unknown to its library and a library that does not exist give the same refusal. File 6
  // below is known but has no embedding, which is a different one.
  EXPECT_EQ(rejection(R"({"seed":[1,99]})"), "SIMILAR_SEED_MISSING");
  EXPECT_EQ(rejection(R"({"seed":[7,1]})"), "SIMILAR_SEED_MISSING");
  EXPECT_EQ(rejection(R"({"seed":[1,6]})"), "SIMILAR_SEED_NOT_READY");
  EXPECT_EQ(rejection(R"({"seed":[0,3]})"), "SIMILAR_SEED_MISSING") << "no scratch store";
}

// One answer of the dispatcher: `value` holds the command's result when `ok` is true and its error
// otherwise.
struct Outcome {
  bool ok;
  json::Json value;
};

// The window's search_similar from a Scratch sound, with the states found in
// the registry as set-up registers them. Scratch holds item 1, analysed (its
// embedding stored, not yet back in the similarity index, as after a
// restart), and item 2, still waiting for its analysis.
class ScratchSeedsThroughTheDispatcher : public SimilarityCommands {
 protected:
  void SetUp() override {
    SimilarityCommands::SetUp();
    register_similarity_commands(dispatcher);
    auto registry = std::make_shared<shell::StateRegistry>();
    // The deleters do nothing because the fixture already owns these objects; a normal shared_ptr
    // would delete them a second time. The registry must therefore not be used after the fixture
    // is gone.
    registry->manage(std::shared_ptr<dbs::Db>(db.get(), [](auto*) {}));
    registry->manage(std::shared_ptr<search_index::SearchIndexState>(index.get(), [](auto*) {}));
    registry->manage(std::shared_ptr<domain::similarity::SimilarityState>(&*sim, [](auto*) {}));
    registry->manage(std::make_shared<infra::scan::PendingDeletions>());
    app.emplace(registry, shell::make_headless_host_for_tests());
  }
  // Kept out of SetUp so that a test can also run with no Scratch store in the registry.
  void open_scratch() {
    auto store = domain::scratch::open_scratch_store(tmp / "scratch");
    ASSERT_TRUE(store) << store.error().display();
    (*store)->with_conn([](dbs::Connection& c) {
      ASSERT_TRUE(c.execute_batch(
          "INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) VALUES "
          "(1, 'door.wav', 1, 0, 10, 1), (2, 'hum.wav', 1, 1, 10, 1)"));
    });
    // Item 1 points the same way as s1.wav, at angle 0. Item 2 is given no embedding.
    const auto seed = at_angle(0.0f);
    ASSERT_TRUE(domain::scratch::store_scratch_embedding(**store, 1, std::as_bytes(std::span(seed))));
    app->state().manage(*store);
  }
  // Library id 0 stands for Scratch, and the item's id takes the place of the file id.
  Outcome similar(std::uint32_t item) {
    return invoke("search_similar", {{"req", {{"seed", {{"libraryId", 0}, {"fileId", item}}}}}});
  }
  // Turns the dispatcher's callback into a plain call: the reply fulfils the promise, and get()
  // blocks until it has. The promise sits behind a shared_ptr because the callback holds it by
  // copy and a std::promise cannot be copied.
  Outcome invoke(std::string name, json::Json args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(*app, std::move(c)));
    return answer.get();
  }

  Dispatcher dispatcher{2};
  std::optional<shell::AppHandle> app;
};

TEST_F(ScratchSeedsThroughTheDispatcher, AnAnalysedItemSearchesAndOneStillWaitingIsNotReadyYet) {
  open_scratch();
  Outcome found = similar(1);
  ASSERT_TRUE(found.ok) << found.value.dump();
  std::vector<std::string> first;
  for (const auto& f : found.value["files"]) first.push_back(f["fileName"]);
  // Only the nearest three are compared. If fewer came back, resize fills up with empty strings,
  // so the comparison fails cleanly.
  first.resize(3);
  // s1.wav is a result here, since the seed is the Scratch item and not that file.
  EXPECT_EQ(first, (std::vector<std::string>{"s1.wav", "s2.wav", "o1.wav"})) << found.value.dump();
  struct Case {
    std::uint32_t item;
    const char* refusal;
  };
  // Item 2 is in the store without an embedding; item 9 is not in the store at all.
  for (const Case& c : {Case{2, "SIMILAR_SEED_NOT_READY"}, Case{9, "SIMILAR_SEED_MISSING"}}) {
    SCOPED_TRACE(c.item);
    Outcome refused = similar(c.item);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, c.refusal);
  }
}

TEST_F(ScratchSeedsThroughTheDispatcher, WithoutAScratchAreaEveryScratchSeedIsMissing) {
  Outcome refused = similar(1);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "SIMILAR_SEED_MISSING");
}

// A page that starts listening after the analysis ran (a restart, a reload)
// learns the lamps from the records the program kept: a library whose run
// failed on a file, and Scratch waiting, each record once.
TEST_F(ScratchSeedsThroughTheDispatcher, TheKeptAnalysisRecordsAreListedForAPageThatListensOnlyNow) {
  namespace sim = domain::similarity;
  // The ledger belongs to the process and not to this fixture, so it may already hold records from
  // elsewhere. The test therefore picks out its own records below and does not compare the whole
  // list.
  auto& ledger = sim::process_lamp_book().ledger();
  constexpr std::uint32_t kLibrary = 4711;
  // Passing a payload through ledgered_progress_json is what records it; the JSON it returns is
  // not needed here.
  const auto ended = sim::ProgressPayload::run(kLibrary, 3, 3, false, std::nullopt, 1);
  (void)sim::ledgered_progress_json(ledger, ended);
  const auto scratch_waits = sim::ProgressPayload::pending_lamp(0, 2);
  (void)sim::ledgered_progress_json(ledger, scratch_waits);

  Outcome listed = invoke("list_analysis_records", json::Json::object());
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  ASSERT_TRUE(listed.value.is_array()) << listed.value.dump();
  std::vector<json::Json> ours;
  for (const auto& record : listed.value) {
    // The library id 4711 is enough to recognise the first record. Scratch records share library
    // 0, so the second is matched by its `seq` as well.
    if (record["libraryId"] == kLibrary || (record["libraryId"] == 0 && record["seq"] == scratch_waits.seq)) {
      ours.push_back(record);
    }
  }
  // Comparing the whole list shows that each record is listed once, and in the order in which the
  // two were recorded.
  EXPECT_EQ(ours, (std::vector<json::Json>{sim::progress_json(ended), sim::progress_json(scratch_waits)}))
      << listed.value.dump();
}

TEST_F(SimilarityCommands, FacetsForKeys) {
  // Two keys lie in library 1 and one in library 2, which gives the counts 2 and 1. None of the
  // sounds carries a tag, so tagHits is present but empty.
  const std::vector<FacetKey> keys{{1, 2}, {2, 1}, {1, 3}};
  auto reply = run_similar_facets_for_keys(keys, keys, deps);
  ASSERT_TRUE(reply) << reply.error();
  const Json j = Json::parse(*reply);
  EXPECT_EQ(j["libraryHits"]["1"], 2);
  EXPECT_EQ(j["libraryHits"]["2"], 1);
  EXPECT_TRUE(j["tagHits"].empty());
  EXPECT_TRUE(j.contains("indexGeneration"));
  // A request without keys succeeds with empty counts; it is not an error.
  auto empty = run_similar_facets_for_keys({}, {}, deps);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(Json::parse(*empty)["libraryHits"].empty());
}

}  // namespace
}  // namespace orvane::commands::similarity

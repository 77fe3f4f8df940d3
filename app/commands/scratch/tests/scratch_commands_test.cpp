// The scratch commands through the dispatcher, on a one-library catalogue and
// a scratch store in the test's data folder, with sounds made by sox.
#include <gtest/gtest.h>

#include "commands_scratch/register.h"
#include "commands_tags_testing/command_harness.h"
#include "domain_scratch/scratch_store.h"
#include "domain_similarity/similarity_state.h"
#include "domain_similarity/scratch_analysis.h"
#include "scratch_cli/launch_requests.h"
#include "scratch_fixture.h"

namespace orvane::commands::scratch {
namespace {

using json::Json;
using domain::scratch::testing::make_wav;
namespace fs = std::filesystem;

// Every test starts from this state: the scratch commands registered, an empty scratch store
// managed in the registry, and library 1 pointing at a real folder. Tests go in through call or
// add_ok and check three things: the reply, the events the host recorded, and the store or the
// disk.
class ScratchCommandsTest : public tags::testing::CommandHarness {
 protected:
  // The default member initialisers run before this body and the base class before them, so the
  // paths built from tmp are already set when the store is opened and the library folder is made.
  ScratchCommandsTest() {
    register_scratch_commands(dispatcher);
    store = *domain::scratch::open_scratch_store(tmp.path() / "db_v5" / "scratch");
    registry->manage(store);
    fs::create_directories(library);
    add_library(1, library.string(), "Sfx");
  }
  // Sends the items through scratch_add and hands back the reply. It uses EXPECT because gtest's
  // ASSERT macros cannot return from a function with a value; a refused add is therefore recorded
  // and the test goes on with the reply it got.
  Json add_ok(const Json& items) {
    auto r = call("scratch_add", Json{{"items", items}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
  // Counts the notices since the fixture was built, the ones from a test's own set-up included, so
  // a test that wants a difference must take the number first.
  std::size_t changed_events() { return host->payloads("scratch-changed").size(); }

  fs::path library = tmp.path() / "lib";
  fs::path in = tmp.path() / "in";
  std::shared_ptr<domain::scratch::ScratchStore> store;
};

TEST_F(ScratchCommandsTest, AddListCountAndTheNotice) {
  make_wav(in / "door slam.WAV", 0.5);
  const Json reply = add_ok(Json::array({Json{{"path", (in / "door slam.WAV").string()}, {"sourceApp", "Files"}}}));
  // The whole text is compared, so the order of the keys is held as well as their values.
  EXPECT_EQ(reply.dump(),
            R"({"added":[1],"updated":[],"existing":[],"skippedInLibrary":0,"failed":0,"failedInUse":0,)"
            R"("rangeFallback":0,"capped":false,"aborted":null,"abortedKind":null,"sourceDeleted":0,"rangeCapped":0})");
  EXPECT_EQ(host->payloads("scratch-changed").back(), (Json{{"count", 1}}));

  const auto list = call("scratch_list", Json::object());
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.value.size(), 1u);
  const Json& row = list.value[0];
  // Scratch items are listed under library number 0, which keeps them apart from the fixture's
  // catalogued library 1.
  EXPECT_EQ(row["libraryId"], 0);
  EXPECT_EQ(row["libraryName"], "スクラッチ");
  EXPECT_EQ(row["fileName"], "door slam.WAV");
  // The extension is given in lower case, although the file name and the stored copy keep the
  // source's "WAV".
  EXPECT_EQ(row["extension"], "wav");
  // Each copy lies in a folder named after its item id, so two sources with the same file name do
  // not collide.
  EXPECT_EQ(row["absolutePath"], (store->root() / "files" / "1" / "door slam.WAV").string());
  EXPECT_EQ(row["sampleRate"], 44100);
  EXPECT_EQ(row["durationMs"], 500);
  EXPECT_EQ(row["hasLoop"], false);
  EXPECT_EQ(row["ordinal"], 0);
  EXPECT_EQ(call("scratch_count", Json::object()).value, 1);
  // Nothing in this fixture runs the analysis, so the new item stays pending; id 9 was never given
  // out and reads as gone.
  EXPECT_EQ(call("scratch_analysis_state", Json{{"id", 1}}).value, "pending");
  EXPECT_EQ(call("scratch_analysis_state", Json{{"id", 9}}).value, "gone");
}

TEST_F(ScratchCommandsTest, FilesALibraryHoldsAreSkippedAlsoInAnotherNormalForm) {
  make_wav(library / "a.wav", 0.2);
  make_wav(library / "cafe\xCC\x81.wav", 0.2);  // decomposed on disk
  make_wav(library / "new.wav", 0.2);            // inside the root, not catalogued
  add_file(1, 1, "a.wav");
  add_file(1, 2, "caf\xC3\xA9.wav");  // the catalogue stores NFC
  const Json reply = add_ok(Json::array({Json{{"path", (library / "a.wav").string()}},
                                         Json{{"path", (library / "cafe\xCC\x81.wav").string()}},
                                         Json{{"path", (library / "new.wav").string()}}}));
  // a.wav matches by its plain spelling. The second file matches because e plus U+0301 on disk and
  // the catalogue's U+00E9 are the same text once normalised.
  EXPECT_EQ(reply["skippedInLibrary"], 2);
  // new.wav is taken although it lies under the library's root: a catalogue entry decides, not the
  // folder.
  EXPECT_EQ(reply["added"].size(), 1u);
}

// The catalogue's other letter case counts only where both spellings open one
// file, as on a case-insensitive volume (here: a hard link under the other
// spelling); on a case-sensitive folder the other spelling is a file of its own.
TEST_F(ScratchCommandsTest, ACaseVariantIsSkippedOnlyWhenItIsTheCataloguedFile) {
  struct Case {
    const char* name;
    std::string catalogued;  // the catalogue's relative path, also on disk
    std::string requested;   // the request's name on disk
    bool same_file;          // requested is a second name of catalogued
    bool skipped;
  };
  // In each row skipped equals same_file. The pairs differ only in whether the second spelling
  // opens the catalogued file, which shows that a matching name alone is not enough to skip.
  const Case cases[] = {
      {"other case, one file", "door.wav", "Door.WAV", true, true},
      {"other case, two files", "bell.wav", "Bell.wav", false, false},
      {"decomposed and other case, one file", "Caf\xC3\xA9.wav", "cafe\xCC\x81.WAV", true, true},
      {"decomposed and other case, two files", "Th\xC3\xA9.wav", "the\xCC\x81.WAV", false, false},
      {"other case in a folder, one file", "Rain/soft.wav", "rain/Soft.wav", true, true},
  };
  // Raised before each use, so the rows get the catalogue ids 11 to 15 and stay clear of each
  // other in the shared library.
  std::uint32_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path cat = library / c.catalogued, req = library / c.requested;
    make_wav(cat, 0.2);
    // Needed for the last row, where "rain" is a folder of its own beside "Rain" on a
    // case-sensitive volume; in the other rows the parent is the library folder, which exists
    // already.
    fs::create_directories(req.parent_path());
    if (c.same_file) {
      fs::create_hard_link(cat, req);
    } else {
      // A different length from the catalogued file's 0.2 seconds, so the two files differ in
      // content as well as in name.
      make_wav(req, 0.3);
    }
    add_file(1, ++id, c.catalogued);
    const Json reply = add_ok(Json::array({Json{{"path", req.string()}}}));
    EXPECT_EQ(reply["skippedInLibrary"], c.skipped ? 1 : 0);
    EXPECT_EQ(reply["added"].size(), c.skipped ? 0u : 1u);
  }
}

// Every change of Scratch is told twice: the count, and the red lamp of the
// items whose analysis failed; new or replaced copies also wake the analysis.
TEST_F(ScratchCommandsTest, AddsWakeTheAnalysisAndEveryNoticeRefreshesTheLamp) {
  auto wake = std::make_shared<domain::similarity::ScratchAnalysisSignal>();
  // Managed after the commands were registered, which works because the bodies look the signal up
  // when they are called.
  registry->manage(wake);
  make_wav(in / "a.wav", 0.2);
  make_wav(in / "b.wav", 0.2);
  const Json a = Json{{"path", (in / "a.wav").string()}};
  add_ok(Json::array({a, Json{{"path", (in / "b.wav").string()}}}));
  EXPECT_TRUE(wake->pending());
  // Takes the pending wake-up. Without this the later checks that nothing is pending would still
  // see the one from the first add.
  ASSERT_TRUE(wake->wait());
  const auto lamp = [this] { return host->payloads("similarity-index-progress").back(); };
  auto first = lamp();
  // The sequence number is left out of the comparison; the rest of the record is held exactly.
  first.erase("seq");
  EXPECT_EQ(first.dump(), R"({"libraryId":0,"done":0,"total":0,"active":false,"pending":false,)"
                          R"("etaSecs":null,"failed":0,"lampOnly":true})");

  add_ok(Json::array({a}));  // the same source, unchanged: nothing new to analyse
  EXPECT_FALSE(wake->pending());
  add_ok(Json::array());
  EXPECT_FALSE(wake->pending());

  // Marks b.wav, the second item added, as failed directly in the table, since no analysis runs
  // here to do it. The ASSERT inside leaves only the lambda, not the test.
  store->with_conn([](domain::scratch::Connection& c) {
    ASSERT_TRUE(c.execute_batch("UPDATE items SET analyze_failed_at = 1 WHERE id = 2"));
  });
  // Reordering changes no analysis result. It serves to cause a notice, and the lamp sent with it
  // must count the failures afresh: 1 now, and 0 once item 2 is removed.
  ASSERT_TRUE(call("scratch_reorder", Json{{"ids", Json::array({2})}}).ok);
  EXPECT_EQ(lamp()["failed"], 1);
  ASSERT_TRUE(call("scratch_remove", Json{{"ids", Json::array({2})}}).ok);
  EXPECT_EQ(lamp()["failed"], 0);
  // Equal totals show that each count notice had its lamp record, on adds, the reorder and the
  // removal alike.
  EXPECT_EQ(host->payloads("similarity-index-progress").size(), changed_events());
}

// Removed scratch sounds leave the loaded similarity index at once: the
// listed ones on a removal, every one (library 0) on clearing; library
// files stay.
TEST_F(ScratchCommandsTest, RemovedSoundsLeaveTheSimilarityIndex) {
  auto similarity =
      std::make_shared<domain::similarity::SimilarityState>(tmp.path() / "similarity");
  registry->manage(similarity);
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) make_wav(in / n, 0.2);
  add_ok(
      Json::array({Json{{"path", (in / "a.wav").string()}}, Json{{"path", (in / "b.wav").string()}},
                   Json{{"path", (in / "c.wav").string()}}}));
  const std::vector<float> embedding(domain::similarity::kEmbeddingDim, 0.5f);
  // Puts vectors in the index for the ids the three adds received, in place of a real analysis.
  for (std::uint32_t id : {1u, 2u, 3u}) similarity->stage_scratch_embedding(id, embedding);
  similarity->index().quantize_embedding(1, 1, embedding);  // a library file with the same number
  // Looks an entry up by library and id together; the number 1 exists under both library 0 and
  // library 1 here.
  const auto indexed = [&](std::int32_t library, std::int64_t id) {
    return similarity->index().indexed_embedding(library, id).has_value();
  };
  // Leaves out the middle item, so the checks show that only the listed ids go: 1 and 3 are
  // dropped and 2 stays.
  ASSERT_TRUE(call("scratch_remove", Json{{"ids", Json::array({1, 3})}}).ok);
  EXPECT_FALSE(indexed(0, 1));
  EXPECT_TRUE(indexed(0, 2));
  EXPECT_FALSE(indexed(0, 3));
  ASSERT_TRUE(call("scratch_clear", Json::object()).ok);
  EXPECT_FALSE(similarity->index().has_library(0));
  // Still there after both the removal of scratch item 1 and the clearing, because neither may
  // touch another library's entry.
  EXPECT_TRUE(indexed(1, 1));
}

TEST_F(ScratchCommandsTest, ItemArgumentsAreReadStrictly) {
  // Two seconds long, so that a start at 1500 ms with no end still leaves sound to take.
  make_wav(in / "a.wav", 2.0);
  const std::string p = (in / "a.wav").string();
  struct Case {
    const char* name;
    Json item;
    bool ok;
  };
  // An absent end and a null range are accepted, but a null deleteSource is not: null stands for
  // "nothing given" only where the argument allows it. Numbers must be whole and not negative, and
  // an array range needs its values.
  const Case cases[] = {
      {"start without end", Json{{"path", p}, {"range", Json{{"startMs", 1500}}}}, true},
      {"range null", Json{{"path", p}, {"range", nullptr}}, true},
      {"array range", Json{{"path", p}, {"range", Json::array({100, 400})}}, true},
      {"negative start", Json{{"path", p}, {"range", Json{{"startMs", -1}}}}, false},
      {"fractional start", Json{{"path", p}, {"range", Json{{"startMs", 1.5}}}}, false},
      {"empty array", Json{{"path", p}, {"range", Json::array()}}, false},
      {"null flag", Json{{"path", p}, {"deleteSource", nullptr}}, false},
      {"no path", Json{{"name", "x"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes through call and not add_ok, since a refusal is the expected result in five of the
    // rows.
    const auto r = call("scratch_add", Json{{"items", Json::array({c.item})}});
    EXPECT_EQ(r.ok, c.ok) << r.value.dump();
  }
}

TEST_F(ScratchCommandsTest, RemoveReorderAndClearTellTheFrontEnd) {
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) make_wav(in / n, 0.2);
  add_ok(Json::array({Json{{"path", (in / "a.wav").string()}}, Json{{"path", (in / "b.wav").string()}},
                      Json{{"path", (in / "c.wav").string()}}}));
  // Taken after the add, whose own notice must not count towards the differences below.
  const std::size_t before = changed_events();
  // Only id 3 is named. It moves to the front and the unnamed items follow in their old order, so
  // 1 comes next.
  ASSERT_TRUE(call("scratch_reorder", Json{{"ids", Json::array({3})}}).ok);
  const auto list = call("scratch_list", Json::object()).value;
  EXPECT_EQ(list[0]["id"], 3);
  EXPECT_EQ(list[1]["id"], 1);
  // The unknown id 99 does not fail the call; item 1 goes and two of the three remain.
  ASSERT_TRUE(call("scratch_remove", Json{{"ids", Json::array({1, 99})}}).ok);
  EXPECT_EQ(host->payloads("scratch-changed").back(), (Json{{"count", 2}}));
  ASSERT_TRUE(call("scratch_remove", Json{{"ids", Json::array()}}).ok);
  ASSERT_TRUE(call("scratch_clear", Json::object()).ok);
  EXPECT_EQ(host->payloads("scratch-changed").back(), (Json{{"count", 0}}));
  // Four notices: the reorder, the removal, the removal with an empty list, and the clearing.
  EXPECT_EQ(changed_events(), before + 4);
  // Clearing must delete the copies on disk too, not just the rows.
  EXPECT_TRUE(fs::is_empty(store->files_dir()));
  // An empty add still tells the front-end.
  add_ok(Json::array());
  EXPECT_EQ(changed_events(), before + 5);
}

TEST_F(ScratchCommandsTest, WithoutAStoreEveryCommandSaysSo) {
  // An empty registry with the same host: the commands are registered as usual but find no store
  // when they run.
  shell::AppHandle bare{std::make_shared<shell::StateRegistry>(), host};
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"scratch_list", Json::object()},
           {"scratch_count", Json::object()},
           {"scratch_clear", Json::object()},
           {"scratch_remove", Json{{"ids", Json::array()}}},
           {"scratch_add", Json{{"items", Json::array()}}}}) {
    SCOPED_TRACE(name);
    // Shared with the reply callback, so the promise lives as long as whichever of the two is
    // released last.
    auto promise = std::make_shared<std::promise<tags::testing::Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = name;
    c.args = args;
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    // The dispatcher takes the call; the missing store shows up in the reply, not in this result.
    ASSERT_TRUE(dispatcher.invoke(bare, std::move(c)));
    const auto got = answer.get();
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, "スクラッチが利用できません (データフォルダを開けませんでした)");
  }
}

// The command line's launch request reaches the page as an event; the page
// adds the file (as the front-end's launch handling does) and lists it.
TEST_F(ScratchCommandsTest, ALaunchRequestEndsInTheScratchList) {
  make_wav(in / "from cli.wav", 0.3);
  scratch_cli::LaunchDelivery delivery;
  delivery.ready([this](std::string_view event, const Json& payload) { return app.emit_all(event, payload); });
  Json line = Json{{"path", (in / "from cli.wav").string()}, {"action", "find-similar"}};
  // The request is one line of JSON, and the newline ends it.
  delivery.receive(line.dump() + "\n");
  // The event has to be delivered before the host's records are read; the limit keeps a stuck
  // delivery from hanging the test.
  ASSERT_TRUE(delivery.wait_idle_for_tests(std::chrono::seconds(30)));
  const auto requests = host->payloads("scratch-cli-request");
  ASSERT_EQ(requests.size(), 1u);
  // Plays the page's part, using the path from the event and not the local one, so a path damaged
  // on the way would show up here.
  add_ok(Json::array({Json{{"path", requests[0]["path"]}}}));
  const auto list = call("scratch_list", Json::object()).value;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["fileName"], "from cli.wav");
}

}  // namespace
}  // namespace orvane::commands::scratch

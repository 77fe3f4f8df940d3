// create collection and update collection end to end: the real `orvane`
// against a running headless program whose library holds a few sounds and a
// collection one sound short of full.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/wav_bytes.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

// The same uuid goes into the libraries row and into each lib_exec call, so the sounds land in the
// library that row describes.
constexpr const char* kFoley = "0a1b2c3d-0000-4000-8000-0000000000f1";

// A profile seeded on disk before any program runs. Tests construct it ahead of the Program, so
// the data is there at start-up, and since locals are destroyed in reverse order the profile
// outlives the program using it.
struct CollectionProfile : orvane::testing::ProgramProfile {
  CollectionProfile() {
    ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
    // The handle is local to the constructor, so it goes out of scope before a test starts the
    // program on the same data.
    auto db = dbt::open_test_db(data / "db_v5");
    const fs::path root = tmp / "foley";
    dbt::core_exec(db, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" +
                           std::string(kFoley) + "', 'Foley', '" + root.string() + "', 0)");
    // Ids 1 and 2 become rain_1.wav and rain_2.wav, id 3 becomes door_3.wav. The counts expected
    // below rest on this: "rain" finds two sounds, "door" and "rain_1" one each.
    for (int id = 1; id <= 3; ++id) {
      const std::string name = (id == 3 ? "door_" : "rain_") + std::to_string(id) + ".wav";
      // Needed before the write, because ofstream does not create folders; on later rounds the
      // folder exists and the call does nothing.
      fs::create_directories(root);
      // The temporary stream is closed at the end of the statement, so the file is fully written
      // before its row is inserted.
      std::ofstream(root / name, std::ios::binary) << orvane::testing::wav_bytes(4800);
      dbt::lib_exec(db, kFoley,
                    "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                    "format_type, sample_rate, bit_depth, channels, duration_ms) VALUES (" +
                        std::to_string(id) + ", '" + name + "', '" + name + "', 'wav', 100, 0, 0, 'WAV', 48000, 16, 1, 1000)");
    }
    // 19,999 members of another library's sounds: room for one more.
    dbt::core_exec(db, "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) "
                       "VALUES (40, 'c40', 'collection', 'Almost Full', 0, 0)");
    // The recursion stops once i reaches 19999, giving file ids 1 to 19999 with positions 1024,
    // 2048 and so on up to 20478976. Library id 9 differs from Foley's id 1, so none of Foley's
    // three sounds is already a member.
    dbt::core_exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                       "SELECT 40, 9, i, i * 1024, 0 FROM n");
  }
  // The text joins standard output and standard error, so a failed check can show whatever the
  // command printed.
  struct Answer {
    int code;
    Json reply;
    std::string text;
  };
  // Parsing with exceptions off turns output that is not JSON into a discarded value instead of
  // throwing. Callers therefore check the exit code before they index into the reply.
  Answer cli(std::vector<std::string> args) const {
    auto done = orvane::testing::run_program(ORVANE_PROGRAM, args, env);
    return {done.code, Json::parse(done.out, nullptr, false), done.out + done.err};
  }
  // The sounds of the collection; -1 when there is no such collection.
  int count_in(const std::string& collection) const {
    auto found = cli({"search", "sounds", "--in", "collection:" + collection});
    // A failed search of whatever cause gives -1, and so does unparsable output, since contains is
    // false on a discarded value.
    if (found.code != 0 || !found.reply.contains("total")) return -1;
    return found.reply["total"].get<int>();
  }
};

TEST(CollectionProgram, CreateFillUndoAndAPartialAdd) {
  CollectionProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  // An answering pipe does not yet prove that searches work, so a real search must also succeed
  // before the test goes on.
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.cli({"search", "sounds", "--limit", "1"}).code == 0; }));

  auto dry = p.cli({"create", "collection", "--name", "Rain", "--in", "library:Foley", "--q", "rain", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.text;
  EXPECT_EQ(dry.reply["result"]["items"], 2) << dry.text;
  // The comparison holds for a JSON null and also for an absent id, because operator[] on a
  // non-const object inserts null for a missing key.
  EXPECT_EQ(dry.reply["result"]["id"], nullptr);
  EXPECT_EQ(p.count_in("Rain"), -1) << "a dry run creates nothing";

  auto created = p.cli({"create", "collection", "--name", "Rain", "--in", "library:Foley", "--q", "rain"});
  ASSERT_EQ(created.code, 0) << created.text;
  EXPECT_TRUE(created.reply["result"]["id"].is_number()) << created.text;
  EXPECT_EQ(p.count_in("Rain"), 2);
  EXPECT_EQ(p.cli({"create", "collection", "--name", "rain"}).code, 2) << "names are compared ignoring case";

  // One sound goes in and one comes out, so the total stays at 2; the reply's added and removed
  // counts are what show the change.
  auto added = p.cli({"update", "collection", "collection:Rain", "--add", R"({"q":"door"})", "--remove", R"({"q":"rain_1"})"});
  ASSERT_EQ(added.code, 0) << added.text;
  EXPECT_EQ(added.reply["result"]["added"], 1) << added.text;
  EXPECT_EQ(added.reply["result"]["removed"], 1) << added.text;
  ASSERT_EQ(p.cli({"undo"}).code, 0);
  EXPECT_EQ(p.count_in("Rain"), 2) << "the member change was one undo step";

  // Three new sounds, room for one: the one is added, the command exits 5.
  auto partial = p.cli({"update", "collection", "collection:Almost Full", "--add", R"({"in":"library:Foley"})"});
  // A partial add answers with a result and an error in the same reply: the twenty-thousandth
  // member is added, two sounds are left out.
  EXPECT_EQ(partial.code, 5) << partial.text;
  EXPECT_EQ(partial.reply["result"]["added"], 1) << partial.text;
  EXPECT_EQ(partial.reply["result"]["limit_exceeded"], true) << partial.text;
  EXPECT_EQ(partial.reply["error"]["code"], "partial") << partial.text;
  ASSERT_EQ(p.cli({"undo"}).code, 0) << "the part that was made is one undo step";
}

// A smart collection made, read back, changed and undone through the real
// command line; a rule the window's editor cannot hold saves nothing.
TEST(CollectionProgram, SmartCollectionRulesRoundTrip) {
  CollectionProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.cli({"search", "sounds", "--limit", "1"}).code == 0; }));

  auto refused = p.cli({"create", "collection", "--name", "Dry", "--smart", R"({"all":[{"q":"rain"},{"not":{"q":"door"}}]})"});
  EXPECT_EQ(refused.code, 2) << refused.text;
  EXPECT_EQ(refused.reply["error"]["code"], "notSavable") << refused.text;
  // Of the two terms under "all", one is reported as not savable.
  EXPECT_EQ(refused.reply["error"]["details"]["not_savable"].size(), 1u) << refused.text;
  EXPECT_EQ(p.count_in("Dry"), -1);
  auto no_search = p.cli({"create", "collection", "--name", "Last", "--smart", "search-query:"});
  EXPECT_EQ(no_search.code, 2) << no_search.text;
  EXPECT_EQ(no_search.reply["error"]["code"], "notFound") << "no window has reported a search: " << no_search.text;

  // The three terms narrow step by step: Foley holds three sounds, two have "rain" in their name,
  // and both last 1000 ms, which passes the 0.5 second bound.
  auto created = p.cli({"create", "collection", "--name", "Wet", "--smart",
                        R"({"all":[{"in":["library:Foley"]},{"q":"rain"},{"where":"length>=0.5"}]})", "--q-fields", "name"});
  ASSERT_EQ(created.code, 0) << created.text;
  EXPECT_EQ(created.reply["result"]["smart"], true) << created.text;
  EXPECT_EQ(created.reply["result"]["files"], 2) << created.text;
  EXPECT_EQ(p.count_in("Wet"), 2);

  auto rules = p.cli({"get", "collections", "--smart", "collection:Wet"});
  ASSERT_EQ(rules.code, 0) << rules.text;
  const Json select = rules.reply["result"]["select"];
  // The rules come back in a normal form, not as typed: the library name became its id, #1, and
  // length became length_s.
  EXPECT_EQ(select, Json::parse(R"({"all":[{"in":["library:#1"]},{"q":"rain"},{"where":"length_s>=0.5"}]})")) << rules.text;
  EXPECT_EQ(rules.reply["result"]["q_fields"], Json::parse(R"(["name"])")) << rules.text;

  // Sends the printed rules straight back with the same fields, showing that the output of get is
  // valid input and counts as no change.
  auto same = p.cli({"update", "collection", "collection:Wet", "--smart", select.dump(), "--q-fields", "name"});
  ASSERT_EQ(same.code, 0) << same.text;
  EXPECT_EQ(same.reply["result"]["rules_changed"], false) << same.text;

  // The new rules replace the old ones as a whole, leaving rain_1.wav as the single match.
  auto narrowed = p.cli({"update", "collection", "collection:Wet", "--smart", R"({"q":"rain_1"})"});
  ASSERT_EQ(narrowed.code, 0) << narrowed.text;
  EXPECT_EQ(narrowed.reply["result"]["rules_changed"], true) << narrowed.text;
  EXPECT_EQ(p.count_in("Wet"), 1);
  ASSERT_EQ(p.cli({"undo"}).code, 0);
  // Had the undo taken back the creation instead, count_in would give -1 here.
  EXPECT_EQ(p.count_in("Wet"), 2) << "the change of rules was one undo step";
}

}  // namespace
}  // namespace orvane::cli

// A change from the command line cut short by SIGKILL at a known journal
// write (the program kills itself there in a test profile): after the next
// start, what the user sees — each sound's rating and tags, the sounds a tag
// and a rating find, the collections and the tags — is as before the change,
// and undo has nothing to take back.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
namespace dbt = infra::database::testing;

struct Running {
  orvane::testing::Program app;
  explicit Running(const testing::TwoLibraryProfile& p, std::map<std::string, std::string> env)
      : app(ORVANE_PROGRAM, {}, env) {
    ready = orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }) &&
            orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; });
  }
  bool ready = false;
};

// What the user sees of the catalogue, as the command line lists it.
std::string seen(const testing::TwoLibraryProfile& p) {
  std::string out;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"search", "sounds", "--fields", "name,rating,tags", "--sort", "name", "--format", "tsv"},
           {"search", "sounds", "--tag", "Weather", "--sort", "name", "--fields", "name", "--format", "tsv"},
           {"search", "sounds", "--where", "rating=4", "--sort", "name", "--fields", "name", "--format", "tsv"},
           {"get", "collections", "--fields", "path,files", "--format", "tsv"},
           {"get", "tags", "--fields", "path,files", "--format", "tsv"}}) {
    auto listed = p.orvane(args);
    out += listed.out + "exit " + std::to_string(listed.code) + "\n";
  }
  return out;
}

TEST(CrashRepairProgram, AChangeKilledPartWayIsTakenBackWholeAtTheNextStart) {
  struct Case {
    std::string name;
    std::vector<std::string> change;
    std::string kill_at;  // the journal write the program dies before
    std::vector<std::string> tags = {"Dry", "Weather"};  // made in this order, at positions 0, 1 ...
  };
  const Case cases[] = {
      {"a sound plan after its first op",
       {"update", "sounds", "--plan",
        R"({"ops":[{"op":"rating_set","select":{"in":"library:Foley"},"rating":4},)"
        R"({"op":"tag_apply","select":{"q":"rain"},"tags":["Dry"]},)"
        R"({"op":"collection_add_items","target":"collection:Picks","select":{"in":"library:Ambience"}}]})"},
       "commit:2"},
      {"a collection plan after its first op",
       {"update", "collections", "--plan",
        R"({"ops":[{"op":"rename","target":"collection:Picks","name":"Chosen"},)"
        R"({"op":"add_matching","target":"collection:Picks","select":{"q":"door"}},)"
        R"({"op":"create_folder","name":"Later"}]})"},
       "commit:2"},
      {"a tag plan after its first op",
       {"update", "tags", "--plan",
        R"({"ops":[{"op":"rename","target":"tag:Weather","name":"Sky"},{"op":"create","name":"Wind"}]})"},
       "commit:2"},
      {"a tag delete once the tag is gone", {"delete", "tag", "tag:Weather", "--yes"}, "commit:1"},
      // Its sibling was renumbered when the program died: the tag comes back first all the same.
      {"a tag delete of the first of two once the tag is gone",
       {"delete", "tag", "tag:Weather", "--yes"},
       "commit:1",
       {"Weather", "Dry"}},
      {"many sounds rated and tagged, before the change is marked done",
       {"update", "sounds", "--in", "library:Foley", "--rating", "4", "--add-tag", "Dry"}, "applied:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TwoLibraryProfile p;
    std::string before;
    {
      Running first(p, p.env);
      ASSERT_TRUE(first.ready);
      std::vector<std::vector<std::string>> made_first = {{"create", "collection", "--name", "Picks"}};
      for (const auto& tag : c.tags) made_first.push_back({"create", "tag", "--name", tag});
      made_first.push_back({"update", "sounds", "--q", "rain", "--add-tag", "Weather"});
      for (const auto& made : made_first) ASSERT_EQ(p.orvane(made).code, 0) << ::testing::PrintToString(made);
      before = seen(p);
      first.app.signal(SIGTERM);
      ASSERT_EQ(first.app.wait().code, 0);
    }
    {
      auto env = p.env;
      env["ORVANE_E2E_KILL_AT_JOURNAL_WRITE"] = c.kill_at;
      Running killed(p, env);
      ASSERT_TRUE(killed.ready);
      auto cut = p.orvane(c.change);
      EXPECT_EQ(cut.code, 5) << cut.out << cut.err;
      EXPECT_NE(cut.err.find("the running Orvane closed the connection without an answer (internal)\n"
                             "hint: the answer was lost after the change was sent, so the change may have been made: see whether it was with "),
                std::string::npos)
          << cut.err;
      EXPECT_EQ(killed.app.wait().code, 128 + SIGKILL) << "the program died where it was asked to";
    }
    Running again(p, p.env);
    ASSERT_TRUE(again.ready);
    EXPECT_EQ(seen(p), before);
    auto undo = p.orvane({"undo", "--dry-run"});
    ASSERT_EQ(undo.code, 0) << undo.err;
    EXPECT_EQ(Json::parse(undo.out)["result"]["operation"], nullptr) << undo.out;
    // The repaired catalogue takes the same change whole.
    auto whole = p.orvane(c.change);
    EXPECT_EQ(whole.code, 0) << whole.out << whole.err;
    EXPECT_NE(seen(p), before);
    again.app.signal(SIGTERM);
    EXPECT_EQ(again.app.wait().code, 0);
  }
}

// An undo history whose journal table SQLite finds damaged, left by a change
// cut short: the repair cannot read what to take back, says so in the log and
// the start goes on, with every library there to search.
TEST(CrashRepairProgram, ADamagedUndoHistoryIsLoggedAndTheStartGoesOn) {
  testing::TwoLibraryProfile p;
  const fs::path undo = p.data / "db_v5" / "undo.db";
  std::int64_t page = 0;
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    infra::database::db::with_undo_mut(db, [&](infra::database::Connection& c) {
      dbt::exec(c, "INSERT INTO journal (id, state, updated_at) VALUES (1, 'applying', 0);"
                   "INSERT INTO journal_ops (seq, payload) VALUES (1, '{}');"
                   "PRAGMA wal_checkpoint(TRUNCATE);");
      auto stmt = c.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'journal'");
      ASSERT_TRUE(stmt && stmt->step());
      page = *stmt->get_i64(0);
    });
  }
  ASSERT_GT(page, 1);
  {
    std::fstream file(undo, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[18] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const std::size_t size = header[16] * 256u + header[17];
    const std::size_t page_size = size == 1 ? 65536 : size;
    ASSERT_GE(page_size, 512u);
    file.seekp(static_cast<std::streamoff>((page - 1) * static_cast<std::int64_t>(page_size)));
    const std::string zeros(page_size, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(file.good());
  }

  Running app(p, p.env);
  ASSERT_TRUE(app.ready) << "the start went on";
  auto listed = p.orvane({"search", "sounds", "--fields", "name", "--sort", "name", "--format", "tsv"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "name\ndoor.wav\nrain forest.wav\nrain, \"heavy\".wav\nrain_01.wav\n");
  app.app.signal(SIGTERM);
  auto done = app.app.wait();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_NE(done.err.find("undo.db クラッシュ復帰に失敗 (継続起動)"), std::string::npos) << done.err;
}

}  // namespace
}  // namespace orvane::cli

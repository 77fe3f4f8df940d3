// update collection scratch: without --add end to end: the real `orvane`
// against a running headless program whose Scratch tab holds two copies.
// What a sort, a move and a removal count, and the refusals that name one
// change at a time, as the command line prints them.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/wav_bytes.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs one program through steps that build on each other: two files are copied into scratch, a
// table of accepted changes is run in order, then a table of refused ones, and a final search
// counts what is left. The order of the first table matters, since its expected counts depend on
// the list that earlier rows left behind.
TEST(ScratchListProgram, ChangesCountTheSoundsTheyReach) {
  testing::TwoLibraryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  // The socket can answer before searches succeed, so this also waits for a search to exit with 0.
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  // The names ascend in the order they are added, so the first descending sort has to move both
  // copies.
  for (const char* name : {"a_take.wav", "b_take.wav"}) {
    const fs::path file = p.tmp.path() / name;
    std::ofstream(file, std::ios::binary) << orvane::testing::wav_bytes(2400);
    auto added = p.orvane({"update", "collection", "scratch:", "--add", file.string()});
    ASSERT_EQ(added.code, 0) << added.out << added.err;
  }

  // matched counts the sounds a change addresses, changed those it alters: the first sort turns a,
  // b into b, a (2 and 2), and repeating it finds that order already in place (2 and 0).
  struct Case {
    std::vector<std::string> args;
    int matched, changed;
    const char* key;
    Json value;
  } cases[] = {
      {{"--sort-items", "file_name:desc"}, 2, 2, "items_sorted", 2},
      {{"--sort-items", "file_name:desc"}, 2, 0, "items_sorted", 0},
      {{"--move-item", "scratch:#2", "--to-position", "1"}, 1, 1, "item_moved", true},
      {{"--remove", R"({"in":"scratch:"})", "--yes", "--dry-run"}, 2, 2, "removed", 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"update", "collection", "scratch:"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Reads args[1], so every row needs at least two arguments.
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    auto run = p.orvane(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const Json result = Json::parse(run.out, nullptr, false)["result"];
    EXPECT_EQ(result["matched"], c.matched) << run.out;
    EXPECT_EQ(result["changed"], c.changed) << run.out;
    EXPECT_EQ(result[c.key], c.value) << run.out;
  }

  const std::string one_at_a_time =
      "scratch: takes one change at a time: --move-item \u2026 --to-position n, --sort-items <key> or --remove <conditions> --yes";
  // The empty row asks for no change at all and gets the same refusal as two changes in one call.
  const std::vector<std::string> refused[] = {
      {},
      {"--sort-items", "file_name", "--remove", R"({"in":"scratch:"})", "--yes"},
      {"--move-item", "scratch:#1", "--sort-items", "file_name"},
  };
  for (const auto& extra : refused) {
    std::vector<std::string> args{"update", "collection", "scratch:"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto run = p.orvane(args);
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(one_at_a_time), std::string::npos) << run.err;
  }
  auto listed = p.orvane({"search", "sounds", "--in", "scratch:"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(Json::parse(listed.out)["total"], 2) << "the dry run removed nothing";

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

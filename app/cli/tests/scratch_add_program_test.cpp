// update collection scratch: --add end to end: the real `orvane` against a
// running headless program, whose own temporary folder is the profile's, so a
// dropped file there may be deleted after its copy. The copy reaches the
// Scratch tab's list, a registered file stays where it is, the refusals need
// no second command, and the undo step made before is still there afterwards.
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
using testing::kFoley;

Json reply_of(const orvane::testing::Finished& got) {
  auto reply = Json::parse(got.out, nullptr, false);
  EXPECT_TRUE(reply.is_object()) << got.out << got.err;
  return reply;
}

TEST(ScratchAddProgram, CopiesAFileInAndLeavesTheUndoStep) {
  testing::TwoLibraryProfile p;
  // The profile's folder is this user's alone (mkdtemp), as the deletion fence demands.
  p.env["TMPDIR"] = p.tmp.path().string();
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  auto scratch_total = [&] {
    auto listed = p.orvane({"search", "sounds", "--in", "scratch:"});
    return listed.code == 0 ? reply_of(listed)["total"].get<int>() : -1;
  };

  auto created = p.orvane({"create", "collection", "--name", "Kept", "--in", "library:Foley"});
  ASSERT_EQ(created.code, 0) << created.out << created.err;

  // A relative path counts from the caller's folder; the source and its folder go after the copy.
  const fs::path drop = p.tmp.path() / "drop";
  fs::create_directories(drop);
  std::ofstream(drop / "take.wav", std::ios::binary) << orvane::testing::wav_bytes(4800);
  auto added = p.shell("cd '" + drop.string() +
                       "' && \"$ORVANE\" update collection scratch: --add take.wav --delete-source --delete-source-dir");
  ASSERT_EQ(added.code, 0) << added.out << added.err;
  EXPECT_EQ(reply_of(added)["result"], (Json{{"id", "scratch:#1"}, {"outcome", "added"}, {"source_deleted", true}}));
  EXPECT_FALSE(fs::exists(drop)) << "the emptied folder goes with the file";
  EXPECT_EQ(scratch_total(), 1);

  const fs::path other = p.tmp.path() / "other.wav";
  std::ofstream(other, std::ios::binary) << orvane::testing::wav_bytes(2400);
  auto dry = p.orvane({"update", "collection", "scratch:", "--add", other.string(), "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
  EXPECT_EQ(reply_of(dry)["result"], (Json{{"id", nullptr}, {"outcome", "wouldAdd"}, {"source_deleted", false}}));
  EXPECT_EQ(scratch_total(), 1);

  const fs::path rain = p.roots[kFoley] / "Rain" / "rain_01.wav";
  auto registered = p.orvane({"update", "collection", "scratch:", "--add", rain.string(), "--delete-source"});
  ASSERT_EQ(registered.code, 0) << registered.out << registered.err;
  EXPECT_EQ(reply_of(registered)["result"],
            (Json{{"id", std::string(kFoley) + ":1"},
                  {"outcome", "inLibrary"},
                  {"source_deleted", false},
                  {"warnings", {"--delete-source: the file is a registered sound, so it is not copied "
                                "into scratch and is never deleted"}}}));
  EXPECT_TRUE(fs::exists(rain));

  auto combined = p.orvane({"update", "collection", "scratch:", "--add", other.string(), "--name", "X"});
  EXPECT_EQ(combined.code, 2) << combined.out << combined.err;
  EXPECT_NE(combined.err.find("scratch: --add <path> does not combine with --name"), std::string::npos) << combined.err;
  EXPECT_EQ(scratch_total(), 1);

  std::ifstream operations(p.data / "logs" / "cli-operations.log");
  const std::string log((std::istreambuf_iterator<char>(operations)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("\toutcome=added\tok\t"), std::string::npos) << log;

  // Copying in neither made nor cleared an undo step: undo still reaches the collection.
  ASSERT_EQ(p.orvane({"search", "sounds", "--in", "collection:Kept"}).code, 0);
  auto undone = p.orvane({"undo"});
  ASSERT_EQ(undone.code, 0) << undone.out << undone.err;
  EXPECT_NE(p.orvane({"search", "sounds", "--in", "collection:Kept"}).code, 0) << "the collection was undone";
  EXPECT_EQ(scratch_total(), 1);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

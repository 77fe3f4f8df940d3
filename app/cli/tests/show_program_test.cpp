// show sound and show similar end to end: the real `orvane` against a running
// headless program, with a path relative to the caller's folder, the old
// launch options that become these verbs, and the program's own file checks.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"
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

TEST(ShowProgram, HandsFilesToTheWindowOrSaysWhyNot) {
  testing::TwoLibraryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"get", "libraries"}).code == 0; }));
  const fs::path foley = p.roots[kFoley];

  // The client makes the path absolute against its own folder.
  auto shown = p.shell("cd '" + (foley / "Rain").string() + "' && \"$ORVANE\" show sound rain_01.wav --no-focus");
  ASSERT_EQ(shown.code, 0) << shown.out << shown.err;
  EXPECT_EQ(reply_of(shown)["result"], (Json{{"id", std::string(kFoley) + ":1"}, {"matched", 1}}));

  // The old launch option arrives as the same verb.
  auto old = p.shell("cd '" + foley.string() + "' && \"$ORVANE\" --find-similar Doors/door.wav");
  ASSERT_EQ(old.code, 0) << old.out << old.err;
  EXPECT_EQ(reply_of(old)["result"], (Json{{"registered", true}}));

  // A readable file outside every library goes to scratch; one that is not audio is refused.
  std::ofstream(p.tmp / "take.wav", std::ios::binary) << orvane::testing::wav_bytes(4800);
  std::ofstream(p.tmp / "notes.wav") << "not audio at all";
  auto fresh = p.orvane({"show", "similar", (p.tmp / "take.wav").string()});
  ASSERT_EQ(fresh.code, 0) << fresh.out << fresh.err;
  EXPECT_EQ(reply_of(fresh)["result"], (Json{{"registered", false}}));
  auto text = p.orvane({"show", "similar", (p.tmp / "notes.wav").string()});
  EXPECT_EQ(text.code, 4) << text.out << text.err;
  EXPECT_NE(text.err.find("cannot read as audio: " + (p.tmp / "notes.wav").string() +
                          " (the header cannot be read, or the format is not supported: invalid header: not a file format Orvane reads)"),
            std::string::npos)
      << text.err;
  auto unlisted = p.orvane({"show", "sound", (p.tmp / "take.wav").string()});
  EXPECT_EQ(unlisted.code, 2) << unlisted.out << unlisted.err;
  EXPECT_NE(unlisted.err.find("not in any library: " + (p.tmp / "take.wav").string()), std::string::npos) << unlisted.err;
  // Kept where it is, the window hears nothing of a file it cannot show ...
  auto quiet = p.orvane({"show", "sound", (foley / "Doors" / "quiet.wav").string(), "--no-focus"});
  EXPECT_EQ(quiet.code, 2) << quiet.out << quiet.err;
  auto missing = p.orvane({"show", "sound", (foley / "Doors" / "gone.wav").string()});
  EXPECT_EQ(missing.code, 2) << missing.out << missing.err;
  EXPECT_NE(missing.err.find("the file does not exist on disk: "), std::string::npos) << missing.err;
  // ... and coming forward, it is told: the launch channel, checking in order, rejects the missing file.
  const std::string rejected = "指定されたファイルが見つかりません path=";
  std::string log;
  EXPECT_TRUE(orvane::testing::eventually([&] {
    log = orvane::testing::read_text(p.data / "logs" / "current.log");
    return log.find(rejected + (foley / "Doors" / "gone.wav").string()) != std::string::npos;
  })) << log;
  EXPECT_EQ(log.find(rejected + (foley / "Doors" / "quiet.wav").string()), std::string::npos) << log;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

// show sound and show similar end to end: the real `orvane` against a running
// headless program, with a path relative to the caller's folder, the old
// launch options that become these verbs, the program's own file checks and
// the refusal of what only a window could take.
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

// A headless program has no window to hand a file to: the program's own
// checks of the file still answer, and a file it could show is refused as
// unusable here instead of being queued for a window that never comes.
TEST(ShowProgram, ChecksFilesAndHandsNothingToAWindowThatIsNotThere) {
  testing::TwoLibraryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"get", "libraries"}).code == 0; }));
  const fs::path foley = p.roots[kFoley];
  std::ofstream(p.tmp / "take.wav", std::ios::binary) << orvane::testing::wav_bytes(4800);
  std::ofstream(p.tmp / "notes.wav") << "not audio at all";
  auto no_window = [](const orvane::testing::Finished& got, const std::string& verb) {
    EXPECT_EQ(got.code, 5) << got.out << got.err;
    EXPECT_EQ(reply_of(got)["error"]["message"], verb + " cannot be used here (the app window is not available)") << got.out;
  };

  // The client makes the path absolute against its own folder.
  auto relative = p.shell("cd '" + (p.tmp / "").string() + "' && \"$ORVANE\" show sound take.wav --no-focus");
  EXPECT_EQ(relative.code, 2) << relative.out << relative.err;
  EXPECT_NE(relative.err.find("not in any library: " + (p.tmp / "take.wav").string()), std::string::npos) << relative.err;
  no_window(p.shell("cd '" + (foley / "Rain").string() + "' && \"$ORVANE\" show sound rain_01.wav --no-focus"), "show sound");

  // The old launch option arrives as the same verb, and is not waited out.
  no_window(p.shell("cd '" + foley.string() + "' && \"$ORVANE\" --find-similar Doors/door.wav"), "show similar");

  // A readable file outside every library would go to scratch; one that is not audio is refused as such.
  no_window(p.orvane({"show", "similar", (p.tmp / "take.wav").string()}), "show similar");
  auto text = p.orvane({"show", "similar", (p.tmp / "notes.wav").string()});
  EXPECT_EQ(text.code, 4) << text.out << text.err;
  EXPECT_NE(text.err.find("cannot read as audio: " + (p.tmp / "notes.wav").string() +
                          " (the header cannot be read, or the format is not supported: invalid header: not a file format Orvane reads)"),
            std::string::npos)
      << text.err;
  auto missing = p.orvane({"show", "sound", (foley / "Doors" / "gone.wav").string()});
  EXPECT_EQ(missing.code, 2) << missing.out << missing.err;
  EXPECT_NE(missing.err.find("the file does not exist on disk: "), std::string::npos) << missing.err;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
  // Nothing reached the launch channel, which would have turned the missing file away.
  EXPECT_EQ(orvane::testing::read_text(p.data / "logs" / "current.log").find("指定されたファイルが見つかりません"), std::string::npos);
}

}  // namespace
}  // namespace orvane::cli

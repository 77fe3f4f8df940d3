// A hint that sends the user to another command names one the program in
// front of them takes: a similar search seeded by a file outside the
// libraries is told how to bring the file into the scratch, by the window's
// show similar where there is a window, and by a scratch add from the command
// line where there is none (which refuses show similar). The real `orvane`
// against a headless program, and against one with its window on a virtual
// display.
#include <gtest/gtest.h>
#include <signal.h>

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

Json answer_of(const orvane::testing::Finished& got) {
  auto reply = Json::parse(got.out, nullptr, false);
  EXPECT_TRUE(reply.is_object()) << got.out << got.err;
  return reply;
}

// Each option seeded by `take` (readable audio, in no library) is refused as
// not registered, with a hint that brings the file in through `bring_in`.
void expect_bring_in_hint(const testing::TwoLibraryProfile& p, const fs::path& take, const std::string& bring_in) {
  for (const char* option : {"--similar-to", "--not-similar-to"}) {
    SCOPED_TRACE(option);
    auto got = p.orvane({"search", "sounds", option, take.string()});
    EXPECT_EQ(got.code, 2) << got.out << got.err;
    const auto error = answer_of(got)["error"];
    EXPECT_EQ(error["code"], "notRegistered") << got.out;
    EXPECT_EQ(error["message"], std::string(option) + " takes a registered or scratch sound, not: " + take.string());
    EXPECT_EQ(error["hint"], "add the file to the scratch first (" + bring_in + " brings it in), then use scratch:#<n>");
  }
}

bool program_answers(const testing::TwoLibraryProfile& p) {
  return orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }, std::chrono::seconds(60)) &&
         orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; },
                                     std::chrono::seconds(60));
}

TEST(ProgramHints, WithoutAWindowAFileIsBroughtIntoTheScratchByTheCommandLine) {
  testing::TwoLibraryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(program_answers(p));
  const fs::path take = p.tmp / "take.wav";
  std::ofstream(take, std::ios::binary) << orvane::testing::wav_bytes(4800);

  expect_bring_in_hint(p, take, "orvane update collection scratch: --add <path>");
  // The verb the window's hint would name is refused here, and its own hint
  // names the same way in.
  auto shown = p.orvane({"show", "similar", take.string()});
  const auto refused = answer_of(shown)["error"];
  EXPECT_EQ(refused["message"], "show similar cannot be used here (the app window is not available)");
  EXPECT_EQ(refused["hint"], "to search without the window, bring the file into the scratch first: orvane update collection "
                             "scratch: --add <path>, then orvane search sounds --similar-to scratch:#<n>");

  // The hint taken as written brings the file in, and its number is a seed.
  auto added = p.orvane({"update", "collection", "scratch:", "--add", take.string()});
  ASSERT_EQ(added.code, 0) << added.out << added.err;
  EXPECT_EQ(answer_of(added)["result"]["id"], "scratch:#1") << added.out;
  auto seeded = p.orvane({"search", "sounds", "--similar-to", "scratch:#1"});
  EXPECT_EQ(seeded.out.find("notRegistered"), std::string::npos) << seeded.out;
  EXPECT_EQ(seeded.out.find("app window is not available"), std::string::npos) << seeded.out;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// Needs a display: run once more on a private virtual one (see CMakeLists.txt).
TEST(WindowHints, WithItsWindowAFileIsBroughtIntoTheScratchByShowSimilar) {
  const char* display = std::getenv("DISPLAY");
  if (!display) {
    const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY");
    if (flag && std::string_view(flag) == "1") FAIL() << "the virtual display is not named";
    GTEST_SKIP() << "no display to open the window on (the suite runs this case again under Xvfb)";
  }
  testing::TwoLibraryProfile p;
  orvane::testing::show_window(p, display);
  // The window's page and its web process write to standard error while it
  // runs: into files, never into a pipe nobody reads yet.
  orvane::testing::LoggedProgram app(ORVANE_PROGRAM, p.env, p.tmp.path());
  ASSERT_TRUE(program_answers(p)) << app.err();
  const fs::path take = p.tmp / "take.wav";
  std::ofstream(take, std::ios::binary) << orvane::testing::wav_bytes(4800);

  expect_bring_in_hint(p, take, "orvane show similar <path>");
  // The verb it names takes the file for the window to copy in.
  auto shown = p.orvane({"show", "similar", take.string()});
  EXPECT_EQ(shown.code, 0) << shown.out << shown.err;
  EXPECT_EQ(answer_of(shown)["result"]["registered"], false) << shown.out;

  EXPECT_EQ(app.finish(SIGTERM, std::chrono::seconds(60)), 0) << app.err();
}

}  // namespace
}  // namespace orvane::cli

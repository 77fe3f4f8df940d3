// A sound's length in the command line's words, against a running headless
// program whose real-time updates catalogue new files: the listing, the
// stats, a range past the end of an export or of show sound, and a clip's
// name all give it in the same whole milliseconds, however its frames fall.
#include <gtest/gtest.h>

#include <fstream>

#include "test_support/patience.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::json;

// The first line of an ndjson answer: its first item.
Json first_item(const std::string& out) { return Json::parse(out.substr(0, out.find('\n')), nullptr, false); }

TEST(SoundLengthsProgram, EveryFaceOfTheCommandLineGivesALengthInTheSameMilliseconds) {
  testing::TwoLibraryProfile p;
  p.scanned_in_own_folder(1, testing::kFoley);
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  struct Case {
    const char* name;
    std::uint32_t frames, rate;
    const char* seconds;  // as the words say it
    double length_s;
  };
  const Case cases[] = {
      {"a division a hair short of 2.010", 88641, 44100, "2.010", 2.01},
      {"between two milliseconds", 64552, 44100, "1.463", 1.463},
      {"a click of 50 ms", 2400, 48000, "0.050", 0.05},
      {"under a millisecond", 1, 48000, "0.001", 0.001},
  };
  const fs::path takes = p.roots[testing::kFoley] / "Takes";
  fs::create_directories(takes);
  for (const auto& c : cases)
    std::ofstream(takes / (std::string(c.name) + ".wav"), std::ios::binary) << orvane::testing::wav_bytes(c.frames, c.rate);
  const auto catalogued = [&] { return p.shell("\"$ORVANE\" search sounds --in library:Foley --all --format ids | wc -l").out; };
  ASSERT_TRUE(orvane::testing::eventually([&] { return catalogued() == "7\n"; }, orvane::testing::patient(std::chrono::seconds(40))))
      << catalogued();
  const fs::path dest = p.tmp / "clips";
  fs::create_directories(dest);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (takes / (std::string(c.name) + ".wav")).string();
    const auto listed = first_item(p.orvane({"search", "sounds", path, "--fields", "length_s", "--format", "ndjson"}).out);
    EXPECT_EQ(listed.value("length_s", -1.0), c.length_s) << listed;
    const auto stats = Json::parse(p.orvane({"get", "stats", path}).out, nullptr, false);
    EXPECT_DOUBLE_EQ(stats["result"].value("length_s", -1.0), c.length_s) << stats;
    const auto past = first_item(p.orvane({"export", "files", path, "--range", "9-", "--dest", dest.string(), "--format", "ndjson"}).out);
    EXPECT_EQ(past["error"].value("message", ""), std::string("the range starts at 9s but the file is ") + c.seconds + "s long") << past;
    const auto shown = p.orvane({"show", "sound", path, "--range", "9-"});
    EXPECT_NE(shown.err.find(std::string("which is ") + c.seconds + " s long"), std::string::npos) << shown.err;
    const auto clip = first_item(p.orvane({"export", "files", path, "--range", "0-", "--dest", dest.string(), "--format", "ndjson"}).out);
    const std::string end = std::string("-0m0") + c.seconds + "s]";
    EXPECT_NE(clip.value("dest", "").find(end), std::string::npos) << clip;
    EXPECT_EQ(clip.value("length_s", -1.0), c.length_s) << clip;
  }
}

}  // namespace
}  // namespace orvane::cli

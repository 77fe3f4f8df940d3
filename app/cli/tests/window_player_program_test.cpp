// The player verbs against the real program with its window (on a virtual
// display): a play the window could not start is the verb's failure, with the
// reason in the command line's English, as the window says it in its notice.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"
#include "test_support/damaged_audio.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::kFoley;

std::string fixture_bytes(const char* name) {
  std::ifstream in(fs::path(ORVANE_AUDIO_FIXTURES) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The window's list shows the sound and has it as its current row. Asked
// again while the window is still starting (its search index not yet there).
bool window_focuses(const testing::TwoLibraryProfile& p, const fs::path& file) {
  if (!orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; },
                                   std::chrono::seconds(60)))
    return false;
  auto selected = [&] {
    auto got = Json::parse(p.orvane({"get", "selection"}).out, nullptr, false);
    if (!got.is_object() || !got["items"].is_array()) return false;
    for (const auto& item : got["items"])
      if (item.value("path", "") == file.string()) return true;
    return false;
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto shown = p.orvane({"show", "sound", file.string(), "--no-focus"});
    EXPECT_EQ(shown.code, 0) << shown.out << shown.err;
    if (orvane::testing::eventually(selected, std::chrono::seconds(6))) return true;
  }
  return false;
}

// Needs a display: run once more on a private virtual one (see CMakeLists.txt).
TEST(WindowPlayer, PlayToggleAnswersAFailedPlayWithItsReason) {
  const char* display = std::getenv("DISPLAY");
  if (!display) {
    const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY");
    if (flag && std::string_view(flag) == "1") FAIL() << "the virtual display is not named";
    GTEST_SKIP() << "no display to open the window on (the suite runs this case again under Xvfb)";
  }
  const std::string flac = fixture_bytes("flac_16_44100_stereo.flac");
  ASSERT_GT(flac.size(), 6000u);
  struct Case {
    const char* name;
    bool without_decoder;
    std::string relative, bytes;
    // The reason the verb gives (empty: it plays), found as the start of the
    // text after "could not play <path>: ".
    std::function<std::string(const testing::TwoLibraryProfile&)> reason;
  };
  std::vector<Case> cases = {
      {"a readable sound plays", false, "Doors/take.wav", orvane::testing::wav_bytes(48000), nullptr},
      {"a FLAC cut before its first frame", false, "Doors/cut.flac", flac.substr(0, 6000),
       [](const testing::TwoLibraryProfile&) { return std::string("the file is damaged"); }},
      {"an MP3 without the decoder libraries", true, "Doors/take.mp3", fixture_bytes("mp3_cbr_128_gapless.mp3"),
       [](const testing::TwoLibraryProfile& p) {
         return "the decoder libraries (FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded, so this compressed "
                "file cannot be decoded here: FFmpeg could not be loaded: " +
                (p.tmp / "no-decoder-libraries").string();
       }},
  };
  // Decodes for a while, then random bytes: it plays the part that decodes.
  cases.push_back({"a FLAC that breaks off after its first part", false, "Doors/late.flac",
                   orvane::testing::late_damaged_audio_files(ORVANE_AUDIO_FIXTURES).front().bytes, nullptr});
  // Whole headers over random bytes: no frame decodes, and the play says so at once.
  for (const auto& file : orvane::testing::damaged_audio_files(ORVANE_AUDIO_FIXTURES))
    if (file.no_frame_decodes)
      cases.push_back({file.name, false, std::string("Doors/") + file.name, file.bytes, [](const testing::TwoLibraryProfile&) {
                         return std::string("the file is damaged: no audio frame in it can be decoded");
                       }});
  // Whether the sound is in the play history.
  const auto in_history = [](const testing::TwoLibraryProfile& p, const fs::path& file) {
    auto got = p.orvane({"search", "sounds", file.string(), "--fields", "in_play_history", "--format", "tsv"});
    return got.out.find("true") != std::string::npos;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TwoLibraryProfile p;
    {
      auto db = infra::database::testing::open_test_db(p.data / "db_v5");
      p.add_file(db, kFoley, 9, c.relative, 1000);
    }
    const fs::path file = p.roots[kFoley] / c.relative;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    // A window that has started before: no first-start guide over the list.
    std::ofstream(p.data / "config.json") << R"({"__schema_version":39,"locale":"en","shownPopups":["user-guide-intro"]})";
    if (c.without_decoder) orvane::testing::hide_decoder_libraries(p);
    orvane::testing::show_window(p, display);
    p.env["ORVANE_AUDIO_NULL"] = "1";
    orvane::testing::LoggedProgram app(ORVANE_PROGRAM, p.env, p.tmp.path());
    ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }, std::chrono::seconds(60)))
        << app.err();
    ASSERT_TRUE(window_focuses(p, file)) << p.orvane({"get", "selection"}).out;

    auto toggled = p.orvane({"play", "toggle"});
    auto reply = Json::parse(toggled.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << toggled.out << toggled.err;
    if (!c.reason) {
      EXPECT_EQ(toggled.code, 0) << toggled.out << toggled.err;
      EXPECT_EQ(reply["result"], Json::parse(R"({"action":"play"})")) << toggled.out;
      EXPECT_TRUE(orvane::testing::eventually([&] { return in_history(p, file); }));
    } else {
      EXPECT_EQ(toggled.code, 4) << toggled.out << toggled.err;
      EXPECT_EQ(reply["error"]["code"], "unreadable") << toggled.out;
      const std::string said = "could not play " + file.string() + ": " + c.reason(p);
      EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with(said)) << toggled.out;
      // A play that never sounded is no play.
      EXPECT_FALSE(in_history(p, file));
    }
    EXPECT_EQ(app.finish(SIGTERM, std::chrono::seconds(60)), 0) << app.err();
  }
}

}  // namespace
}  // namespace orvane::cli

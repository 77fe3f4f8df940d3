// Similar searches from sounds that no wait will make searchable, against a
// running headless program whose analysis has been through its libraries:
// files cut short before their first frame, and the audio model missing.
// Each face of the command line says why at once, never "wait".
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include "platform/local_socket.h"
#include "test_support/cut_audio.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::kFoley;

std::string fixture_head(const char* name, std::size_t bytes) {
  std::ifstream in(fs::path(ORVANE_AUDIO_FIXTURES) / name, std::ios::binary);
  std::string all(std::istreambuf_iterator<char>(in), {});
  return all.substr(0, bytes);
}

TEST(UnanalysableSeedProgram, ASeedTheAnalysisCouldNotReadIsSaidOnEveryVerb) {
  testing::TwoLibraryProfile p;
  const fs::path rain = p.roots[kFoley] / "Rain";
  // As `head -c` leaves them: the headers whole, not one frame of audio.
  std::ofstream(rain / "cut.flac", std::ios::binary) << fixture_head("flac_16_44100_stereo.flac", 6000);
  std::ofstream(rain / "cut.ogg", std::ios::binary) << fixture_head("ogg_vorbis_44100_stereo.ogg", 5000);
  {
    auto db = infra::database::testing::open_test_db(p.data / "db_v5");
    infra::database::testing::lib_exec(
        db, kFoley,
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
        "format_type, sample_rate, bit_depth, channels, duration_ms) VALUES "
        "(11, 'Rain/cut.flac', 'cut.flac', 'flac', 6000, 1769817600, 1769817600, 'FLAC', 44100, 16, 2, 1000), "
        "(12, 'Rain/cut.ogg', 'cut.ogg', 'ogg', 5000, 1769817600, 1769817600, 'OGG', 44100, 16, 2, 1000)");
  }
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  const std::string flac = (rain / "cut.flac").string(), ogg = (rain / "cut.ogg").string();
  const std::string both_failed =
      "the --similar-to sounds could not be analyzed, so a similar search cannot start from them: their files may "
      "be damaged";
  // Until the analysis has reached them they wait (for a model that is not
  // there); then their own fault is told, whatever the model.
  orvane::testing::Finished searched;
  ASSERT_TRUE(orvane::testing::eventually(
      [&] {
        searched = p.orvane({"search", "sounds", "--similar-to", flac, "--similar-to", ogg});
        return searched.err.find(both_failed) != std::string::npos;
      },
      std::chrono::seconds(60)))
      << searched.out << searched.err;
  EXPECT_NE(searched.out.find(R"("code":"unreadable")"), std::string::npos) << searched.out;

  struct Case {
    std::vector<std::string> line;
    std::string says;
  };
  const std::string model = "similar-sound search needs the audio model, which is not installed";
  const Case cases[] = {
      {{"search", "sounds", "--similar-to", flac}, both_failed},
      {{"search", "sounds", "--in", "library:Foley", "--not-similar-to", ogg},
       "the --not-similar-to sounds could not be analyzed"},
      {{"show", "similar", ogg},
       "this sound could not be analyzed, so a similar search cannot start from it: the file may be damaged: " + ogg},
      {{"show", "similar", flac}, "this sound could not be analyzed"},
      {{"search", "sounds", "--similar-to", flac, "--similar-to", (p.roots[kFoley] / "Doors" / "door.wav").string()},
       model},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line[0] + " " + c.line[1] + " " + c.line.back());
    auto got = p.orvane(c.line);
    EXPECT_NE(got.code, 0);
    EXPECT_NE(got.out.find(R"("code":"unreadable")"), std::string::npos) << got.out;
    EXPECT_NE(got.err.find(c.says), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("analysis finishes"), std::string::npos) << "never told to wait: " << got.err;
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// A FLAC whose headers, its frames' too, are whole and whose frames are noise
// in between, each ending in the CRC-16 of its noise: taken into Scratch
// (every frame is whole by its headers and its CRC), then its analysis fails.
// (Were the CRCs the noise's own, as random bytes leave them, it would be
// refused as damaged at once; telling this one would take decoding it, which
// every good file would pay for.)
std::string flac_of_noise() {
  std::string bytes = orvane::testing::fixture_bytes(fs::path(ORVANE_AUDIO_FIXTURES) / "flac_16_44100_stereo.flac");
  constexpr std::size_t kFrameHeader = 16;  // at most, with its CRC-8
  const auto crc16 = [](std::string_view frame) {
    std::uint16_t crc = 0;
    for (char c : frame) {
      crc = static_cast<std::uint16_t>(crc ^ (std::uint16_t{static_cast<unsigned char>(c)} << 8));
      for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
  };
  std::size_t at = orvane::testing::flac_frame_offset(bytes, 0);
  for (unsigned n = 1; at < bytes.size(); ++n) {
    const std::size_t next = orvane::testing::flac_frame_offset(bytes, n);
    for (std::size_t i = at + kFrameHeader; i < next; ++i) bytes[i] = '\x5a';
    const std::uint16_t crc = crc16(std::string_view(bytes).substr(at, next - at - 2));
    bytes[next - 2] = static_cast<char>(crc >> 8);
    bytes[next - 1] = static_cast<char>(crc & 0xFF);
    at = next;
  }
  return bytes;
}

// A Scratch sound the analysis could not read is said at once as the window
// and the assistant say it, never "wait".
TEST(UnanalysableSeedProgram, AScratchSoundTheAnalysisCouldNotReadIsSaidAtOnce) {
  testing::TwoLibraryProfile p;
  const fs::path noise = p.tmp / "noise.flac";
  std::ofstream(noise, std::ios::binary) << flac_of_noise();
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  auto added = p.orvane({"update", "collection", "scratch:", "--add", noise.string()});
  ASSERT_EQ(added.code, 0) << added.out << added.err;
  const std::string failed =
      "the --similar-to sounds could not be analyzed, so a similar search cannot start from them: their files may "
      "be damaged";
  orvane::testing::Finished searched;
  ASSERT_TRUE(orvane::testing::eventually(
      [&] {
        searched = p.orvane({"search", "sounds", "--similar-to", "scratch:#1"});
        return searched.err.find(failed) != std::string::npos;
      },
      std::chrono::seconds(60)))
      << searched.out << searched.err;
  EXPECT_EQ(searched.code, 4);
  EXPECT_NE(searched.out.find(R"("code":"unreadable")"), std::string::npos) << searched.out;
  EXPECT_EQ(searched.err.find("analysis finishes"), std::string::npos) << searched.err;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

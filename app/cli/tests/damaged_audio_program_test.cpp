// Each format damaged in each way, as the command line says it: probe files
// of the file outside the libraries, and the same file in a library under
// real-time updates, listed by search sounds or left out with show sound's
// reason. The real `orvane` against a running headless program.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "cli/verb_errors.h"
#include "platform/local_socket.h"
#include "test_support/damaged_audio.h"
#include "test_support/length_fixtures.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

// What every face makes of a file: listed and playing what it holds, listed
// and said to break off (it plays only the part before), or refused.
enum class Verdict { Listed, ListedDamaged, Refused };

struct Expected {
  Verdict verdict;
  std::string reason;  // Refused: the reason, as probe files and show sound give it
};

TEST(DamagedAudioProgram, EachFormatDamagedEachWayIsSaidAlikeByProbeAndTheScan) {
  const std::string cut_off = kCutOffReason;
  const std::string no_frame = "the file is damaged: no audio frame in it can be decoded";
  const Expected listed{Verdict::Listed, ""}, broken{Verdict::ListedDamaged, ""}, damaged{Verdict::Refused, no_frame};
  // By format, then by damage: a cut keeps what it holds, save an MP4 whose
  // sample table came last; random bytes after a whole start play that start
  // and say they break off; random bytes from the first frame on play nothing.
  // A WAV's samples are any bytes at all: random ones are noise, and play.
  const std::map<std::string, std::map<std::string, Expected>> table = {
      {"MP3", {{"cut", listed}, {"late", broken}, {"start", damaged}}},
      {"FLAC", {{"cut", listed}, {"late", broken}, {"start", damaged}}},
      {"Ogg", {{"cut", listed}, {"late", broken}, {"start", damaged}}},
      // An MP4's samples carry no headers the probe could follow: one whose
      // every sample is random is listed as its tables describe it (a play of
      // it fails as damaged), and the decoder, asked of its last frames, says
      // that it breaks off.
      {"M4A", {{"cut", {Verdict::Refused, cut_off}}, {"late", broken}, {"start", broken}}},
      {"ADTS", {{"cut", listed}, {"late", broken}, {"start", damaged}}},
      {"WAV", {{"cut", listed}, {"late", listed}, {"start", listed}}},
  };
  testing::TwoLibraryProfile p;
  p.scanned_in_own_folder(1, testing::kFoley);
  const auto files = orvane::testing::format_damage_table(ORVANE_AUDIO_FIXTURES);
  ASSERT_EQ(files.size(), 18u);
  const fs::path loose = p.tmp / "loose";
  fs::create_directories(loose);
  for (const auto& file : files) std::ofstream(loose / file.name, std::ios::binary) << file.bytes;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  // The same files join the library by themselves.
  const fs::path shelf = p.roots[testing::kFoley] / "Damaged";
  fs::create_directories(shelf);
  for (const auto& file : files) fs::copy_file(loose / file.name, shelf / file.name);

  const std::string breaks_off = std::string(R"("damaged":")") + kBreaksOffNote + "\"";
  std::size_t to_list = 0;
  for (const auto& file : files) to_list += table.at(file.format).at(file.damage).verdict != Verdict::Refused;
  auto listed_count = [&] {
    return p.shell("\"$ORVANE\" search sounds --in library:Foley --all --format paths 2>/dev/null | grep -c /Damaged/").out;
  };
  EXPECT_TRUE(orvane::testing::eventually([&] { return listed_count() == std::to_string(to_list) + "\n"; },
                                          orvane::testing::patient(std::chrono::seconds(40))))
      << listed_count();
  for (const auto& file : files) {
    const Expected& want = table.at(file.format).at(file.damage);
    SCOPED_TRACE(std::string(file.format) + ", " + file.damage + ": " + file.name);
    const std::string outside = (loose / file.name).string(), inside = (shelf / file.name).string();
    auto probed = p.orvane({"probe", "files", outside});
    auto found = p.orvane({"search", "sounds", inside, "--format", "ids"});
    if (want.verdict == Verdict::Refused) {
      EXPECT_EQ(probed.code, 4) << probed.out << probed.err;
      EXPECT_NE(probed.out.find(R"("reason":")" + want.reason + "\""), std::string::npos) << probed.out;
      EXPECT_EQ(found.out, "") << "listed";
      auto shown = p.orvane({"show", "sound", inside});
      EXPECT_NE(shown.err.find("(the scan leaves it out: Orvane cannot read it as audio: " + want.reason + ")"),
                std::string::npos)
          << shown.err;
      continue;
    }
    EXPECT_EQ(probed.code, 0) << probed.out << probed.err;
    EXPECT_NE(probed.out.find(R"("readable":true)"), std::string::npos) << probed.out;
    EXPECT_EQ(probed.out.find(breaks_off) != std::string::npos, want.verdict == Verdict::ListedDamaged) << probed.out;
    EXPECT_NE(found.out, "") << "not listed: " << found.err;
  }
}

// A complete raw AAC stream however short is a sound: one, two and three
// frames each hold one frame past the encoder's priming, and each is
// readable and listed at it (1,024 frames: 0.023 s).
TEST(DamagedAudioProgram, AShortCompleteAacStreamIsListedAtItsLastFrame) {
  testing::TwoLibraryProfile p;
  p.scanned_in_own_folder(1, testing::kFoley);
  orvane::testing::TempDir made;
  std::vector<fs::path> short_ones;
  for (const auto& f : orvane::testing::adts_length_fixtures(made, ORVANE_AUDIO_FIXTURES))
    if (f.frames == 1024) short_ones.push_back(f.path);
  ASSERT_EQ(short_ones.size(), 4u);
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const fs::path shelf = p.roots[testing::kFoley] / "Short";
  fs::create_directories(shelf);
  for (const auto& path : short_ones) fs::copy_file(path, shelf / path.filename());
  auto listed_count = [&] {
    return p.shell("\"$ORVANE\" search sounds --in library:Foley --all --format paths 2>/dev/null | grep -c /Short/").out;
  };
  EXPECT_TRUE(orvane::testing::eventually([&] { return listed_count() == std::to_string(short_ones.size()) + "\n"; },
                                          orvane::testing::patient(std::chrono::seconds(40))))
      << listed_count();
  for (const auto& path : short_ones) {
    SCOPED_TRACE(path.filename().string());
    auto probed = p.orvane({"probe", "files", path.string()});
    EXPECT_EQ(probed.code, 0) << probed.out << probed.err;
    auto found = p.orvane({"search", "sounds", (shelf / path.filename()).string(), "--fields", "length_s"});
    EXPECT_NE(found.out.find(R"("length_s":0.023)"), std::string::npos) << found.out << found.err;
  }
}

}  // namespace
}  // namespace orvane::cli

namespace orvane::cli {
namespace {

// The paths `search sounds --where` lists in Foley.
std::string listed_where(const testing::TwoLibraryProfile& p, const std::string& where) {
  return p.orvane({"search", "sounds", "--in", "library:Foley", "--where", where, "--all", "--format", "paths"}).out;
}

// A FLAC whose header says 0.2 s of its 3.2 s, listed at 0.2 s by the scan,
// and the program killed right after the analysis put its length right,
// while the run goes on with longer sounds: after the restart the search
// finds it by the length its row shows, and not by the header's, as after a
// second restart.
TEST(DamagedAudioProgram, ALengthTheAnalysisCorrectedIsSearchedByAfterAKill) {
  testing::TwoLibraryProfile p;
  const fs::path root = p.roots[testing::kFoley];
  const fs::path hit = root / "Hits" / "hit.flac";
  fs::create_directories(hit.parent_path());
  orvane::testing::write_text(hit, orvane::testing::with_flac_total(
      orvane::testing::fixture_bytes(fs::path(ORVANE_AUDIO_FIXTURES) / "flac_burst_then_silence.flac"), 8820));
  // Longer sounds the run takes after the FLAC, the smallest file.
  fs::create_directories(root / "Long");
  for (int i = 0; i < 6; ++i) std::ofstream(root / "Long" / ("long" + std::to_string(i) + ".wav"), std::ios::binary)
      << orvane::testing::wav_bytes(48000 * 40, 48000, static_cast<char>(1 + i));
  p.scanned_in_own_folder(1, testing::kFoley);
  // The length its row shows, as the list gives it.
  const auto row_length = [&] {
    return p.orvane({"search", "sounds", hit.string(), "--fields", "length_s", "--format", "ndjson"}).out;
  };
  const std::string corrected = R"("length_s":3.2)";
  {
    orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return row_length().find(corrected) != std::string::npos; },
                                            orvane::testing::patient(std::chrono::seconds(40))))
        << row_length();
    app.signal(SIGKILL);
    app.wait();
  }
  for (const char* start : {"the restart", "a second restart"}) {
    SCOPED_TRACE(start);
    testing::RunningProgram app(p);
    ASSERT_TRUE(app.ready());
    EXPECT_TRUE(orvane::testing::eventually([&] { return listed_where(p, "length>=3").find(hit.string()) != std::string::npos; },
                                            orvane::testing::patient(std::chrono::seconds(30))))
        << listed_where(p, "length>=3");
    EXPECT_EQ(listed_where(p, "length<1").find(hit.string()), std::string::npos) << listed_where(p, "length<1");
    EXPECT_NE(row_length().find(corrected), std::string::npos) << row_length();
  }
}

}  // namespace
}  // namespace orvane::cli

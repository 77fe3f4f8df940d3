#pragma once
// Files whose headers count less than they decode, made from the audio
// fixtures: a FLAC whose STREAMINFO stops at its burst, FLACs with a second
// take joined on (after one as long, and after a longer one), Ogg Vorbis
// streams chained, MP3 files one after another.
// `frames` is what FFmpeg decodes of each; `header` what a header says, where
// it says less.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support/flac_bytes.h"
#include "test_support/temp_dir.h"

namespace orvane::testing {

struct LengthFixture {
  const char* name;
  std::filesystem::path path;
  std::uint64_t frames;  // decoded, at 44.1 kHz
  std::uint64_t header;  // the first header's count
};

inline std::string fixture_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the files into `dir`; `fixtures` is the audio fixture folder.
inline std::vector<LengthFixture> length_fixtures(const TempDir& dir, const std::filesystem::path& fixtures) {
  const auto write = [&](const char* name, const std::string& bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const std::string stereo = fixture_bytes(fixtures / "flac_16_44100_stereo.flac");  // 44100 frames
  // The second take's frames, after the first's metadata blocks.
  std::size_t frames_at = 4;
  for (bool last = false; !last;) {
    last = (static_cast<unsigned char>(stereo[frames_at]) & 0x80) != 0;
    frames_at += 4 + ((std::size_t(static_cast<unsigned char>(stereo[frames_at + 1])) << 16) |
                      (std::size_t(static_cast<unsigned char>(stereo[frames_at + 2])) << 8) |
                      static_cast<unsigned char>(stereo[frames_at + 3]));
  }
  // 8,820 frames of noise, then 3 s of digital silence.
  const std::string burst = fixture_bytes(fixtures / "flac_burst_then_silence.flac");
  return {
      {"FLAC whose header counts its burst only", write("burst.flac", with_flac_total(burst, 8820)),
       8820 + 3 * 44100, 8820},
      {"FLAC with a second take joined on", write("joined.flac", stereo + stereo.substr(frames_at)), 2 * 44100,
       44100},
      // The joined take's frames number from 0 again, below the first's count.
      {"FLAC with a take joined on after a long first one",
       write("joined-long.flac", burst + stereo.substr(frames_at)), 8820 + 3 * 44100 + 44100, 8820 + 3 * 44100},
      {"chained Ogg Vorbis",
       write("chained.ogg", fixture_bytes(fixtures / "ogg_vorbis_44100_stereo.ogg") +
                                fixture_bytes(fixtures / "ogg_vorbis_cover_art.ogg")),
       88072, 44100},
      {"MP3 files one after another",
       write("joined.mp3", fixture_bytes(fixtures / "mp3_cbr_128_gapless.mp3") +
                               fixture_bytes(fixtures / "mp3_vbr_v2_gapless.mp3")),
       92207, 44100},
  };
}

// Raw ADTS streams of the first 1 to 5 frames of the 44.1 kHz stereo AAC
// fixture: the usual 2048 frames of priming are dropped from each, as from
// any AAC without a record of its own, but never its last frame, which
// leaves 1024, 1024, 1024, 2048 and 3072 frames. The fixture is encoded
// afresh by each build, so one kept frame is among them too: one whose bytes
// FFmpeg's own guess takes for MPEG-TS.
struct AdtsLengthFixture {
  const char* name;
  std::filesystem::path path;
  std::uint64_t frames;  // after the priming
};

inline std::vector<AdtsLengthFixture> adts_length_fixtures(const TempDir& dir, const std::filesystem::path& fixtures) {
  const std::string adts = fixture_bytes(fixtures / "aac_adts_44100_stereo.aac");
  const auto first_frames = [&](std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < count && pos + 7 <= adts.size(); ++i) {
      const auto b = [&](std::size_t k) { return std::size_t(static_cast<unsigned char>(adts[pos + k])); };
      pos += ((b(3) & 0x03) << 11) | (b(4) << 3) | (b(5) >> 5);
    }
    const auto path = dir.path() / ("adts_" + std::to_string(count) + "_frames.aac");
    std::ofstream(path, std::ios::binary) << adts.substr(0, pos);
    return path;
  };
  const auto kept = [&](const char* name) {
    const auto path = dir.path() / name;
    std::filesystem::copy_file(std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/audio" / name, path);
    return path;
  };
  return {
      {"one ADTS frame FFmpeg's guess takes for MPEG-TS", kept("adts_frame_probed_as_mpegts.aac"), 1024},
      {"one ADTS frame", first_frames(1), 1024},
      {"two ADTS frames", first_frames(2), 1024},
      {"three ADTS frames", first_frames(3), 1024},
      {"four ADTS frames", first_frames(4), 2048},
      {"five ADTS frames", first_frames(5), 3072},
  };
}

}  // namespace orvane::testing

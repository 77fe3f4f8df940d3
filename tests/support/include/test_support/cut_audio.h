#pragma once
// Files cut off with too little audio left, made from the audio fixtures as
// `head -c` makes them: FLACs and an Ogg Vorbis cut before their first whole
// frame (their headers still count a second), WAV heads of 300 and 6,000
// bytes (under a tenth of a second), three ADTS frames and part of the fourth
// (1,024 frames once the priming is dropped), an empty file; and one cut file
// that keeps enough, of each kind.
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/length_fixtures.h"

namespace orvane::testing {

struct CutFile {
  const char* name;
  std::string bytes;
  bool too_little;  // every face refuses it
};

inline std::vector<CutFile> cut_audio_files(const std::filesystem::path& fixtures) {
  const std::string flac = fixture_bytes(fixtures / "flac_16_44100_stereo.flac");
  const std::string ogg = fixture_bytes(fixtures / "ogg_vorbis_44100_stereo.ogg");
  const std::string wav = fixture_bytes(fixtures / "wav_16_44100_stereo.wav");
  const std::string adts = fixture_bytes(fixtures / "aac_adts_44100_stereo.aac");
  return {
      {"cut.flac", flac.substr(0, 6000), true},          // in its metadata
      {"first-frame.flac", flac.substr(0, 9300), true},  // in its first frame
      {"cut.ogg", ogg.substr(0, 6000), true},
      {"headers.ogg", ogg.substr(0, 300), true},
      {"head300.wav", wav.substr(0, 300), true},
      {"head6000.wav", wav.substr(0, 6000), true},
      {"three.aac", adts.substr(0, 1200), true},
      {"empty.wav", "", true},
      {"half.wav", wav.substr(0, 44 + 88200), false},  // half a second left
      {"most.flac", flac.substr(0, 30000), false},      // five whole frames
  };
}

}  // namespace orvane::testing

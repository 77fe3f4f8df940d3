// FFmpeg's libraries are loaded by the first decode, not by reading headers:
// a scan of compressed files must not carry them (over a hundred shared
// libraries) in its memory. Each check runs in a fresh process of its own, so
// that no earlier test has loaded them already.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_core/compressed_reader.h"
#include "audio_core/probe.h"

namespace orvane::audio_core {
namespace {

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;

bool decoder_library_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libavcodec.so") != std::string::npos) return true;
  }
  return false;
}

// Exit codes of the child: what went wrong, as the parent reports it.
enum Outcome { kFine = 0, kLoadedByProbe = 3, kProbeFailed = 4, kDecodeFailed = 5, kNotLoaded = 6 };

[[noreturn]] void probe_then_decode() {
  const std::vector<std::string> compressed = {
      "mp3_cbr_128_gapless.mp3", "flac_16_44100_stereo.flac", "ogg_vorbis_44100_stereo.ogg",
      "m4a_aac_44100_stereo.m4a", "aac_adts_44100_stereo.aac"};
  AudioFileInfo last;
  for (const auto& name : compressed) {
    auto info = parse_audio_file(kFixtures / name);
    if (!info) ::_exit(kProbeFailed);
    if (decoder_library_mapped()) ::_exit(kLoadedByProbe);
    last = *info;
  }
  auto reader = open_compressed_reader(kFixtures / compressed.back(), last);
  if (!reader) ::_exit(kDecodeFailed);
  std::vector<float> buffer(1024 * reader->channels());
  auto got = read_compressed_frames(*reader, buffer.data(), buffer.size());
  if (!got || *got == 0) ::_exit(kDecodeFailed);
  ::_exit(decoder_library_mapped() ? kFine : kNotLoaded);
}

TEST(DecoderLoading, HeadersAloneLoadNoDecoderLibraryAndTheFirstDecodeLoadsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(probe_then_decode(), ::testing::ExitedWithCode(kFine), "")
      << "3: loaded by reading headers, 4: a probe failed, 5: decoding failed, 6: decoded "
         "without the library mapped";
}

}  // namespace
}  // namespace orvane::audio_core

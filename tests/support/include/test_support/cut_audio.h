#pragma once
// Files cut off with too little audio left, made from the audio fixtures as
// `head -c` makes them: FLACs and an Ogg Vorbis cut before their first whole
// frame (their headers still count a second), an Ogg Vorbis cut at the edge
// of a page under a tenth of a second in, WAV heads of 300 and 6,000 bytes
// (under a tenth of a second), three ADTS frames and part of the fourth
// (1,024 frames once the priming is dropped), MP3 heads inside the VBR
// header's frame and after four audio frames (their VBR headers still count a
// second), an empty file, an M4A whose moov comes last cut in its audio and
// in its sound track's tables, a raw AAC stream cut inside its first frame;
// and cut files that keep enough (a FLAC cut right after its second frame
// among them, and an M4A whose moov lost only padding after its sound
// track).
#include <cstdint>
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

// The bytes of an Ogg file up to the end of its last page whose granule
// position lies in (0, `below`): a cut at a page's edge.
inline std::string ogg_cut_at_page_edge(const std::string& ogg, std::uint64_t below) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(ogg[at]); };
  std::size_t keep = 0;
  for (std::size_t at = 0; at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0;) {
    std::uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | byte(at + 6 + static_cast<std::size_t>(i));
    const std::size_t segments = byte(at + 26);
    std::size_t end = at + 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) end += byte(at + 27 + i);
    if (granule > 0 && granule < below) keep = end;
    at = end;
  }
  return ogg.substr(0, keep);
}

// Where frame `n` of a FLAC file of fixed blocks starts (its frame number in
// one byte), past its metadata; the file's size when there is none.
inline std::size_t flac_frame_offset(const std::string& flac, unsigned n) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(flac[at]); };
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= flac.size();) {
    last = (byte(at) & 0x80) != 0;
    at += 4 + ((std::size_t{byte(at + 1)} << 16) | (std::size_t{byte(at + 2)} << 8) | byte(at + 3));
  }
  for (; at + 5 <= flac.size(); ++at)
    if (byte(at) == 0xFF && byte(at + 1) == 0xF8 && byte(at + 4) == n) return at;
  return flac.size();
}

// An MP4 whose `moov` comes last, grown by a `free` atom of `n` bytes at its
// end, as taggers leave room for tags to come.
inline std::string mp4_with_moov_padding(const std::string& mp4, std::uint32_t n) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(mp4[at]); };
  std::string out = mp4;
  for (std::size_t at = 0; at + 8 <= mp4.size();) {
    const std::uint32_t size = (std::uint32_t{byte(at)} << 24) | (std::uint32_t{byte(at + 1)} << 16) |
                               (std::uint32_t{byte(at + 2)} << 8) | byte(at + 3);
    if (size < 8) break;
    if (mp4.compare(at + 4, 4, "moov") == 0 && at + size == mp4.size()) {
      const auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
      };
      out.replace(at, 4, be32(size + n));
      return out + be32(n) + "free" + std::string(n - 8, '\0');
    }
    at += size;
  }
  return out;
}

inline std::vector<CutFile> cut_audio_files(const std::filesystem::path& fixtures) {
  const std::string flac = fixture_bytes(fixtures / "flac_16_44100_stereo.flac");
  const std::string ogg = fixture_bytes(fixtures / "ogg_vorbis_44100_stereo.ogg");
  const std::string wav = fixture_bytes(fixtures / "wav_16_44100_stereo.wav");
  const std::string adts = fixture_bytes(fixtures / "aac_adts_44100_stereo.aac");
  // 128 kbit/s at 44.1 kHz: frames of 417 or 418 bytes, the first the VBR header's.
  const std::string mp3 = fixture_bytes(fixtures / "mp3_cbr_128_gapless.mp3");
  const std::string vbr = fixture_bytes(fixtures / "mp3_vbr_v2_gapless.mp3");
  // FFmpeg's own output: its moov (the sample table) last, after the audio.
  const std::string m4a = fixture_bytes(fixtures / "m4a_aac_44100_stereo.m4a");
  return {
      {"cut.flac", flac.substr(0, 6000), true},          // in its metadata
      {"first-frame.flac", flac.substr(0, 9300), true},  // in its first frame
      {"cut.ogg", ogg.substr(0, 6000), true},
      {"headers.ogg", ogg.substr(0, 300), true},
      {"head300.wav", wav.substr(0, 300), true},
      {"head6000.wav", wav.substr(0, 6000), true},
      {"three.aac", adts.substr(0, 1200), true},
      {"head300.mp3", mp3.substr(0, 300), true},
      {"four-frames.mp3", mp3.substr(0, 5 * 418 + 10), true},  // 0.079 s once the delay is dropped
      {"page-edge.ogg", ogg_cut_at_page_edge(fixture_bytes(fixtures / "ogg_vorbis_short_pages.ogg"), 4410), true},
      {"empty.wav", "", true},
      {"in-mdat.m4a", m4a.substr(0, m4a.size() / 2), true},  // no moov: nothing can be read
      {"in-moov.m4a", m4a.substr(0, m4a.size() - 200), true},  // in its sound track's sample table
      {"head300.aac", adts.substr(0, 300), true},              // in its first frame, of 304 bytes
      {"half.wav", wav.substr(0, 44 + 88200), false},  // half a second left
      {"most.flac", flac.substr(0, 30000), false},      // five whole frames
      {"two-frames.flac", flac.substr(0, flac_frame_offset(flac, 2)), false},  // 8,192 frames, the last one whole
      {"half.mp3", vbr.substr(0, vbr.size() / 2), false},
      // Only the last 2,000 bytes of its moov, which follows all its audio,
      // are gone: its sound track is whole.
      {"moov-tail.m4a", mp4_with_moov_padding(m4a, 4000).substr(0, m4a.size() + 4000 - 2000), false},
  };
}

}  // namespace orvane::testing

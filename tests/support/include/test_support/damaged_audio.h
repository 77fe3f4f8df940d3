#pragma once
// Files whose headers are whole but whose audio is random bytes, made from the
// audio fixtures: a FLAC kept to the end of its metadata blocks, an MP3 kept
// to the end of its VBR header's frame, an Ogg Vorbis kept to the end of its
// header pages, and each of them kept one header further (to the end of the
// first audio frame's or page's own header, which looks whole), a FLAC whose
// every frame header is kept over random frames (also with no frame sizes in
// its STREAMINFO, as a FLAC written to a pipe), a raw AAC stream kept to the
// end of its first frame's header, each filled
// to its size with random bytes (no audio frame decodes from any of them);
// and a WAV whose samples are random, which is sound (noise) and plays, and a
// FLAC whose first four frames are random, of which the rest plays. Also
// files damaged after their first 30 % or after their first four frames.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support/cut_audio.h"
#include "test_support/flac_bytes.h"
#include "test_support/length_fixtures.h"

namespace orvane::testing {

struct DamagedFile {
  const char* name;
  std::string bytes;
  bool no_frame_decodes;  // every face refuses it as damaged
};

// `n` random bytes, the same for the same seed.
inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Where an Ogg file's first page holding audio (a granule past 0) starts.
inline std::size_t ogg_audio_offset(const std::string& ogg) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(ogg[at]); };
  for (std::size_t at = 0; at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0;) {
    std::uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | byte(at + 6 + static_cast<std::size_t>(i));
    if (granule != ~std::uint64_t{0} && granule > 0) return at;
    const std::size_t segments = byte(at + 26);
    std::size_t end = at + 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) end += byte(at + 27 + i);
    at = end;
  }
  return ogg.size();
}

// Where an MP3 file's first frame starts: past its leading ID3v2 tag.
inline std::size_t mp3_first_frame_offset(const std::string& mp3) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(mp3[at]); };
  if (mp3.compare(0, 3, "ID3") != 0) return 0;
  return 10 + ((std::size_t{byte(6)} << 21) | (std::size_t{byte(7)} << 14) | (std::size_t{byte(8)} << 7) | byte(9));
}

// Where the frame after an MPEG-1 Layer III file's first one starts (past
// its leading ID3v2 tag).
inline std::size_t mp3_second_frame_offset(const std::string& mp3) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(mp3[at]); };
  const std::size_t at = mp3_first_frame_offset(mp3);
  static constexpr unsigned kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr unsigned kRates[3] = {44100, 48000, 32000};
  const unsigned kbps = kKbps[byte(at + 2) >> 4], rate = kRates[(byte(at + 2) >> 2) & 0x03];
  return at + 144000 * kbps / rate + ((byte(at + 2) >> 1) & 0x01);
}

// Where the header of frame `n` of a FLAC file of fixed blocks ends (its
// CRC-8 included).
inline std::size_t flac_header_end(const std::string& flac, unsigned n) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(flac[at]); };
  std::size_t at = flac_frame_offset(flac, n);
  const unsigned block = byte(at + 2) >> 4, rate = byte(at + 2) & 0x0F;
  at += 4;
  const unsigned lead = byte(at);
  std::size_t coded = 1;
  for (unsigned bit = 0x80; lead >= 0x80 && (lead & (bit >> 1)); bit >>= 1) ++coded;
  at += coded;
  at += block == 6 ? 1 : block == 7 ? 2 : 0;
  at += rate == 12 ? 1 : rate == 13 || rate == 14 ? 2 : 0;
  return at + 1;
}

// Where the first frame header of a FLAC file ends: the header is whole, and
// what it says of the frame is all that is.
inline std::size_t flac_first_header_end(const std::string& flac) { return flac_header_end(flac, 0); }

// A FLAC of fixed blocks whose frames from `first` up to `last` (all that
// follow, by default) keep their headers and have the rest random (their
// CRC-16 with it).
inline std::string flac_noise_in_frames(const std::string& flac, unsigned seed, unsigned first = 0,
                                        unsigned last = ~0u) {
  std::string out = flac;
  for (unsigned n = first; n < last && flac_frame_offset(flac, n) < flac.size(); ++n) {
    const std::size_t from = flac_header_end(flac, n), to = flac_frame_offset(flac, n + 1);
    out.replace(from, to - from, random_bytes(to - from, seed + n));
  }
  return out;
}

// A FLAC of fixed blocks whose frame headers are all kept and the rest of
// each frame random (its CRC-16 with it).
inline std::string flac_headers_over_noise(const std::string& flac, unsigned seed) {
  return flac_noise_in_frames(flac, seed);
}

// Where an Ogg page's payload starts: past its header and segment table.
inline std::size_t ogg_payload_offset(const std::string& ogg, std::size_t page) {
  return page + 27 + static_cast<unsigned char>(ogg[page + 26]);
}

// `bytes` kept up to `keep` and filled to their size with random bytes.
inline std::string with_random_tail(const std::string& bytes, std::size_t keep, unsigned seed) {
  return bytes.substr(0, keep) + random_bytes(bytes.size() - keep, seed);
}

inline std::vector<DamagedFile> damaged_audio_files(const std::filesystem::path& fixtures) {
  const std::string flac = fixture_bytes(fixtures / "flac_16_44100_stereo.flac");
  const std::string mp3 = fixture_bytes(fixtures / "mp3_cbr_128_gapless.mp3");
  const std::string plain = fixture_bytes(fixtures / "mp3_cbr_128_plain.mp3");
  const std::string ogg = fixture_bytes(fixtures / "ogg_vorbis_44100_stereo.ogg");
  const std::string paged = fixture_bytes(fixtures / "ogg_vorbis_short_pages.ogg");
  const std::string wav = fixture_bytes(fixtures / "wav_16_44100_stereo.wav");
  const std::string adts = fixture_bytes(fixtures / "aac_adts_44100_stereo.aac");
  return {
      {"garbage.flac", with_random_tail(flac, flac_frame_offset(flac, 0), 1), true},
      {"garbage.mp3", with_random_tail(mp3, mp3_second_frame_offset(mp3), 2), true},
      {"garbage.ogg", with_random_tail(ogg, ogg_audio_offset(ogg), 3), true},
      {"frame-header.flac", with_random_tail(flac, flac_first_header_end(flac), 8), true},
      {"frame-header.mp3", with_random_tail(mp3, mp3_second_frame_offset(mp3) + 4, 9), true},
      {"plain-frame-header.mp3", with_random_tail(plain, mp3_first_frame_offset(plain) + 4, 11), true},
      // Its one audio page is its last; the other's first is one of many.
      {"page-header.ogg", with_random_tail(ogg, ogg_payload_offset(ogg, ogg_audio_offset(ogg)), 10), true},
      {"pages-header.ogg", with_random_tail(paged, ogg_payload_offset(paged, ogg_audio_offset(paged)), 12), true},
      {"noise-frames.flac", flac_headers_over_noise(flac, 14), true},
      // As a FLAC written to a pipe leaves it: no frame sizes in STREAMINFO.
      {"pipe-noise-frames.flac", with_flac_frame_sizes_unrecorded(flac_headers_over_noise(flac, 15)), true},
      // Its first four frames random: the decoder drops them and plays the
      // rest.
      {"four-frames-noise.flac", flac_noise_in_frames(flac, 16, 0, 4), false},
      // An ADTS stream has no header but its first frame's.
      {"frame-header.aac", with_random_tail(adts, (static_cast<unsigned char>(adts[1]) & 0x01) ? 7 : 9, 13), true},
      {"noise.wav", with_random_tail(wav, 44, 4), false},
  };
}

// Files whose first 30 % are whole and the rest random bytes (a FLAC, an
// MP3, an Ogg Vorbis of many pages): each plays the part that decodes, and
// is damaged.
inline std::vector<DamagedFile> late_damaged_audio_files(const std::filesystem::path& fixtures) {
  const std::string flac = fixture_bytes(fixtures / "flac_16_44100_stereo.flac");
  const std::string mp3 = fixture_bytes(fixtures / "mp3_cbr_128_gapless.mp3");
  // Of many audio pages: a second's Ogg holds one, and the decoder drops a
  // page whose bytes are not its own whole, so none of it would play.
  const std::string ogg = fixture_bytes(fixtures / "ogg_vorbis_short_pages.ogg");
  return {
      {"late.flac", with_random_tail(flac, flac.size() * 3 / 10, 5), false},
      {"late.mp3", with_random_tail(mp3, mp3.size() * 3 / 10, 6), false},
      // Its header pages take some of the file: 30 % of its audio pages.
      {"late.ogg", with_random_tail(ogg, ogg_audio_offset(ogg) + (ogg.size() - ogg_audio_offset(ogg)) * 3 / 10, 7), false},
      // Its frame headers kept over random frames after the first four.
      {"late-frames.flac", flac_noise_in_frames(flac, 17, 4), false},
  };
}

// Where an MP4 file's `mdat` payload lies (its first top-level one), as
// [begin, end); the file's size twice when it has none.
inline std::pair<std::size_t, std::size_t> mp4_mdat_payload(const std::string& mp4) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(mp4[at]); };
  for (std::size_t at = 0; at + 8 <= mp4.size();) {
    const std::size_t size = (std::size_t{byte(at)} << 24) | (std::size_t{byte(at + 1)} << 16) |
                             (std::size_t{byte(at + 2)} << 8) | byte(at + 3);
    if (size < 8) break;
    if (mp4.compare(at + 4, 4, "mdat") == 0) return {at + 8, std::min(at + size, mp4.size())};
    at += size;
  }
  return {mp4.size(), mp4.size()};
}

// `bytes` with [from, to) replaced by as many random bytes.
inline std::string with_random_span(const std::string& bytes, std::size_t from, std::size_t to, unsigned seed) {
  return bytes.substr(0, from) + random_bytes(to - from, seed) + bytes.substr(to);
}

// One format's file damaged in each way a download, a disk or a copy damages
// one: cut off 30 % into its audio, random bytes from there on (the part
// holding the audio only: an MP4's sample table, which comes last, is kept),
// and random bytes from its first audio frame on (past the first ADTS frame's
// own header, which is all an ADTS stream has of a header).
struct FormatDamage {
  const char* format;
  const char* damage;  // "cut", "late" or "start"
  std::string name;
  std::string bytes;
};

inline std::vector<FormatDamage> format_damage_table(const std::filesystem::path& fixtures) {
  struct Format {
    const char* format;
    const char* ext;
    std::string bytes;
    std::size_t audio_begin, audio_end;  // the bytes that hold its audio frames
  };
  const std::string flac = fixture_bytes(fixtures / "flac_16_44100_stereo.flac");
  const std::string mp3 = fixture_bytes(fixtures / "mp3_cbr_128_gapless.mp3");
  // Of many audio pages: a second's Ogg holds one.
  const std::string ogg = fixture_bytes(fixtures / "ogg_vorbis_short_pages.ogg");
  // FFmpeg's own output: its moov (the sample table) last, after the audio.
  const std::string m4a = fixture_bytes(fixtures / "m4a_aac_44100_stereo.m4a");
  const std::string adts = fixture_bytes(fixtures / "aac_adts_44100_stereo.aac");
  const std::string wav = fixture_bytes(fixtures / "wav_16_44100_stereo.wav");
  const auto [mdat_begin, mdat_end] = mp4_mdat_payload(m4a);
  const std::size_t adts_header = (static_cast<unsigned char>(adts[1]) & 0x01) ? 7 : 9;
  const std::vector<Format> formats = {
      {"MP3", "mp3", mp3, mp3_second_frame_offset(mp3), mp3.size()},
      {"FLAC", "flac", flac, flac_frame_offset(flac, 0), flac.size()},
      {"Ogg", "ogg", ogg, ogg_audio_offset(ogg), ogg.size()},
      {"M4A", "m4a", m4a, mdat_begin, mdat_end},
      {"ADTS", "aac", adts, adts_header, adts.size()},
      {"WAV", "wav", wav, 44, wav.size()},
  };
  std::vector<FormatDamage> out;
  unsigned seed = 100;
  for (const auto& f : formats) {
    const std::size_t at = f.audio_begin + (f.audio_end - f.audio_begin) * 3 / 10;
    const std::string stem = std::string(f.format);
    out.push_back({f.format, "cut", "cut-" + stem + "." + f.ext, f.bytes.substr(0, at)});
    out.push_back({f.format, "late", "late-" + stem + "." + f.ext, with_random_span(f.bytes, at, f.audio_end, ++seed)});
    out.push_back({f.format, "start", "start-" + stem + "." + f.ext,
                   with_random_span(f.bytes, f.audio_begin, f.audio_end, ++seed)});
  }
  return out;
}

}  // namespace orvane::testing

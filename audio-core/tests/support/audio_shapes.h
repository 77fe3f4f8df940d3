#pragma once
// Byte shapes of tool-made files seen in the wild, made from the fixtures by
// changing a few bytes: the table of shapes in the playback tests reads them,
// and the audio fuzz targets start from them (fuzz/make_shape_seeds.cpp).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "read/bytes.h"
#include "support/audio_builders.h"

namespace orvane::audio_core::testing::shapes {

inline std::size_t found_at(std::size_t at, std::string_view what) {
  if (at == std::string::npos)
    throw std::logic_error(std::string("shape: no ") + std::string(what));
  return at;
}

inline std::size_t id3v2_end(const Bytes& file) {
  const auto b = bytes::as_bytes(file);
  return file.compare(0, 3, "ID3") == 0 ? 10 + std::size_t{bytes::syncsafe32(b, 6)} : 0;
}

// `count` bytes of junk between the leading ID3v2 tag and the first frame.
inline Bytes junk_after_id3(Bytes file, std::size_t count) {
  file.insert(id3v2_end(file), count, '\0');
  return file;
}

// Offset of the Xing/Info header in the first frame.
inline std::size_t vbr_header_at(const Bytes& file) {
  return found_at(file.find("Info", id3v2_end(file)), "Info header");
}

// The VBR header's frame count (FFmpeg's Info header has the count flag).
inline Bytes vbr_frame_count(Bytes file, std::uint32_t frames) {
  file.replace(vbr_header_at(file) + 8, 4, be32(frames));
  return file;
}

// The LAME-format tag's 12-bit padding (FFmpeg names itself "Lavc" there).
inline Bytes lame_padding(Bytes file, std::uint16_t padding) {
  const std::size_t at = found_at(file.find("Lavc", vbr_header_at(file)), "LAME tag");
  file[at + 22] = char((file[at + 22] & 0xF0) | (padding >> 8));
  file[at + 23] = char(padding & 0xFF);
  return file;
}

inline Bytes id3v1_appended(const Bytes& file) { return file + "TAG" + Bytes(125, '\0'); }

// The leading ID3v2 tag and the first `count` frames of an MPEG-1 Layer III
// file, the rest dropped.
inline Bytes first_frames(const Bytes& file, std::size_t count) {
  constexpr std::uint32_t kKbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
  constexpr std::uint32_t kRates[4] = {44100, 48000, 32000, 0};
  std::size_t at = id3v2_end(file);
  for (std::size_t i = 0; i < count && at + 4 <= file.size(); ++i) {
    const auto b2 = static_cast<std::uint8_t>(file[at + 2]);
    const std::uint32_t kbps = kKbps[b2 >> 4], rate = kRates[(b2 >> 2) & 3];
    if (static_cast<std::uint8_t>(file[at]) != 0xFF || kbps == 0 || rate == 0)
      throw std::logic_error("shape: no MPEG-1 Layer III frame");
    at += 144 * kbps * 1000 / rate + ((b2 >> 1) & 1);
  }
  return file.substr(0, std::min(at, file.size()));
}

// The last `count` bytes cut off, as by `truncate -s -<count>`.
inline Bytes cut_end(Bytes file, std::size_t count) {
  file.resize(file.size() > count ? file.size() - count : 0);
  return file;
}

// The 16.16 rate field of the first sample entry of `type`.
inline Bytes entry_rate(Bytes file, std::string_view type, std::uint32_t rate) {
  const std::size_t entry = found_at(file.find(type, file.find("stsd")), "sample entry");
  file.replace(entry + 4 + 24, 4, be32(rate << 16));
  return file;
}

// MSB-first bits, for configurations that are not whole bytes.
class BitWriter {
 public:
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (used_ % 8 == 0) out_.push_back('\0');
      if ((value >> i) & 1u) out_.back() = char(out_.back() | (0x80 >> (used_ % 8)));
      ++used_;
    }
  }
  Bytes bytes() const { return out_; }

 private:
  Bytes out_;
  std::size_t used_ = 0;
};

// MPEG-4 ALS in MP4, as some encoders write it: an `mp4a` entry of object type
// 0x40 whose configuration names ALS (object type 36). `frames` of silence,
// mono 16-bit at 44.1 kHz in frames of 1,024: each frame one constant block
// of zeros, one byte. The rate is given by its index (4) or, with
// `explicit_rate`, as 24 bits after index 15: the configuration then starts
// F8 9E.
inline Bytes als_in_mp4(std::uint32_t frames, bool explicit_rate = false) {
  // Object type 31 + 5 (ALS), the rate, channel configuration 1, five fill
  // bits; then ALSSpecificConfig: "ALS\0", rate, frames, channels - 1, 16-bit,
  // frame length - 1, no random access, no options, no header or trailer, no
  // CRC.
  BitWriter bits;
  bits.put(31, 5);
  bits.put(36 - 32, 6);
  if (explicit_rate) {
    bits.put(15, 4);
    bits.put(44100, 24);
  } else {
    bits.put(4, 4);
  }
  bits.put(1, 4);
  bits.put(0, 5);
  const Bytes config = bits.bytes() + Bytes("ALS\0", 4) + be32(44100) + be32(frames) + be16(0) +
                       Bytes(1, '\x04') + be16(1023) + Bytes(1, '\0') + be32(0) + be32(0) +
                       be32(0) + zeros(4);
  const std::uint32_t whole = frames / 1024, rest = frames % 1024;
  Mp4Sound sound;
  sound.entry_children = esds_atom(config);
  sound.durations = {{whole, 1024}};
  if (rest) sound.durations.push_back({1, rest});
  sound.media = zeros(whole + (rest ? 1 : 0));
  return mp4_sound_file(sound);
}

// The shapes the tests build, by name, from the fixtures in `fixtures`.
inline std::vector<std::pair<std::string, Bytes>> all_shapes(
    const std::filesystem::path& fixtures) {
  auto fixture = [&](const char* name) { return orvane::testing::read_text(fixtures / name); };
  const Bytes mono = fixture("mp3_ffmpeg_1s_mono.mp3");
  return {
      {"junk_after_id3.mp3", junk_after_id3(mono, 512)},
      {"lame_padding_0.mp3", lame_padding(mono, 0)},
      {"vbr_count_0.mp3", vbr_frame_count(mono, 0)},
      {"one_frame_then_id3v1.mp3", id3v1_appended(first_frames(fixture("mp3_two_frames.mp3"), 1))},
      {"two_frames_then_id3v1.mp3", id3v1_appended(fixture("mp3_two_frames.mp3"))},
      {"adts_cut_short.aac", cut_end(fixture("aac_adts_1s_mono.aac"), 100)},
      {"als_in_mp4.m4a", als_in_mp4(10000)},
      {"als_in_mp4_explicit_rate.m4a", als_in_mp4(10000, true)},
      {"flac96_rate_48k_in_entry.mp4", entry_rate(fixture("mp4_flac_96000.mp4"), "fLaC", 48000)},
      {"fragmented.m4a", fixture("m4a_fragmented.m4a")},
  };
}

}  // namespace orvane::audio_core::testing::shapes

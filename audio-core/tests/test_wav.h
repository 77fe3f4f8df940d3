/*
 * Builds the whole file in memory, header then samples, and writes it in one call.
 */
#pragma once
// A plain 16-bit stereo 44.1 kHz WAV for tests that need a long file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "test_support/temp_dir.h"

namespace orvane::audio_core::test {

inline void write_wav(const std::filesystem::path& path, std::uint32_t frames) {
  std::string bytes;
  auto u32 = [&](std::uint32_t v) {
    // Lowest byte first, as RIFF requires.
    for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    bytes.push_back(char(v));
    bytes.push_back(char(v >> 8));
  };
  bytes += "RIFF";
  // Counts the bytes after this field: 36 of header plus 4 per frame, so 10 frames give 76.
  u32(36 + frames * 4);
  bytes += "WAVEfmt ";
  u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
  bytes += "data";
  u32(frames * 4);
  // Both channels carry one ramp, 0 to 999; frame 1000 is 0 again.
  for (std::uint32_t f = 0; f < frames; ++f)
    u16(std::uint16_t(f % 1000)), u16(std::uint16_t(f % 1000));
  testing::write_text(path, bytes);
}

}  // namespace orvane::audio_core::test

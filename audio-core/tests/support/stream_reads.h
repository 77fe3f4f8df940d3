#pragma once
// What the reader hands out of a compressed file, and the FLAC byte surgery
// the stream tests make their fixtures with.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio_core/compressed_reader.h"
#include "support/audio_builders.h"
#include "test_support/flac_bytes.h"

namespace orvane::audio_core::testing {

// Every frame the compressed reader hands out, read to its end.
inline std::uint64_t frames_read(const std::filesystem::path& path, const AudioFileInfo& info) {
  auto reader = open_compressed_reader(path, info);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error().display());
  if (!reader) return 0;
  std::vector<float> buf(4096 * reader->channels());
  std::uint64_t total = 0;
  for (;;) {
    auto n = read_compressed_frames(*reader, buf.data(), buf.size());
    EXPECT_TRUE(n);
    if (!n || *n == 0) break;
    total += *n;
  }
  return total;
}

// Where the audio frames of a FLAC file begin: past its last metadata block.
inline std::size_t flac_frames_offset(const Bytes& flac) {
  std::size_t pos = 4;
  for (;;) {
    const bool last = (static_cast<std::uint8_t>(flac[pos]) & 0x80) != 0;
    const std::size_t length = (std::size_t(std::uint8_t(flac[pos + 1])) << 16) |
                               (std::size_t(std::uint8_t(flac[pos + 2])) << 8) |
                               std::uint8_t(flac[pos + 3]);
    pos += 4 + length;
    if (last) return pos;
  }
}

// The FLAC file with STREAMINFO's count set to `total`.
inline Bytes with_streaminfo_total(Bytes flac, std::uint64_t total) {
  return orvane::testing::with_flac_total(std::move(flac), total);
}

}  // namespace orvane::audio_core::testing

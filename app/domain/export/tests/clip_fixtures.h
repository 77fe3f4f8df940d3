#pragma once
// Small WAV files for clip tests, with every header field under the test's
// control (format tag, declared data size, fmt chunk length).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace orvane::domain::export_files::testing {

inline std::string le(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

struct WavSpec {
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint16_t tag = 1;  // 1 PCM, 3 float, 7 µ-law
  std::uint32_t frames = 1000;
  // Declared data bytes; 0: the bytes actually written.
  std::uint32_t declared_data = 0;
  // Bytes each sample fills; 0: the whole bytes its bits need (12 bits: 2).
  std::uint16_t container = 0;
  // The fmt chunk's block align; absent: channels x container.
  std::optional<std::uint16_t> declared_align{};
  // The sample bytes; empty: a ramp of `frames` frames.
  std::string data{};
};

inline std::uint32_t block_of(const WavSpec& w) {
  const std::uint32_t container = w.container ? w.container : (w.bits + 7u) / 8u;
  return std::uint32_t{w.channels} * container;
}

// A sine-ish ramp so that copied bytes differ frame to frame.
inline std::string wav_file_bytes(const WavSpec& w) {
  const std::uint32_t block = block_of(w);
  std::string data = w.data;
  if (data.empty()) {
    data.reserve(std::size_t{w.frames} * block);
    for (std::uint32_t i = 0; i < w.frames * block; ++i)
      data.push_back(static_cast<char>((i * 37 + i / 7) & 0xFF));
  }
  const std::uint32_t declared =
      w.declared_data ? w.declared_data : static_cast<std::uint32_t>(data.size());
  const std::uint32_t align = w.declared_align ? *w.declared_align : block;
  return "RIFF" + le(36 + data.size(), 4) + "WAVE" + "fmt " + le(16, 4) + le(w.tag, 2) +
         le(w.channels, 2) + le(w.rate, 4) + le(std::uint64_t{w.rate} * block, 4) + le(align, 2) +
         le(w.bits, 2) + "data" + le(declared, 4) + data;
}

// 16-bit mono sine of `hz` at amplitude 16000.
inline std::filesystem::path write_sine_wav(const std::filesystem::path& path, std::uint32_t rate,
                                            std::uint32_t frames, double hz) {
  std::string data{};
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v =
        static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * hz * i / rate)));
    data += le(static_cast<std::uint16_t>(v), 2);
  }
  std::ofstream(path, std::ios::binary) << "RIFF" + le(36 + data.size(), 4) + "WAVE" + "fmt " +
                                               le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
                                               le(rate * 2ULL, 4) + le(2, 2) + le(16, 2) + "data" +
                                               le(data.size(), 4) + data;
  return path;
}

// 16-bit mono silence with one full-scale click at `click`.
inline std::filesystem::path write_click_wav(const std::filesystem::path& path, std::uint32_t rate,
                                             std::uint32_t frames, std::uint32_t click) {
  std::string data(std::size_t{frames} * 2, '\0');
  data[std::size_t{click} * 2] = '\xFF';
  data[std::size_t{click} * 2 + 1] = '\x7F';
  std::ofstream(path, std::ios::binary) << "RIFF" + le(36 + data.size(), 4) + "WAVE" + "fmt " +
                                               le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
                                               le(rate * 2ULL, 4) + le(2, 2) + le(16, 2) + "data" +
                                               le(data.size(), 4) + data;
  return path;
}

inline std::string be(std::uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// A 48 kHz stereo 32-bit float AIFC ("fl32") of `frames` frames of a ramp.
inline std::filesystem::path write_float_aifc(const std::filesystem::path& path,
                                              std::uint32_t frames) {
  std::string data{};
  for (std::uint32_t i = 0; i < frames * 2; ++i) {
    const float v = static_cast<float>(i % 200) / 400.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    data += be(bits, 4);
  }
  const std::string rate48k("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10);
  const std::string comm =
      be(2, 2) + be(frames, 4) + be(32, 2) + rate48k + "fl32" + std::string("\0\0", 2);
  const std::string body = "AIFC" + std::string("FVER") + be(4, 4) +
                           std::string("\xA2\x80\x51\x40", 4) + "COMM" + be(comm.size(), 4) + comm +
                           "SSND" + be(data.size() + 8, 4) + std::string(8, '\0') + data;
  std::ofstream(path, std::ios::binary) << "FORM" + be(body.size(), 4) + body;
  return path;
}

inline std::filesystem::path write_wav(const std::filesystem::path& path, const WavSpec& w) {
  std::ofstream(path, std::ios::binary) << wav_file_bytes(w);
  return path;
}

}  // namespace orvane::domain::export_files::testing

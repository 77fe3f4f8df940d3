#pragma once
// The bytes of a small valid WAV file: mono, 16-bit PCM, silent.
#include <cstdint>
#include <string>

namespace orvane::testing {

inline std::string silent_wav_bytes(std::uint32_t frames, std::uint32_t sample_rate = 48000) {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  const std::uint32_t data = frames * 2;
  return "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(sample_rate, 4) +
         le(sample_rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

}  // namespace orvane::testing

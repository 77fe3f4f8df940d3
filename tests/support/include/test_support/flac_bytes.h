#pragma once
// A FLAC file's bytes with STREAMINFO's sample count or frame sizes
// rewritten, as a header that under-counts (or counts nothing) or a pipe
// leaves them.
#include <cstdint>
#include <string>

namespace orvane::testing {

// STREAMINFO's total-samples field (36 bits from byte 13 of the block, low
// nibble first) set to `total`; the block follows "fLaC" and its header.
inline std::string with_flac_total(std::string flac, std::uint64_t total) {
  constexpr std::size_t kAt = 8 + 13;
  if (flac.size() < kAt + 5) return flac;  // no STREAMINFO to rewrite
  unsigned char field[5] = {static_cast<unsigned char>((static_cast<unsigned char>(flac[kAt]) & 0xF0) |
                                                       ((total >> 32) & 0x0F))};
  for (int i = 0; i < 4; ++i) field[1 + i] = static_cast<unsigned char>(total >> (24 - 8 * i));
  flac.replace(kAt, sizeof field, reinterpret_cast<const char*>(field), sizeof field);
  return flac;
}

// STREAMINFO's smallest and largest frame sizes (bytes 4 to 9 of the block)
// set to 0, "not known", as an encoder writing to a pipe leaves them.
inline std::string with_flac_frame_sizes_unrecorded(std::string flac) {
  constexpr std::size_t kAt = 8 + 4;
  if (flac.size() < kAt + 6) return flac;
  flac.replace(kAt, 6, std::string(6, '\0'));
  return flac;
}

}  // namespace orvane::testing

#pragma once
// Bounds-checked integer reads from byte buffers, in both byte orders. Callers
// check the length first; these only assemble bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace orvane::audio_core::bytes {

using Bytes = std::span<const std::uint8_t>;

inline std::uint16_t be16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
inline std::uint64_t be64(Bytes b, std::size_t at) {
  return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4);
}
inline std::uint16_t le16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}
inline std::uint64_t le64(Bytes b, std::size_t at) {
  return std::uint64_t{le32(b, at)} | (std::uint64_t{le32(b, at + 4)} << 32);
}

// True when `b` holds `tag` at `at` (and is long enough for it).
inline bool has_tag(Bytes b, std::size_t at, std::string_view tag) {
  return at <= b.size() && b.size() - at >= tag.size() &&
         std::memcmp(b.data() + at, tag.data(), tag.size()) == 0;
}

// 28-bit syncsafe integer: 7 bits per byte, most significant first.
inline std::uint32_t syncsafe32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at] & 0x7Fu} << 21) | (std::uint32_t{b[at + 1] & 0x7Fu} << 14) |
         (std::uint32_t{b[at + 2] & 0x7Fu} << 7) | std::uint32_t{b[at + 3] & 0x7Fu};
}

inline Bytes as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace orvane::audio_core::bytes

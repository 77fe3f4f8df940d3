// MPEG audio Layer III frame headers and sync, and the Xing/Info/VBRI header
// with the encoder delay and padding of its LAME-format extension.
#include <algorithm>

#include "audio_core/probe.h"
#include "read/bytes.h"
#include "read/stream_params.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kSyncWindow = 65536;

constexpr std::uint16_t kBitrateV1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                          112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::uint16_t kBitrateV2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                          64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::uint32_t kRates[3][3] = {{44100, 48000, 32000},  // MPEG-1
                                        {22050, 24000, 16000},  // MPEG-2
                                        {11025, 12000, 8000}};  // MPEG-2.5

std::size_t frame_length(bytes::Bytes b, std::size_t at) {
  const auto header = parse_mpeg_header(b, at);
  return header ? header->length : 0;
}

// A successor header counts as valid when it is valid, lies (partly) past the
// end of the buffer, or is a tag: a file of one or two frames ends in its tag
// right after them. `next_length` is 0 when nothing more is to be checked.
bool successor_ok(bytes::Bytes b, std::size_t at, std::size_t* next_length) {
  *next_length = 0;
  if (at >= b.size() || b.size() - at < 4) return true;
  if (trailing_tag_at(b, at)) return true;
  *next_length = frame_length(b, at);
  return *next_length != 0;
}

}  // namespace

bool trailing_tag_at(bytes::Bytes b, std::size_t at) {
  return bytes::has_tag(b, at, "TAG") || bytes::has_tag(b, at, "APETAGEX") ||
         bytes::has_tag(b, at, "ID3") || bytes::has_tag(b, at, "LYRICSBEGIN");
}

std::optional<std::size_t> find_mp3_frame_sync(std::span<const std::uint8_t> b) {
  const std::size_t limit = std::min(b.size(), kSyncWindow);
  for (std::size_t at = 0; at < limit && b.size() - at >= 4; ++at) {
    const std::size_t first = frame_length(b, at);
    if (first == 0) continue;
    std::size_t second = 0;
    if (!successor_ok(b, at + first, &second)) continue;
    std::size_t third = 0;
    if (second != 0 && !successor_ok(b, at + first + second, &third)) continue;
    return at;
  }
  return std::nullopt;
}

std::optional<MpegFrameHeader> parse_mpeg_header(bytes::Bytes b, std::size_t at) {
  if (at >= b.size() || b.size() - at < 4) return std::nullopt;
  const std::uint8_t b1 = b[at + 1];
  const std::uint8_t b2 = b[at + 2];
  if (b[at] != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (b1 >> 3) & 0x03;  // 00 2.5, 01 reserved, 10 2, 11 1
  const unsigned layer = (b1 >> 1) & 0x03;    // 01 Layer III
  if (version == 1 || layer != 1) return std::nullopt;
  const bool mpeg1 = version == 3;
  const unsigned bitrate = (mpeg1 ? kBitrateV1 : kBitrateV2)[b2 >> 4];
  const unsigned rate_index = (b2 >> 2) & 0x03;
  if (bitrate == 0 || rate_index == 3) return std::nullopt;
  const std::uint32_t rate = kRates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rate_index];
  const std::size_t length = (mpeg1 ? 144000u : 72000u) * bitrate / rate + ((b2 >> 1) & 0x01);
  if (length < 5) return std::nullopt;
  const bool mono = (b[at + 3] >> 6) == 3;
  return MpegFrameHeader{length, rate, static_cast<std::uint16_t>(mono ? 1 : 2),
                         mpeg1 ? 1152u : 576u};
}

std::optional<VbrHeader> read_vbr_header(bytes::Bytes f) {
  // A VBRI header sits at a fixed place after the side information.
  constexpr std::size_t kVbriAt = 36;
  if (bytes::has_tag(f, kVbriAt, "VBRI") && f.size() >= kVbriAt + 18) {
    const std::uint32_t frames = bytes::be32(f, kVbriAt + 14);
    return VbrHeader{frames != 0 ? std::optional<std::uint64_t>(frames) : std::nullopt,
                     std::nullopt, std::nullopt};
  }
  const std::size_t window = std::min<std::size_t>(f.size(), 200);
  for (std::size_t x = 0; x + 8 <= window; ++x) {
    if (!bytes::has_tag(f, x, "Xing") && !bytes::has_tag(f, x, "Info")) continue;
    const std::uint32_t flags = bytes::be32(f, x + 4);
    std::size_t at = x + 8;
    VbrHeader vbr;
    if (flags & 0x1) {
      if (f.size() < at + 4) return vbr;
      // A count of 0 says nothing: the stream's frames are counted instead.
      if (const std::uint32_t frames = bytes::be32(f, at); frames != 0) vbr.frames = frames;
      at += 4;
    }
    if (flags & 0x2) {
      if (f.size() < at + 4) return vbr;
      if (const std::uint32_t size = bytes::be32(f, at); size != 0) vbr.bytes = size;
      at += 4;
    }
    if (flags & 0x4) at += 100;  // seek table
    if (flags & 0x8) at += 4;    // quality
    // The LAME-format extension: a 9-byte encoder string, then the fields up
    // to the delay and padding. Encoders other than LAME itself (FFmpeg's
    // "Lavc"/"Lavf" among them) write the same layout under their own name.
    constexpr std::size_t kExtensionBytes = 24;
    auto named_at = [&](std::size_t pos) {
      return f.size() >= pos + kExtensionBytes &&
             std::all_of(f.begin() + static_cast<std::ptrdiff_t>(pos),
                         f.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                         [](std::uint8_t c) { return c > 0x20 && c < 0x7F; });
    };
    if (!named_at(at)) {
      // Some writers get the flags wrong: look for LAME's own name instead.
      at = x;
      while (at + 4 <= std::min(f.size(), x + 200) && !bytes::has_tag(f, at, "LAME")) ++at;
      if (!bytes::has_tag(f, at, "LAME") || !named_at(at)) return vbr;
    }
    const std::uint32_t delay = (std::uint32_t{f[at + 21]} << 4) | (f[at + 22] >> 4);
    const std::uint32_t padding = (std::uint32_t{f[at + 22] & 0x0Fu} << 8) | f[at + 23];
    if (delay != 0) vbr.gapless = GaplessInfo{delay, padding};
    return vbr;
  }
  return std::nullopt;
}

}  // namespace orvane::audio_core

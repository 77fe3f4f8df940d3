// MPEG audio header (4 bytes): 11 sync bits, version (2), layer (2), protection
// (1) | bitrate index (4), sample-rate index (2), padding (1), private (1) | ...
// LAME tag: inside the first frame, "Xing" or "Info", then "LAME" with the
// 12-bit delay and padding at bytes 21-23 after the "LAME" string.
// MP4: atoms of a big-endian 32-bit size (>= 8) and a 4-byte type.
#include "decode/gapless_bytes.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::audio_core::decode {
namespace {

// Recovers the encoder delay and end padding of MP3 and MP4 data from bytes already in memory, so
// that a caller can trim them. The MP3 path skips a leading ID3v2 tag, finds the first frame whose
// successors also parse, and searches it for the Xing/Info and LAME tags. The MP4 path walks
// nested atoms to the first track's edit list and falls back to the iTunes text entry when no
// usable edit exists. No state is kept between calls; missing or malformed data comes back as an
// empty optional.
constexpr std::size_t kSyncScanBytes = 65536;
constexpr int kBitrateMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kBitrateMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// Rows are MPEG-1, MPEG-2 and MPEG-2.5; columns are the header's rate index. Index 3 has no
// column, so it must be rejected before the lookup.
constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Frame length of a valid Layer III header at `p`, else 0.
std::size_t frame_length(const std::uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
  if (version == 1 || ((p[1] >> 1) & 3) != 1) return 0;
  const int bitrate_index = p[2] >> 4, rate_index = (p[2] >> 2) & 3;
  if (rate_index == 3) return 0;
  const bool mpeg1 = version == 3;
  const int kbps = (mpeg1 ? kBitrateMpeg1 : kBitrateMpeg2)[bitrate_index];
  // Both ends of the bitrate tables hold 0, so indexes 0 (free format) and 15 are refused here:
  // neither gives a length to step by.
  if (kbps == 0) return 0;
  const int rate = kRates[mpeg1 ? 0 : version == 2 ? 1 : 2][rate_index];
  // Integer division drops the fraction before the padding byte is added: MPEG-1 at 128 kbps and
  // 44100 Hz gives 417 bytes, or 418 with the padding bit set.
  const std::size_t len = static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * kbps / rate + ((p[2] >> 1) & 1));
  return len >= 5 ? len : 0;
}

std::size_t id3v2_size(std::span<const std::uint8_t> b) {
  if (b.size() < 10 || std::memcmp(b.data(), "ID3", 3) != 0) return 0;
  // The size holds 7 bits per byte and leaves out the 10-byte header: size bytes 0, 0, 2, 1 mean
  // 257, so 267 is returned. The result can exceed the buffer; the caller clamps it.
  return 10 + ((std::size_t(b[6] & 0x7F) << 21) | (std::size_t(b[7] & 0x7F) << 14) |
               (std::size_t(b[8] & 0x7F) << 7) | std::size_t(b[9] & 0x7F));
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// The first child atom of `type` inside `parent` (its body, header excluded).
std::optional<std::span<const std::uint8_t>> child(std::span<const std::uint8_t> parent,
                                                   std::string_view type) {
  std::size_t at = 0;
  while (at + 8 <= parent.size()) {
    const std::uint64_t size = be32(parent.data() + at);
    // The lower bound keeps the walk advancing and the body length from wrapping below zero; the
    // upper bound keeps the subspan inside the parent.
    if (size < 8 || size > parent.size() - at) return std::nullopt;  // runs past its parent
    if (std::memcmp(parent.data() + at + 4, type.data(), 4) == 0) {
      return parent.subspan(at + 8, size - 8);
    }
    at += size;
  }
  return std::nullopt;
}

std::vector<std::span<const std::uint8_t>> children(std::span<const std::uint8_t> parent,
                                                    std::string_view type) {
  std::vector<std::span<const std::uint8_t>> found;
  std::size_t at = 0;
  while (at + 8 <= parent.size()) {
    const std::uint64_t size = be32(parent.data() + at);
    // Unlike child(), a malformed atom only ends the walk here; matches found before it are still
    // returned.
    if (size < 8 || size > parent.size() - at) break;
    if (std::memcmp(parent.data() + at + 4, type.data(), 4) == 0) found.push_back(parent.subspan(at + 8, size - 8));
    at += size;
  }
  return found;
}

struct EditList {
  std::int64_t media_time = -1;
  std::uint64_t segment_duration = 0;  // in the movie's time scale
};

std::optional<EditList> read_elst(std::span<const std::uint8_t> elst) {
  // The body needs 8 bytes before its entries: version and flags, then the entry count.
  if (elst.size() + 8 < 16) return std::nullopt;
  const int version = elst[0];
  const std::uint32_t entries = be32(elst.data() + 4);
  if (entries == 0) return std::nullopt;
  const std::size_t entry_size = version == 1 ? 20 : 12;
  auto entry = [&](std::size_t i) -> std::optional<EditList> {
    const std::size_t at = 8 + i * entry_size;
    if (at + entry_size > elst.size()) return std::nullopt;
    const std::uint8_t* p = elst.data() + at;
    if (version == 1) return EditList{static_cast<std::int64_t>(be64(p + 8)), be64(p)};
    // The 32-bit media time goes through a signed type first, so that 0xFFFFFFFF widens to -1, an
    // empty edit, and not to 4294967295.
    return EditList{static_cast<std::int32_t>(be32(p + 4)), be32(p)};
  };
  auto first = entry(0);
  // Only one leading empty edit is skipped; if the second is negative too, the list counts as
  // unusable.
  if (first && first->media_time < 0 && entries >= 2) first = entry(1);  // skip an empty edit
  if (!first || first->media_time < 0) return std::nullopt;
  return first;
}

std::optional<std::uint32_t> parse_hex(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, 16);
  // The whole word must be hexadecimal and fit 32 bits: "00000840" gives 2112, while trailing
  // characters or a larger value give nothing.
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return v;
}

std::optional<Mp4Gapless> read_itunsmpb(std::span<const std::uint8_t> moov) {
  auto udta = child(moov, "udta");
  auto meta = udta ? child(*udta, "meta") : std::nullopt;
  if (!meta || meta->size() < 4) return std::nullopt;
  // The children of meta start after its 4 bytes of version and flags.
  auto ilst = child(meta->subspan(4), "ilst");
  if (!ilst) return std::nullopt;
  auto text_at = [](std::optional<std::span<const std::uint8_t>> atom, std::size_t offset) {
    // Offsets count from the atom's start; the spans here begin after its header.
    if (!atom || atom->size() + 8 < offset) return std::string{};
    return std::string(reinterpret_cast<const char*>(atom->data()) + offset - 8, atom->size() + 8 - offset);
  };
  for (auto item : children(*ilst, "----")) {
    if (text_at(child(item, "mean"), 12) != "com.apple.iTunes" ||
        text_at(child(item, "name"), 12) != "iTunSMPB") {
      continue;
    }
    const std::string data = text_at(child(item, "data"), 16);
    std::vector<std::string_view> words;
    std::string_view rest(data);
    while (!rest.empty()) {
      const auto start = rest.find_first_not_of(" \t\r\n");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      // The last word has no whitespace after it, so npos is clamped to the remaining length.
      const auto end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
      words.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    // Word 0 is ignored; words 1 and 2 are delay and padding, so "00000000 00000840 000001CA"
    // yields 2112 and 458. The first matching item decides: if it is malformed, later ones are not
    // tried.
    if (words.size() < 3) return std::nullopt;
    auto delay = parse_hex(words[1]);
    auto padding = parse_hex(words[2]);
    if (!delay || !padding) return std::nullopt;
    return Mp4Gapless{*delay, *padding, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_mp3_frame_sync(std::span<const std::uint8_t> b) {
  const std::size_t limit = std::min(b.size(), kSyncScanBytes);
  // Returns the frame length, 0 when the header would not fit in the buffer, or nothing when it is
  // invalid. An optional holding 0 still tests true, so running out of data counts as agreement.
  auto valid_or_past_end = [&](std::size_t at) {
    return at + 4 > b.size() ? std::optional<std::size_t>(0)
                             : (frame_length(b.data() + at) ? std::optional(frame_length(b.data() + at)) : std::nullopt);
  };
  for (std::size_t i = 0; i + 4 <= limit; ++i) {
    const std::size_t len = frame_length(b.data() + i);
    if (len == 0) continue;
    auto second = valid_or_past_end(i + len);
    if (!second) continue;
    // Up to three chained headers must agree, which weeds out sync bits that occur by chance in
    // other data. A buffer ending sooner is accepted with fewer.
    if (*second == 0 || valid_or_past_end(i + len + *second)) return i;
  }
  return std::nullopt;
}

std::optional<LameGapless> read_lame_gapless(std::span<const std::uint8_t> bytes) {
  const std::size_t skip = std::min(id3v2_size(bytes), bytes.size());
  const auto rest = bytes.subspan(skip);
  const auto sync = find_mp3_frame_sync(rest);
  if (!sync) return std::nullopt;
  const auto frame = rest.subspan(*sync);
  const std::size_t window = std::min<std::size_t>(frame.size(), 200);
  for (std::size_t i = 0; i + 4 <= window; ++i) {
    if (std::memcmp(frame.data() + i, "Xing", 4) != 0 && std::memcmp(frame.data() + i, "Info", 4) != 0) continue;
    const auto after = frame.subspan(i);
    const std::size_t span = std::min<std::size_t>(after.size(), 200);
    for (std::size_t l = 0; l + 4 <= span; ++l) {
      if (std::memcmp(after.data() + l, "LAME", 4) != 0) continue;
      // Byte 23 after the tag is read below, so 24 bytes must remain.
      if (l + 24 > after.size()) return std::nullopt;
      const std::uint8_t* p = after.data() + l;
      // Two 12-bit values share three bytes: 0x24 0x05 0x40 gives delay 0x240 = 576 and padding
      // 0x540 = 1344.
      const std::uint32_t delay = (std::uint32_t(p[21]) << 4) | (p[22] >> 4);
      const std::uint32_t padding = (std::uint32_t(p[22] & 0x0F) << 8) | p[23];
      if (delay == 0) return std::nullopt;
      return LameGapless{delay, padding};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Mp4Gapless> read_mp4_gapless(std::span<const std::uint8_t> bytes) {
  auto moov = child(bytes, "moov");
  if (!moov) return std::nullopt;
  auto trak = child(*moov, "trak");
  auto edts = trak ? child(*trak, "edts") : std::nullopt;
  auto elst = edts ? child(*edts, "elst") : std::nullopt;
  if (auto edit = elst ? read_elst(*elst) : std::nullopt) {
    // An edit list gives the start and, when both scales are known, a length in edit_frames;
    // padding stays 0.
    Mp4Gapless g{static_cast<std::uint64_t>(edit->media_time), 0, std::nullopt};
    // The segment duration is in the movie's time scale; the media's frames
    // are in the track's. Both scales are needed to turn it into frames.
    auto mvhd = child(*moov, "mvhd");
    auto mdia = child(*trak, "mdia");
    auto mdhd = mdia ? child(*mdia, "mdhd") : std::nullopt;
    auto timescale = [](std::optional<std::span<const std::uint8_t>> box) -> std::uint64_t {
      if (!box || box->empty()) return 0;
      // Version 1 headers store two 64-bit times before the time scale, version 0 two 32-bit ones,
      // hence offset 20 or 12.
      const std::size_t at = (*box)[0] == 1 ? 20 : 12;
      return box->size() >= at + 4 ? be32(box->data() + at) : 0;
    };
    const std::uint64_t movie_scale = timescale(mvhd), media_scale = timescale(mdhd);
    if (movie_scale > 0 && media_scale > 0 && edit->segment_duration > 0) {
      // A 64-bit duration times a 32-bit scale can exceed 64 bits, so the product is formed in
      // 128.
      const unsigned __int128 scaled = (unsigned __int128)edit->segment_duration * media_scale;
      // Adding half the divisor rounds to nearest: duration 1001 at movie scale 600 and media
      // scale 44100 is 73573.5 frames, stored as 73574.
      g.edit_frames = static_cast<std::uint64_t>((scaled + movie_scale / 2) / movie_scale);
    }
    return g;
  }
  return read_itunsmpb(*moov);
}

}  // namespace orvane::audio_core::decode

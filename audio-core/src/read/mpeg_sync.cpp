// MPEG audio Layer III frame sync, the LAME tag's encoder delay and padding,
// and the gapless information of MP4 files (edit list, iTunSMPB).
#include <charconv>
#include <string>

#include "audio_core/probe.h"
#include "read/bytes.h"
#include "read/mp4_atoms.h"
#include "read/text_decode.h"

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

// Length in bytes of the Layer III frame whose header is at `at`, or 0 when the
// header is not valid.
std::size_t frame_length(bytes::Bytes b, std::size_t at) {
  if (b.size() - at < 4) return 0;
  const std::uint8_t b1 = b[at + 1];
  const std::uint8_t b2 = b[at + 2];
  if (b[at] != 0xFF || (b1 & 0xE0) != 0xE0) return 0;
  const unsigned version = (b1 >> 3) & 0x03;  // 00 2.5, 01 reserved, 10 2, 11 1
  const unsigned layer = (b1 >> 1) & 0x03;    // 01 Layer III
  if (version == 1 || layer != 1) return 0;
  const bool mpeg1 = version == 3;
  const unsigned bitrate = (mpeg1 ? kBitrateV1 : kBitrateV2)[b2 >> 4];
  const unsigned rate_index = (b2 >> 2) & 0x03;
  if (bitrate == 0 || rate_index == 3) return 0;
  const std::uint32_t rate = kRates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rate_index];
  const std::size_t length = (mpeg1 ? 144000u : 72000u) * bitrate / rate + ((b2 >> 1) & 0x01);
  return length >= 5 ? length : 0;
}

// A successor header counts as valid when it is valid or lies (partly) past the
// end of the buffer.
bool successor_ok(bytes::Bytes b, std::size_t at, std::size_t* next_length) {
  if (at >= b.size() || b.size() - at < 4) {
    *next_length = 0;
    return true;
  }
  *next_length = frame_length(b, at);
  return *next_length != 0;
}

struct EditEntry {
  std::uint64_t segment_duration = 0;  // movie time scale
  std::int64_t media_time = 0;         // media time scale
};

std::optional<EditEntry> elst_entry(bytes::Bytes elst, unsigned version, std::size_t index) {
  const std::size_t entry_size = version == 1 ? 20 : 12;
  const std::size_t at = 16 + index * entry_size;
  if (elst.size() < at + entry_size - 4) return std::nullopt;
  if (version == 1) {
    return EditEntry{bytes::be64(elst, at), static_cast<std::int64_t>(bytes::be64(elst, at + 8))};
  }
  return EditEntry{bytes::be32(elst, at), static_cast<std::int32_t>(bytes::be32(elst, at + 4))};
}

// Time scale and duration of a `mvhd` or `mdhd` atom (same layout up to there).
struct TimeHeader {
  std::uint32_t time_scale = 0;
  std::uint64_t duration = 0;
};

std::optional<TimeHeader> time_header(const mp4::Atom& atom) {
  const bytes::Bytes p = atom.payload;
  if (p.size() >= 32 && p[0] == 1) return TimeHeader{bytes::be32(p, 20), bytes::be64(p, 24)};
  if (p.size() >= 20 && p[0] == 0) return TimeHeader{bytes::be32(p, 12), bytes::be32(p, 16)};
  return std::nullopt;
}

// Frames the edit ends before the end of the media: the encoder's padding.
// Without it the probe would report, and a decoder play, the padding frames
// that the edit list cuts off.
std::uint64_t edit_padding(bytes::Bytes moov_payload, bytes::Bytes trak_payload,
                           const EditEntry& edit) {
  auto mvhd = mp4::find_atom(moov_payload, "mvhd");
  auto mdhd = mp4::find_path(trak_payload, {"mdia", "mdhd"});
  if (!mvhd || !mdhd) return 0;
  auto movie = time_header(*mvhd);
  auto media = time_header(*mdhd);
  if (!movie || !media || movie->time_scale == 0) return 0;
  const unsigned __int128 kept =
      static_cast<unsigned __int128>(edit.segment_duration) * media->time_scale / movie->time_scale;
  const unsigned __int128 used = kept + static_cast<std::uint64_t>(edit.media_time);
  if (kept == 0 || used >= media->duration) return 0;
  return static_cast<std::uint64_t>(media->duration - used);
}

std::optional<GaplessInfo> gapless_from_edit_list(bytes::Bytes moov_payload) {
  auto trak = mp4::find_atom(moov_payload, "trak");
  if (!trak) return std::nullopt;
  auto elst = mp4::find_path(trak->payload, {"edts", "elst"});
  if (!elst || elst->whole.size() < 16) return std::nullopt;
  const bytes::Bytes e = elst->whole;
  const unsigned version = e[8];
  const std::uint32_t entries = bytes::be32(e, 12);
  if (entries == 0) return std::nullopt;
  auto edit = elst_entry(e, version, 0);
  // An empty edit (media time -1) first: the real one follows.
  if (edit && edit->media_time < 0 && entries >= 2) edit = elst_entry(e, version, 1);
  if (!edit || edit->media_time < 0) return std::nullopt;
  return GaplessInfo{static_cast<std::uint64_t>(edit->media_time),
                     edit_padding(moov_payload, trak->payload, *edit)};
}

std::optional<std::uint32_t> parse_hex32(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

std::optional<GaplessInfo> gapless_from_itunsmpb(bytes::Bytes moov_payload) {
  auto ilst = mp4::find_path(moov_payload, {"udta", "meta", "ilst"});
  if (!ilst) return std::nullopt;
  std::optional<std::string> smpb;
  mp4::for_each_atom(ilst->payload, [&](const mp4::Atom& item) {
    if (item.type != "----") return true;
    std::optional<std::string_view> mean, name, data;
    mp4::for_each_atom(item.payload, [&](const mp4::Atom& child) {
      const std::size_t skip = child.type == "data" ? 16 : 12;
      if (child.whole.size() < skip) return true;
      const std::string_view text = bytes::as_text(child.whole.subspan(skip));
      if (!is_valid_utf8_text(text)) return true;
      if (child.type == "mean" && !mean) mean = text;
      if (child.type == "name" && !name) name = text;
      if (child.type == "data" && !data) data = text;
      return true;
    });
    if (mean == "com.apple.iTunes" && name == "iTunSMPB" && data) {
      smpb = std::string(*data);
      return false;
    }
    return true;
  });
  if (!smpb) return std::nullopt;
  std::vector<std::string_view> words;
  std::string_view rest = trim_text(*smpb);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(" \t\r\n");
    words.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end);
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t\r\n"), rest.size()));
  }
  if (words.size() < 3) return std::nullopt;
  auto delay = parse_hex32(words[1]);
  auto padding = parse_hex32(words[2]);
  if (!delay || !padding) return std::nullopt;
  return GaplessInfo{*delay, *padding};
}

}  // namespace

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

std::optional<GaplessInfo> read_lame_gapless(std::span<const std::uint8_t> b) {
  std::size_t start = 0;
  if (b.size() >= 10 && bytes::has_tag(b, 0, "ID3")) start = 10 + bytes::syncsafe32(b, 6);
  if (start >= b.size()) return std::nullopt;
  const bytes::Bytes rest = b.subspan(start);
  auto frame = find_mp3_frame_sync(rest);
  if (!frame) return std::nullopt;
  const bytes::Bytes f = rest.subspan(*frame);
  const std::size_t window = std::min<std::size_t>(f.size(), 200);
  for (std::size_t x = 0; x + 4 <= window; ++x) {
    if (!bytes::has_tag(f, x, "Xing") && !bytes::has_tag(f, x, "Info")) continue;
    const std::size_t end = std::min(f.size(), x + 200);
    for (std::size_t l = x; l + 4 <= end; ++l) {
      if (!bytes::has_tag(f, l, "LAME")) continue;
      if (f.size() - l < 24) return std::nullopt;
      const std::uint32_t delay = (std::uint32_t{f[l + 21]} << 4) | (f[l + 22] >> 4);
      const std::uint32_t padding = (std::uint32_t{f[l + 22] & 0x0Fu} << 8) | f[l + 23];
      if (delay == 0) return std::nullopt;
      return GaplessInfo{delay, padding};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<GaplessInfo> read_mp4_gapless(std::span<const std::uint8_t> b) {
  auto moov = mp4::find_atom(b, "moov");
  if (!moov) return std::nullopt;
  if (auto edit = gapless_from_edit_list(moov->payload)) return edit;
  return gapless_from_itunsmpb(moov->payload);
}

}  // namespace orvane::audio_core

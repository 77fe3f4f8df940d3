// The sound track of an MP4/M4A file: found among the tracks by its handler
// (a video may come first), its sample description (AAC's decoder
// configuration, ALAC's cookie) and media header, and its gapless data (edit
// list, else iTunSMPB). Lengths and gapless values are given in frames of the
// decoded audio, which for AAC with SBR runs at twice the container's rate.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "audio_core/probe.h"
#include "read/mp4_atoms.h"
#include "read/mp4_fragments.h"
#include "read/stream_params.h"
#include "read/text_decode.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kMaxMoovBytes = 64 * 1024 * 1024;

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
  const std::uint64_t padding = static_cast<std::uint64_t>(media->duration - used);
  // Less than one tick of the movie's time scale is the edit's rounding, not
  // padding: FFmpeg writes the edit in milliseconds, truncated, over a media
  // that holds no padding at all. Padding recorded in the edit (Apple's
  // encoders, at the movie time scale of the audio) is at least a tick.
  if (static_cast<unsigned __int128>(padding) * movie->time_scale < media->time_scale) return 0;
  return padding;
}

std::optional<GaplessInfo> gapless_from_edit_list(bytes::Bytes moov_payload,
                                                  const mp4::Atom* trak) {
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


// The first `trak` whose media handler is `soun`: a video track may come
// first. A track without any handler counts as sound when no track declares
// it; tracks of other handlers never do.
std::optional<mp4::Atom> sound_track(bytes::Bytes moov_payload) {
  std::optional<mp4::Atom> found, unlabelled;
  mp4::for_each_atom(moov_payload, [&](const mp4::Atom& trak) {
    if (trak.type != "trak") return true;
    auto hdlr = mp4::find_path(trak.payload, {"mdia", "hdlr"});
    if (!hdlr) {
      if (!unlabelled) unlabelled = trak;
      return true;
    }
    if (!bytes::has_tag(hdlr->payload, 8, "soun")) return true;
    found = trak;
    return false;
  });
  return found ? found : unlabelled;
}

std::uint32_t track_id(bytes::Bytes trak_payload) {
  auto tkhd = mp4::find_atom(trak_payload, "tkhd");
  if (!tkhd) return 0;
  const bytes::Bytes p = tkhd->payload;
  const std::size_t at = !p.empty() && p[0] == 1 ? 20 : 12;
  return p.size() >= at + 4 ? bytes::be32(p, at) : 0;
}

// MSB-first bit reader over a decoder configuration.
class Bits {
 public:
  explicit Bits(bytes::Bytes b) : b_(b) {}
  std::uint32_t take(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++pos_) {
      if (pos_ / 8 >= b_.size()) {
        overrun_ = true;
        return 0;
      }
      v = (v << 1) | ((b_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
    }
    return v;
  }
  std::size_t left() const { return b_.size() * 8 > pos_ ? b_.size() * 8 - pos_ : 0; }
  bool overrun() const { return overrun_; }

 private:
  bytes::Bytes b_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

constexpr std::uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::uint16_t kAacChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
constexpr unsigned kAotSbr = 5, kAotPs = 29;

std::uint32_t aac_rate(Bits& bits) {
  const std::uint32_t index = bits.take(4);
  if (index == 15) return bits.take(24);
  return index < std::size(kAacRates) ? kAacRates[index] : 0;
}

unsigned aac_object_type(Bits& bits) {
  const unsigned type = bits.take(5);
  return type == 31 ? 32 + bits.take(6) : type;
}

struct AacConfig {
  unsigned object_type = 0;       // of the core, after an explicit SBR/PS signal
  std::uint32_t output_rate = 0;  // with SBR, twice the core rate
  std::uint16_t channels = 0;     // 0: given elsewhere (a program config element)
};

// Audio object types of the AAC family, whose decoders start with priming.
// Others share the `mp4a` entry and its object type 0x40: MPEG-1/2 layers in
// MPEG-4 (32-34), DST (35), ALS (36), SLS (37, 38).
bool is_aac_audio_object(unsigned type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7:
    case 17: case 19: case 20: case 21: case 22: case 23: case 29: case 39: case 42:
      return true;
    default:
      return false;
  }
}

// AudioSpecificConfig: object type, rate, channels, and SBR signalled either
// explicitly (object type 5 or 29 first) or by the backward-compatible sync
// extension after the core's configuration.
std::optional<AacConfig> parse_audio_specific_config(bytes::Bytes asc) {
  Bits bits(asc);
  unsigned type = aac_object_type(bits);
  AacConfig c;
  c.output_rate = aac_rate(bits);
  const unsigned channel_config = bits.take(4);
  c.channels = channel_config < 8 ? kAacChannels[channel_config] : 0;
  if (type == kAotSbr || type == kAotPs) {
    c.output_rate = aac_rate(bits);
    type = aac_object_type(bits);
  } else if (channel_config != 0 && (type == 2 || type == 1 || type == 4) && bits.left() >= 19) {
    bits.take(1);                   // frame length flag
    if (bits.take(1)) bits.take(14);  // core coder delay
    bits.take(1);                   // extension flag
    if (bits.left() >= 16 && bits.take(11) == 0x2B7 && aac_object_type(bits) == kAotSbr &&
        bits.take(1)) {
      const std::uint32_t extension_rate = aac_rate(bits);
      if (!bits.overrun() && extension_rate != 0) c.output_rate = extension_rate;
    }
  }
  c.object_type = type;
  if (c.output_rate == 0) return std::nullopt;
  return c;
}

// Length of an MPEG-4 descriptor (1 to 4 bytes of 7 bits); advances `at`.
std::optional<std::size_t> descriptor_length(bytes::Bytes b, std::size_t& at) {
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= b.size()) return std::nullopt;
    const std::uint8_t byte = b[at++];
    length = (length << 7) | (byte & 0x7Fu);
    if (!(byte & 0x80)) return length;
  }
  return length;
}

struct DecoderConfig {
  std::uint8_t object_type = 0;  // 0x40 MPEG-4 audio, 0x66-0x68 MPEG-2 AAC, 0x6B MP3, ...
  bytes::Bytes specific;         // AudioSpecificConfig for AAC
};

constexpr std::uint8_t kMpeg4Audio = 0x40;
constexpr std::uint8_t kMpeg2Audio = 0x69;
constexpr std::uint8_t kMpeg1Audio = 0x6B;

bool is_aac_object_type(std::uint8_t type) {
  return type == kMpeg4Audio || (type >= 0x66 && type <= 0x68);
}

// The decoder configuration inside an `esds` payload (version and flags first).
std::optional<DecoderConfig> esds_decoder_config(bytes::Bytes esds) {
  std::size_t at = 4;
  if (at >= esds.size() || esds[at++] != 0x03) return std::nullopt;
  if (!descriptor_length(esds, at)) return std::nullopt;
  if (at + 3 > esds.size()) return std::nullopt;
  const std::uint8_t flags = esds[at + 2];
  at += 3;
  if (flags & 0x80) at += 2;  // depends on another stream
  if (flags & 0x40) {         // URL
    if (at >= esds.size()) return std::nullopt;
    at += 1 + esds[at];
  }
  if (flags & 0x20) at += 2;  // OCR stream
  if (at >= esds.size() || esds[at++] != 0x04) return std::nullopt;
  if (!descriptor_length(esds, at)) return std::nullopt;
  if (at >= esds.size()) return std::nullopt;
  DecoderConfig config;
  config.object_type = esds[at];
  at += 13;  // object type, stream type, buffer size, bit rates
  if (at >= esds.size() || esds[at++] != 0x05) return config;
  auto length = descriptor_length(esds, at);
  if (!length || *length > esds.size() - at) return config;
  config.specific = esds.subspan(at, *length);
  return config;
}

struct SampleEntry {
  std::string_view codec;  // "mp4a", "alac", "fLaC", ...
  // The entry's own rate field: 16.16 fixed point, so it cannot hold rates
  // above 65535 (version 2 entries carry a float instead).
  std::uint32_t entry_rate = 0;
  bool entry_rate_wide = false;     // from a version 2 entry
  std::uint32_t config_rate = 0;    // from the codec's configuration, when it has one
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  bool aac = false;
  bool mpeg_audio = false;  // MPEG-1/2 audio (MP3) in `mp4a`: its frames know the channels
};

// The rate of the decoded audio: the codec's configuration knows it best
// (AAC with SBR decodes at twice the media's rate); then a version 2 entry's
// float; then the media time scale where the 16-bit field cannot hold it or
// is empty; then the field itself.
std::uint32_t sound_rate(const SampleEntry& e, std::uint32_t media_time_scale) {
  if (e.config_rate != 0) return e.config_rate;
  if (e.entry_rate_wide && e.entry_rate != 0) return e.entry_rate;
  if (media_time_scale != 0 &&
      (e.entry_rate == 0 || (media_time_scale > 0xFFFF && media_time_scale % e.entry_rate == 0)))
    return media_time_scale;
  return e.entry_rate != 0 ? e.entry_rate : media_time_scale;
}

// The first entry of the track's `stsd`: a sound sample description of
// version 0, 1 (16 more bytes) or 2 (its own layout with a 64-bit float rate
// and a 32-bit channel count), then child atoms.
std::optional<SampleEntry> sound_sample_entry(bytes::Bytes trak_payload) {
  auto stsd = mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "stsd"});
  if (!stsd || stsd->payload.size() < 8) return std::nullopt;
  std::optional<mp4::Atom> entry;
  mp4::for_each_atom(stsd->payload.subspan(8), [&](const mp4::Atom& a) {
    entry = a;
    return false;
  });
  if (!entry || entry->payload.size() < 28) return std::nullopt;
  const bytes::Bytes p = entry->payload;
  SampleEntry e;
  e.codec = entry->type;
  const std::uint16_t version = bytes::be16(p, 8);
  std::size_t children = 28;
  e.channels = bytes::be16(p, 16);
  e.bits = bytes::be16(p, 18);
  e.entry_rate = bytes::be32(p, 24) >> 16;
  if (version == 1) {
    children = 44;
  } else if (version == 2 && p.size() >= 64) {
    children = 64;
    std::uint64_t raw = bytes::be64(p, 32);
    double rate = 0;
    std::memcpy(&rate, &raw, sizeof rate);
    e.entry_rate = rate > 0 && rate < 4.0e9 ? static_cast<std::uint32_t>(rate) : 0;
    e.entry_rate_wide = true;
    e.channels = static_cast<std::uint16_t>(std::min<std::uint32_t>(bytes::be32(p, 40), 0xFFFF));
  }
  if (children > p.size()) return e;
  const bytes::Bytes child_atoms = p.subspan(children);
  if (e.codec == "mp4a") {
    auto esds = mp4::find_atom(child_atoms, "esds");
    if (!esds) {
      // QuickTime files wrap it in a `wave` atom.
      if (auto wave = mp4::find_atom(child_atoms, "wave")) esds = mp4::find_atom(wave->payload, "esds");
    }
    std::optional<AacConfig> config;
    // Without a readable configuration the entry is taken for AAC, by far
    // the most common content of `mp4a`; MP3 in MP4 and the like say so.
    e.aac = true;
    if (auto decoder = esds ? esds_decoder_config(esds->payload) : std::nullopt) {
      e.aac = is_aac_object_type(decoder->object_type);
      e.mpeg_audio = decoder->object_type == kMpeg1Audio || decoder->object_type == kMpeg2Audio;
      if (e.aac && !decoder->specific.empty()) {
        config = parse_audio_specific_config(decoder->specific);
      }
      // MPEG-4 audio (0x40) names its codec in the configuration: ALS, for
      // one, is no AAC and has no priming.
      if (config && decoder->object_type == kMpeg4Audio) {
        e.aac = is_aac_audio_object(config->object_type);
      }
    }
    if (config) {
      e.config_rate = config->output_rate;
      if (config->channels != 0) e.channels = config->channels;
    }
  } else if (e.codec == "alac") {
    // The decoder's cookie: frame length, version, bit depth, three tuning
    // bytes, channels, run, frame bytes, bit rate, rate.
    if (auto cookie = mp4::find_atom(child_atoms, "alac"); cookie && cookie->payload.size() >= 28) {
      const bytes::Bytes c = cookie->payload.subspan(4);
      e.bits = c[5];
      e.channels = c[9];
      e.config_rate = bytes::be32(c, 20);
    }
  } else if (e.codec == "fLaC") {
    // `dfLa`: version and flags, then FLAC metadata blocks, STREAMINFO first.
    if (auto dfla = mp4::find_atom(child_atoms, "dfLa"); dfla && dfla->payload.size() >= 8 + 34) {
      if (auto info = read_flac_streaminfo(dfla->payload.subspan(8, 34))) {
        e.config_rate = info->sample_rate;
        e.channels = info->channels;
        e.bits = info->bits_per_sample;
      }
    }
  }
  return e;
}

// The channels of the track's first MPEG audio frame, found through its
// first chunk offset (`stco` or `co64`). Muxers write the sample entry's
// field as they please (FFmpeg puts 2 for a mono MP3); the decoder goes by
// the frames.
std::optional<std::uint16_t> first_mpeg_frame_channels(bytes::Bytes trak_payload, const FileSource& file) {
  std::uint64_t offset = 0;
  if (auto stco = mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "stco"});
      stco && stco->payload.size() >= 12 && bytes::be32(stco->payload, 4) > 0) {
    offset = bytes::be32(stco->payload, 8);
  } else if (auto co64 = mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "co64"});
             co64 && co64->payload.size() >= 16 && bytes::be32(co64->payload, 4) > 0) {
    offset = bytes::be64(co64->payload, 8);
  } else {
    return std::nullopt;
  }
  std::uint8_t head[4];
  auto got = file.read_into(offset, head, sizeof head);
  if (!got || *got < sizeof head) return std::nullopt;
  auto header = parse_mpeg_header(bytes::Bytes(head, sizeof head), 0);
  if (!header) return std::nullopt;
  return header->channels;
}

// The part of a track's samples the file holds whole, when it holds fewer
// than its sample table lists (a download or copy cut short): how many, and
// how long they last in media time. Chunks (`stco`/`co64`) hold runs of
// samples (`stsc`) of the sizes `stsz` gives, each as long as `stts` says.
// None when the file holds them all, or when the tables do not tell (a
// fragmented file lists its samples in its fragments).
struct HeldSamples {
  std::uint64_t count = 0;
  std::uint64_t media_units = 0;
};

std::optional<HeldSamples> samples_held_short(bytes::Bytes trak_payload, std::uint64_t file_size) {
  auto stsz = mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "stsz"});
  auto stsc = mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "stsc"});
  auto stts = mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "stts"});
  auto stco = mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "stco"});
  auto co64 = stco ? std::nullopt : mp4::find_path(trak_payload, {"mdia", "minf", "stbl", "co64"});
  if (!stsz || !stsc || !stts || (!stco && !co64)) return std::nullopt;
  const bytes::Bytes sz = stsz->payload, sc = stsc->payload, tt = stts->payload;
  const bytes::Bytes co = stco ? stco->payload : co64->payload;
  if (sz.size() < 12 || sc.size() < 8 || tt.size() < 8 || co.size() < 8) return std::nullopt;
  const std::uint32_t fixed_size = bytes::be32(sz, 4);
  const std::uint64_t total = bytes::be32(sz, 8);
  if (total == 0 || (fixed_size == 0 && (sz.size() - 12) / 4 < total)) return std::nullopt;
  const std::size_t offset_bytes = stco ? 4 : 8;
  const std::uint64_t chunks = std::min<std::uint64_t>(bytes::be32(co, 4), (co.size() - 8) / offset_bytes);
  const std::uint64_t runs = std::min<std::uint64_t>(bytes::be32(sc, 4), (sc.size() - 8) / 12);
  if (chunks == 0 || runs == 0) return std::nullopt;

  std::uint64_t held = 0;
  bool short_of_table = false;
  std::uint64_t run = 0;
  for (std::uint64_t chunk = 1; chunk <= chunks && held < total && !short_of_table; ++chunk) {
    while (run + 1 < runs && bytes::be32(sc, 8 + (run + 1) * 12) <= chunk) ++run;
    const std::uint64_t in_chunk = std::min<std::uint64_t>(bytes::be32(sc, 8 + run * 12 + 4), total - held);
    std::uint64_t at = stco ? bytes::be32(co, 8 + (chunk - 1) * 4) : bytes::be64(co, 8 + (chunk - 1) * 8);
    if (fixed_size != 0) {
      // Samples of one size: as many whole ones as lie before the end.
      const std::uint64_t room = at < file_size ? file_size - at : 0;
      const std::uint64_t fit = std::min<std::uint64_t>(in_chunk, room / fixed_size);
      held += fit;
      short_of_table = fit < in_chunk;
      continue;
    }
    for (std::uint64_t k = 0; k < in_chunk; ++k) {
      const std::uint64_t size = bytes::be32(sz, 12 + held * 4);
      if (at > file_size || size > file_size - at) {
        short_of_table = true;
        break;
      }
      at += size;
      ++held;
    }
  }
  if (!short_of_table) return std::nullopt;
  HeldSamples out{held, 0};
  const std::uint64_t entries = std::min<std::uint64_t>(bytes::be32(tt, 4), (tt.size() - 8) / 8);
  std::uint64_t counted = 0;
  for (std::uint64_t e = 0; e < entries && counted < held; ++e) {
    const std::uint64_t n = std::min<std::uint64_t>(bytes::be32(tt, 8 + e * 8), held - counted);
    out.media_units += n * bytes::be32(tt, 8 + e * 8 + 4);
    counted += n;
  }
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>, AudioParseError> read_moov(const FileSource& file, bool* cut) {
  if (cut) *cut = false;
  std::uint64_t pos = 0;
  std::uint8_t h[16];
  while (pos + 8 <= file.size()) {
    auto got = file.read_into(pos, h, sizeof h);
    if (!got) return unexpected(AudioParseError::io(got.error()));
    if (*got < 8) break;
    const bytes::Bytes header(h, *got);
    std::uint64_t size = bytes::be32(header, 0);
    if (size == 1 && header.size() >= 16)
      size = bytes::be64(header, 8);
    else if (size == 0)
      size = file.size() - pos;
    if (size < 8) break;
    const bool moov = bytes::has_tag(header, 4, "moov");
    if (size > file.size() - pos) {
      // A `moov` the file ends inside, after its audio: what it holds whole
      // (the sound track, when only atoms after it are lost) is read, as the
      // size it has. Another atom the file ends inside, with no `moov` before
      // it: the file was cut before the atom that says where its samples lie.
      if (!moov || file.size() - pos > kMaxMoovBytes) return unexpected(AudioParseError::cut_before_audio());
      auto present = file.read_at(pos, static_cast<std::size_t>(file.size() - pos));
      if (!present) return unexpected(AudioParseError::io(present.error()));
      if (present->size() < 8) return unexpected(AudioParseError::cut_before_audio());
      const auto held = static_cast<std::uint32_t>(present->size());
      for (int i = 0; i < 4; ++i) (*present)[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(held >> (24 - 8 * i));
      if (cut) *cut = true;
      return std::move(*present);
    }
    if (moov) {
      if (size > kMaxMoovBytes) break;
      auto moov = file.read_at(pos, static_cast<std::size_t>(size));
      if (!moov) return unexpected(AudioParseError::io(moov.error()));
      return std::move(*moov);
    }
    pos += size;
  }
  return std::vector<std::uint8_t>{};
}

std::optional<StreamParams> read_mp4_stream(bytes::Bytes b, const FileSource* file) {
  auto moov = mp4::find_atom(b, "moov");
  if (!moov) return std::nullopt;
  auto trak = sound_track(moov->payload);
  if (!trak) return std::nullopt;
  auto entry = sound_sample_entry(trak->payload);
  auto mdhd = mp4::find_path(trak->payload, {"mdia", "mdhd"});
  auto media = mdhd ? time_header(*mdhd) : std::nullopt;
  StreamParams p;
  const std::uint32_t time_scale = media ? media->time_scale : 0;
  p.sample_rate = entry ? sound_rate(*entry, time_scale) : time_scale;
  if (p.sample_rate == 0) return std::nullopt;
  if (file && media) {
    if (auto defaults = fragment_defaults(moov->payload, track_id(trak->payload))) {
      if (auto end = fragmented_track_end(*file, *defaults, media->duration)) media->duration = *end;
    }
  }
  p.channels = entry ? entry->channels : 0;
  if (entry && entry->mpeg_audio && file) {
    if (auto channels = first_mpeg_frame_channels(trak->payload, *file)) p.channels = *channels;
  }
  if (entry && entry->codec != "mp4a") p.bits_per_sample = entry->bits;
  // Media time counts in the track's time scale; the decoded audio in frames
  // at its own rate.
  auto to_frames = [&](std::uint64_t media_units) -> std::uint64_t {
    if (!media || media->time_scale == 0 || media->time_scale == p.sample_rate) return media_units;
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(media_units) *
                                      p.sample_rate / media->time_scale);
  };
  if (media && media->duration != 0) p.frames = to_frames(media->duration);
  // A file cut short holds only part of what its header counts: so much is
  // there to decode, and the padding at its end is gone with the end.
  std::optional<HeldSamples> held;
  if (file && media) held = samples_held_short(trak->payload, file->size());
  if (held) {
    p.frames = to_frames(held->media_units);
    p.cut_off = true;
  }
  auto gapless = gapless_from_edit_list(moov->payload, &*trak);
  if (!gapless) gapless = gapless_from_itunsmpb(moov->payload);
  if (gapless) {
    gapless->delay = to_frames(gapless->delay);
    gapless->padding = held ? 0 : to_frames(gapless->padding);
    p.gapless = gapless;
  }
  p.default_priming = !gapless && entry && entry->aac;
  return p;
}

Result<std::optional<StreamParams>, AudioParseError> read_mp4_file_stream(const FileSource& file) {
  auto moov = read_moov(file);
  ORVANE_TRY(moov);
  return read_mp4_stream(*moov, &file);
}

}  // namespace orvane::audio_core

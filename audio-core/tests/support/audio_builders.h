#pragma once
// Builders of tiny audio files for the reader tests: RIFF and IFF chunks, ID3v2
// tags, Vorbis comments, FLAC blocks, MP4 atoms and MPEG frames, as byte
// strings. Legacy text (CP932 INFO and ID3 values) is written as given bytes.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support/temp_dir.h"

namespace orvane::audio_core::testing {

using Bytes = std::string;  // raw bytes; std::string keeps literals short

inline Bytes le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline Bytes le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline Bytes le64(std::uint64_t v) { return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32)); }
inline Bytes be16(std::uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }
inline Bytes be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
inline Bytes be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }
inline Bytes zeros(std::size_t n) { return Bytes(n, '\0'); }

// ---- RIFF / WAVE ----------------------------------------------------------

inline Bytes riff_chunk(std::string_view id, const Bytes& payload) {
  Bytes out = Bytes(id) + le32(static_cast<std::uint32_t>(payload.size())) + payload;
  if (payload.size() % 2) out += '\0';
  return out;
}

inline Bytes wav_file(std::initializer_list<Bytes> chunks, std::string_view magic = "RIFF") {
  Bytes body = "WAVE";
  for (const Bytes& c : chunks) body += c;
  return Bytes(magic) + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A 16-byte fmt chunk declaring `align` bytes per frame.
inline Bytes fmt_chunk_aligned(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                               std::uint16_t bits, std::uint16_t align) {
  return riff_chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) +
                                le16(align) + le16(bits));
}

// ... with the block align of whole bytes per sample (12 bits fill 2).
inline Bytes fmt_chunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits) {
  return fmt_chunk_aligned(tag, channels, rate, bits,
                           static_cast<std::uint16_t>(channels * ((bits + 7) / 8)));
}

inline Bytes fmt_extensible(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                            std::uint32_t mask, std::uint16_t sub_format) {
  const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  Bytes p = le16(0xFFFE) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) +
            le16(bits) + le16(22) + le16(bits) + le32(mask) + le16(sub_format) +
            Bytes("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return riff_chunk("fmt ", p);
}

struct LoopRecord {
  std::uint32_t type;
  std::uint32_t start;
  std::uint32_t end;
};

inline Bytes smpl_payload(std::uint32_t unity_note, std::initializer_list<LoopRecord> loops,
                          std::uint32_t declared_count) {
  Bytes p = le32(0) + le32(0) + le32(22675) + le32(unity_note) + le32(0) + le32(0) + le32(0) +
            le32(declared_count) + le32(0);
  std::uint32_t id = 0;
  for (const LoopRecord& l : loops)
    p += le32(id++) + le32(l.type) + le32(l.start) + le32(l.end) + le32(0) + le32(0);
  return p;
}

inline Bytes smpl_chunk(std::initializer_list<LoopRecord> loops) {
  return riff_chunk("smpl", smpl_payload(60, loops, static_cast<std::uint32_t>(loops.size())));
}

// LIST/INFO with (id, raw bytes) entries; values are written as given (any
// encoding) with a terminating zero.
inline Bytes info_list(std::initializer_list<std::pair<std::string_view, Bytes>> entries) {
  Bytes p = "INFO";
  for (const auto& [id, value] : entries) p += riff_chunk(id, value + '\0');
  return riff_chunk("LIST", p);
}

inline Bytes data_chunk(const Bytes& samples) { return riff_chunk("data", samples); }

// Broadcast Wave `bext`: description, originator, reference, date, time, time
// reference, version 2, zero UMID and loudness, then the coding history.
inline Bytes bext_chunk(std::string_view description, std::uint64_t time_reference,
                        std::string_view coding_history = "") {
  auto fixed = [](std::string_view s, std::size_t n) {
    Bytes b(s.substr(0, n));
    b.resize(n, '\0');
    return b;
  };
  Bytes p = fixed(description, 256) + fixed("Orvane test", 32) + fixed("REF", 32) +
            fixed("2024-01-02", 10) + fixed("03:04:05", 8) + le64(time_reference) + le16(2) +
            zeros(64) + zeros(10) + zeros(180) + Bytes(coding_history);
  return riff_chunk("bext", p);
}

inline Bytes ixml_chunk(std::string_view xml) { return riff_chunk("iXML", Bytes(xml)); }

inline Bytes cue_chunk(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> points) {
  Bytes p = le32(static_cast<std::uint32_t>(points.size()));
  for (const auto& [id, position] : points) {
    p += le32(id) + le32(position) + "data" + le32(0) + le32(0) + le32(position);
  }
  return riff_chunk("cue ", p);
}

// ---- IFF / AIFF -----------------------------------------------------------

inline Bytes iff_chunk(std::string_view id, const Bytes& payload) {
  Bytes out = Bytes(id) + be32(static_cast<std::uint32_t>(payload.size())) + payload;
  if (payload.size() % 2) out += '\0';
  return out;
}

inline Bytes aiff_file(std::string_view form_type, std::initializer_list<Bytes> chunks) {
  Bytes body(form_type);
  for (const Bytes& c : chunks) body += c;
  return "FORM" + be32(static_cast<std::uint32_t>(body.size())) + body;
}

// 80-bit IEEE extended of an integer rate (0 gives all zeros).
inline Bytes ext80(std::uint32_t rate) {
  if (rate == 0) return zeros(10);
  int exponent = 31;
  while (!(rate & (1u << exponent))) --exponent;
  const std::uint64_t mantissa = std::uint64_t{rate} << (63 - exponent);
  return be16(static_cast<std::uint16_t>(16383 + exponent)) + be64(mantissa);
}

inline Bytes comm_chunk(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
                        std::uint32_t rate, std::string_view compression = "") {
  Bytes p = be16(channels) + be32(frames) + be16(bits) + ext80(rate);
  if (!compression.empty()) p += Bytes(compression) + '\0';  // empty Pascal name
  return iff_chunk("COMM", p);
}

inline Bytes ssnd_chunk(const Bytes& samples, std::uint32_t offset = 0) {
  return iff_chunk("SSND", be32(offset) + be32(0) + zeros(offset) + samples);
}

inline Bytes inst_chunk(std::uint16_t play_mode, std::uint16_t begin_id, std::uint16_t end_id) {
  Bytes p = Bytes("\x3C\x00\x00\x7F\x00\x7F", 6) + be16(0) + be16(play_mode) + be16(begin_id) +
            be16(end_id) + be16(0) + be16(0) + be16(0);
  return iff_chunk("INST", p);
}

inline Bytes mark_payload(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> markers) {
  Bytes p = be16(static_cast<std::uint16_t>(markers.size()));
  for (const auto& [id, position] : markers)
    p += be16(id) + be32(position) +
         Bytes(
             "\x03"
             "abc",
             4);
  return p;
}

// ---- ID3v2 ----------------------------------------------------------------

inline Bytes syncsafe(std::uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

inline Bytes id3_frame(std::string_view id, const Bytes& data, int version = 3) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return Bytes(id) + (version == 4 ? syncsafe(size) : be32(size)) + Bytes("\0\0", 2) + data;
}

// Encoding-0 text frame with the given raw bytes (Latin-1, CP932, UTF-8...).
inline Bytes id3_text(std::string_view id, const Bytes& raw, int version = 3) {
  return id3_frame(id, Bytes(1, '\0') + raw, version);
}

inline Bytes id3_tag(std::initializer_list<Bytes> frames, int version = 3,
                     std::size_t padding = 0) {
  Bytes body;
  for (const Bytes& f : frames) body += f;
  body += zeros(padding);
  return Bytes("ID3") + char(version) + '\0' + '\0' +
         syncsafe(static_cast<std::uint32_t>(body.size())) + body;
}

// An APEv2 tag of text items, with its header and its footer.
inline Bytes ape_tag(std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  Bytes body;
  for (const auto& [key, value] : items) {
    body +=
        le32(static_cast<std::uint32_t>(value.size())) + le32(0) + Bytes(key) + '\0' + Bytes(value);
  }
  const auto mark = [&](std::uint32_t flags) {
    return Bytes("APETAGEX") + le32(2000) + le32(static_cast<std::uint32_t>(body.size() + 32)) +
           le32(static_cast<std::uint32_t>(items.size())) + le32(flags) + zeros(8);
  };
  constexpr std::uint32_t kHasHeader = 1u << 31, kIsHeader = 1u << 29;
  return mark(kHasHeader | kIsHeader) + body + mark(kHasHeader);
}

// ---- Vorbis comments, FLAC ------------------------------------------------

inline Bytes vorbis_comments(std::initializer_list<std::string_view> comments,
                             std::uint32_t declared_count = 0xFFFFFFFF) {
  Bytes p = le32(6) + "orvane" +
            le32(declared_count == 0xFFFFFFFF ? static_cast<std::uint32_t>(comments.size())
                                              : declared_count);
  for (std::string_view c : comments) p += le32(static_cast<std::uint32_t>(c.size())) + Bytes(c);
  return p;
}

inline Bytes flac_block(std::uint8_t type, const Bytes& body, bool last = false) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return Bytes(1, char(type | (last ? 0x80 : 0))) + char(n >> 16) + char((n >> 8) & 0xFF) +
         char(n & 0xFF) + body;
}

// APPLICATION block carrying one foreign chunk.
inline Bytes flac_foreign_block(std::string_view app, std::string_view chunk_id,
                                const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  return flac_block(2, Bytes(app) + Bytes(chunk_id) + (app == "riff" ? le32(n) : be32(n)) + data);
}

// ---- MPEG audio -----------------------------------------------------------

// One MPEG-1 Layer III frame, 128 kbit/s, 44.1 kHz, no padding: 417 bytes.
inline Bytes mp3_frame(const Bytes& body = "") {
  Bytes f = Bytes("\xFF\xFB\x90\x64", 4) + body;
  f.resize(417, '\0');
  return f;
}

// A first frame holding a Xing/Info header (flags: seek table only, or also
// the frame count when `frames` is given) with a LAME-format tag of this
// delay and padding under the 9-byte encoder name.
inline Bytes lame_frame(std::uint16_t delay, std::uint16_t padding,
                        std::string_view encoder = "LAME3.100", std::uint32_t frames = 0) {
  Bytes name(encoder.substr(0, 9));
  name.resize(9, '\0');
  Bytes tag = name + zeros(12);  // then the fields up to +21
  tag += char(delay >> 4);
  tag += char(((delay & 0x0F) << 4) | (padding >> 8));
  tag += char(padding & 0xFF);
  const Bytes fields = frames ? be32(0x5) + be32(frames) : be32(0x4);
  return mp3_frame(zeros(32) + "Info" + fields + zeros(100) + tag);
}

// ---- MP4 ------------------------------------------------------------------

inline Bytes atom(std::string_view type, const Bytes& payload) {
  return be32(static_cast<std::uint32_t>(payload.size() + 8)) + Bytes(type) + payload;
}

inline Bytes data_atom(std::uint32_t type, const Bytes& payload) {
  return atom("data", be32(type) + be32(0) + payload);
}

// The `udta` atom of a movie holding these `ilst` items.
inline Bytes udta_ilst(const Bytes& items) {
  return atom("udta", atom("meta", zeros(4) + atom("ilst", items)));
}

inline Bytes ilst_file(const Bytes& items, const Bytes& extra_moov = "") {
  return atom("ftyp", "M4A " + be32(0)) + atom("moov", extra_moov + udta_ilst(items));
}

// A whole MP4 file with one sound track whose sample entry is `entry` (type
// and payload after its 28 fixed bytes: the child atoms), at `rate` frames
// per second of media time, its samples `samples` (durations in frames, each
// sample `sample_bytes` long, all in one chunk of `media`), moov first; with
// an edit list and `ilst` items when given.
struct Mp4Sound {
  std::string_view entry_type = "mp4a";
  Bytes entry_children;
  std::uint32_t rate = 44100;
  std::uint16_t channels = 1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> durations;  // (count, frames each)
  std::uint32_t sample_bytes = 1;
  Bytes media;
  std::uint32_t movie_time_scale = 0;  // 0: the media's rate
  // The edit list, when there are edits: each (duration in units of the
  // movie time scale, media time; -1 for an empty edit).
  std::vector<std::pair<std::uint32_t, std::int32_t>> edits;
  Bytes ilst_items;  // the movie's `ilst` items, when there are any
};

inline Bytes mp4_sound_file(const Mp4Sound& s) {
  std::uint64_t frames = 0, samples = 0;
  Bytes stts = be32(0) + be32(static_cast<std::uint32_t>(s.durations.size()));
  for (const auto& [count, each] : s.durations) {
    stts += be32(count) + be32(each);
    frames += std::uint64_t{count} * each;
    samples += count;
  }
  const auto moov = [&](std::uint32_t media_offset) {
    const Bytes entry = zeros(6) + be16(1) + zeros(8) + be16(s.channels) + be16(16) + zeros(4) +
                        be32(s.rate << 16) + s.entry_children;
    const Bytes stbl =
        atom("stsd", be32(0) + be32(1) + atom(s.entry_type, entry)) + atom("stts", stts) +
        atom("stsc", be32(0) + be32(1) + be32(1) + be32(std::uint32_t(samples)) + be32(1)) +
        atom("stsz", be32(0) + be32(s.sample_bytes) + be32(std::uint32_t(samples))) +
        atom("stco", be32(0) + be32(1) + be32(media_offset));
    const Bytes minf = atom("smhd", zeros(8)) +
                       atom("dinf", atom("dref", be32(0) + be32(1) + atom("url ", be32(1)))) +
                       atom("stbl", stbl);
    const Bytes mdia = atom("mdhd", zeros(12) + be32(s.rate) + be32(std::uint32_t(frames)) +
                                        be16(0x55C4) + zeros(2)) +
                       atom("hdlr", zeros(8) + "soun" + zeros(13)) + atom("minf", minf);
    const Bytes tkhd = be32(7) + zeros(8) + be32(1) + zeros(4) + be32(std::uint32_t(frames)) +
                       zeros(12) + be16(0x0100) + zeros(46);
    const std::uint32_t movie_scale = s.movie_time_scale ? s.movie_time_scale : s.rate;
    std::uint32_t movie_duration = 0;
    Bytes elst = be32(0) + be32(static_cast<std::uint32_t>(s.edits.size()));
    for (const auto& [duration, media_time] : s.edits) {
      elst += be32(duration) + be32(static_cast<std::uint32_t>(media_time)) + be32(0x00010000);
      movie_duration += duration;
    }
    const Bytes mvhd = zeros(12) + be32(movie_scale) + be32(movie_duration) + be32(0x00010000) +
                       be16(0x0100) + zeros(70) + be32(2);
    const Bytes edts = s.edits.empty() ? Bytes() : atom("edts", atom("elst", elst));
    const Bytes udta = s.ilst_items.empty() ? Bytes() : udta_ilst(s.ilst_items);
    return atom("moov", atom("mvhd", mvhd) +
                            atom("trak", atom("tkhd", tkhd) + edts + atom("mdia", mdia)) + udta);
  };
  const Bytes ftyp = atom("ftyp", "M4A " + be32(0) + "M4A mp42isom");
  const std::size_t head = ftyp.size() + moov(0).size() + 8;
  return ftyp + moov(static_cast<std::uint32_t>(head)) + atom("mdat", s.media);
}

// An `esds` atom for MPEG-4 audio (object type 0x40) with this
// AudioSpecificConfig.
inline Bytes esds_atom(const Bytes& specific_config, std::uint8_t object_type = 0x40) {
  const auto descriptor = [](std::uint8_t tag, const Bytes& body) {
    return Bytes(1, char(tag)) + char(body.size()) + body;
  };
  const Bytes decoder = descriptor(
      0x04, Bytes(1, char(object_type)) + char(0x15) + zeros(3) + zeros(8) +
                descriptor(0x05, specific_config));
  return atom("esds", be32(0) + descriptor(0x03, zeros(3) + decoder + descriptor(0x06, "\x02")));
}

// ---- files ----------------------------------------------------------------

inline std::filesystem::path write_file(const orvane::testing::TempDir& dir, std::string_view name,
                                        const Bytes& bytes) {
  const auto path = dir / name;
  orvane::testing::write_text(path, bytes);
  return path;
}

}  // namespace orvane::audio_core::testing

// Ogg Vorbis and Ogg FLAC: the first logical stream's headers, read packet by
// packet across pages. A page: "OggS", version, header type, 64-bit granule
// position, serial, sequence, CRC, segment count, the segment sizes, then the
// payload; a packet ends with a segment shorter than 255 bytes. The length is
// the granule position of the stream's last page.
#include <optional>

#include "read/crc.h"
#include "read/stream_params.h"
#include "read/tag_readers.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kPageHeaderBytes = 27;
constexpr std::uint64_t kNoGranule = ~std::uint64_t{0};
// A comment value larger than this (cover art) is stepped over, not held.
constexpr std::uint32_t kMaxKeptComment = 64 * 1024;
// The header packets are walked at most this far into the file: a length
// field gone wrong must not make the probe read a whole long file.
constexpr std::uint64_t kMaxHeaderWalkBytes = 64 * 1024 * 1024;
constexpr std::size_t kTailBytes = 64 * 1024;
constexpr std::size_t kLongTailBytes = 1024 * 1024;
// Room for what some writers leave after the last page.
constexpr std::uint64_t kSlack = 64;

// The packets of one logical stream, in order, from the file's first page.
class PacketReader {
 public:
  explicit PacketReader(const FileSource& file) : file_(file) {}

  std::uint32_t serial() const { return serial_; }

  // Appends up to `n` bytes of the current packet to `out` (or skips them when
  // `out` is null). Returns the bytes taken: fewer at the packet's end, which
  // then moves on to the next packet.
  Result<std::size_t, AudioParseError> take(std::size_t n, std::vector<std::uint8_t>* out) {
    std::size_t taken = 0;
    at_packet_end_ = false;
    while (taken < n) {
      if (segment_ >= segments_.size()) {
        auto loaded = load_page();
        ORVANE_TRY(loaded);
        if (!*loaded) {
          ended_ = true;
          return taken;
        }
        continue;
      }
      const std::size_t length = segments_[segment_];
      const std::size_t step = std::min(length - in_segment_, n - taken);
      if (out) {
        out->insert(out->end(), payload_.begin() + static_cast<std::ptrdiff_t>(offset_),
                    payload_.begin() + static_cast<std::ptrdiff_t>(offset_ + step));
      }
      offset_ += step;
      in_segment_ += step;
      taken += step;
      if (in_segment_ == length) {
        ++segment_;
        in_segment_ = 0;
        if (length < 255) {  // the packet ends here
          at_packet_end_ = true;
          return taken;
        }
      }
    }
    return taken;
  }

  // Skips what is left of the current packet.
  Result<void, AudioParseError> finish_packet() {
    while (!at_packet_end_ && !ended_) {
      auto got = take(~std::size_t{0} >> 1, nullptr);
      ORVANE_TRY(got);
    }
    return {};
  }

  // The whole next packet, at most `limit` bytes of it kept.
  Result<std::vector<std::uint8_t>, AudioParseError> packet(std::size_t limit) {
    std::vector<std::uint8_t> out;
    auto got = take(limit, &out);
    ORVANE_TRY(got);
    auto rest = finish_packet();
    ORVANE_TRY(rest);
    return out;
  }


 private:
  // Loads the next page of our stream; false at the end of the file or at a
  // page that does not parse.
  Result<bool, AudioParseError> load_page() {
    std::uint8_t h[kPageHeaderBytes + 255];
    for (;;) {
      if (pos_ + kPageHeaderBytes > file_.size() || walked_ > kMaxHeaderWalkBytes) return false;
      auto got = file_.read_into(pos_, h, kPageHeaderBytes);
      if (!got) return unexpected(AudioParseError::io(got.error()));
      const bytes::Bytes header(h, *got);
      if (*got < kPageHeaderBytes || !bytes::has_tag(header, 0, "OggS")) return false;
      const std::size_t count = h[26];
      got = file_.read_into(pos_ + kPageHeaderBytes, h + kPageHeaderBytes, count);
      if (!got) return unexpected(AudioParseError::io(got.error()));
      if (*got < count) return false;
      std::size_t payload_bytes = 0;
      for (std::size_t i = 0; i < count; ++i) payload_bytes += h[kPageHeaderBytes + i];
      const std::uint32_t serial = bytes::le32(header, 14);
      const std::uint64_t payload_at = pos_ + kPageHeaderBytes + count;
      pos_ = payload_at + payload_bytes;
      walked_ += kPageHeaderBytes + count + payload_bytes;
      if (!have_serial_) serial_ = serial, have_serial_ = true;
      if (serial != serial_) continue;  // another logical stream
      payload_.resize(payload_bytes);
      got = file_.read_into(payload_at, payload_.data(), payload_bytes);
      if (!got) return unexpected(AudioParseError::io(got.error()));
      if (*got < payload_bytes) return false;
      segments_.assign(h + kPageHeaderBytes, h + kPageHeaderBytes + count);
      segment_ = 0;
      in_segment_ = 0;
      offset_ = 0;
      return true;
    }
  }

  const FileSource& file_;
  std::uint64_t pos_ = 0;
  std::uint64_t walked_ = 0;
  std::uint32_t serial_ = 0;
  bool have_serial_ = false;
  bool ended_ = false;
  bool at_packet_end_ = false;
  std::vector<std::uint8_t> payload_;
  std::vector<std::uint8_t> segments_;
  std::size_t segment_ = 0;
  std::size_t in_segment_ = 0;
  std::size_t offset_ = 0;
};

Result<std::optional<std::uint32_t>, AudioParseError> take_le32(PacketReader& r) {
  std::vector<std::uint8_t> b;
  auto got = r.take(4, &b);
  ORVANE_TRY(got);
  if (*got < 4) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>(bytes::le32(b, 0));
}

// The Vorbis comment header after its 7-byte packet type: vendor, count and
// the comments, each read on its own; large values are skipped.
Result<std::optional<AudioMetadata>, AudioParseError> read_comment_packet(PacketReader& r) {
  VorbisCommentCollector collector;
  auto vendor = take_le32(r);
  ORVANE_TRY(vendor);
  if (!*vendor) return std::optional<AudioMetadata>{};
  auto skipped = r.take(**vendor, nullptr);
  ORVANE_TRY(skipped);
  if (*skipped < **vendor) return std::optional<AudioMetadata>{};
  auto count = take_le32(r);
  ORVANE_TRY(count);
  std::vector<std::uint8_t> comment;
  for (std::uint32_t i = 0; count->has_value() && i < std::min(**count, kMaxVorbisComments); ++i) {
    auto length = take_le32(r);
    ORVANE_TRY(length);
    if (!*length) break;
    comment.clear();
    const bool keep = **length <= kMaxKeptComment;
    auto got = r.take(**length, keep ? &comment : nullptr);
    ORVANE_TRY(got);
    if (*got < **length) break;
    if (keep) collector.add(bytes::as_text(comment));
  }
  return collector.finish();
}

struct LastPages {
  std::uint64_t granule = kNoGranule;  // of the last whole page of the stream asked for
  bool other_stream_last = false;      // the file's last page is another stream's
  // The file ends inside the stream's last page (its granule is not held, and
  // the decoder stops at the page before it), or after a whole page that does
  // not end the stream (no end-of-stream mark: the file stops at a page's
  // edge).
  bool cut_off = false;
  // Asked for: the stream's last page, whole, is not its own audio.
  bool last_not_its_own = false;
};

constexpr std::uint8_t kEndOfStream = 0x04;  // header type flag of a stream's last page

// The CRC an Ogg page carries, over the page with its own CRC field taken as
// zero.
std::uint32_t ogg_page_crc(bytes::Bytes page) {
  if (page.size() < 26) return ogg_crc32(0, page);
  constexpr std::uint8_t kZeros[4] = {};
  std::uint32_t crc = ogg_crc32(0, page.first(22));
  crc = ogg_crc32(crc, bytes::Bytes(kZeros, 4));
  return ogg_crc32(crc, page.subspan(26));
}

// Whether the page of `b` at `at` (whole, to `end`) carries its own CRC.
bool page_is_its_own(bytes::Bytes b, std::size_t at, std::size_t end) {
  return ogg_page_crc(b.subspan(at, end - at)) == bytes::le32(b, at + 22);
}

// How the audio packets of a stream begin: a Vorbis audio packet with a 0
// bit (its type; headers are odd), an Ogg FLAC one with a frame's sync byte.
enum class PacketStart { Vorbis, Flac };

// Whether the page of `b` at `at` (whole, to `end`) is the stream's own audio:
// each packet that starts in it begins as the codec's audio packets do, which
// random bytes pass once in two to the power of their number; a page of
// fewer than 16 packets is told by its CRC instead.
bool audio_page_is_its_own(bytes::Bytes b, std::size_t at, std::size_t end, PacketStart start) {
  constexpr std::size_t kEnoughPackets = 16;
  constexpr std::uint8_t kContinued = 0x01;  // header type flag: the first packet began on the page before
  const std::size_t count = b[at + 26];
  std::size_t pos = at + kPageHeaderBytes + count;
  bool packet_starts = (b[at + 5] & kContinued) == 0;
  std::size_t packets = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t lacing = b[at + kPageHeaderBytes + i];
    if (packet_starts && lacing > 0 && pos < end) {
      const std::uint8_t first = b[pos];
      if (start == PacketStart::Vorbis ? (first & 0x01) != 0 : first != 0xFF) return false;
      ++packets;
    }
    pos += lacing;
    packet_starts = lacing < 255;
  }
  return packets >= kEnoughPackets || page_is_its_own(b, at, end);
}

// Where the page whose header is at `at` of `b` ends, when whole there.
std::size_t page_end(bytes::Bytes b, std::size_t at) {
  const std::size_t count = b[at + 26];
  std::size_t body = 0;
  for (std::size_t i = 0; i < count; ++i) body += b[at + kPageHeaderBytes + i];
  return at + kPageHeaderBytes + count + body;
}

// Whether the page whose header is at `at` ends within `b`.
bool page_whole(bytes::Bytes b, std::size_t at) {
  if (b.size() - at < kPageHeaderBytes) return false;
  const std::size_t count = b[at + 26];
  if (b.size() - at - kPageHeaderBytes < count) return false;
  std::size_t body = 0;
  for (std::size_t i = 0; i < count; ++i) body += b[at + kPageHeaderBytes + i];
  return b.size() - at - kPageHeaderBytes - count >= body;
}

// The granule position of the last page of `serial` within the file's last
// bytes, and whether the very last page is of another stream; with
// `check_last` (how its packets begin), whether that stream's last page is
// its own audio.
Result<LastPages, AudioParseError> last_pages(const FileSource& file, std::uint32_t serial,
                                              std::optional<PacketStart> check_last = std::nullopt) {
  LastPages out;
  for (const std::size_t tail : {kTailBytes, kLongTailBytes}) {
    // The longer tail is searched afresh from the end.
    out = {};
    bool seen_last = false;
    bool seen_ours = false;
    const std::uint64_t from = file.size() > tail ? file.size() - tail : 0;
    auto got = file.read_at(from, static_cast<std::size_t>(file.size() - from));
    if (!got) return unexpected(AudioParseError::io(got.error()));
    const bytes::Bytes b = *got;
    for (std::size_t at = b.size() >= kPageHeaderBytes ? b.size() - kPageHeaderBytes + 1 : 0;
         at-- > 0;) {
      if (b[at] != 'O' || !bytes::has_tag(b, at, "OggS") || b[at + 4] != 0) continue;
      const bool ours = bytes::le32(b, at + 14) == serial;
      if (!seen_last) out.other_stream_last = !ours, seen_last = true;
      if (out.other_stream_last) return out;
      if (!ours) continue;
      // The file ends inside the page: cut there, when it is the stream's
      // last. One further back that runs past the end is no page (bytes in
      // another's payload that look like one): it is never looked into.
      if (!page_whole(b, at)) {
        if (!seen_ours) out.cut_off = true;
        continue;
      }
      if (!out.cut_off && !seen_ours && !(b[at + 5] & kEndOfStream)) out.cut_off = true;
      if (check_last && !seen_ours) out.last_not_its_own = !audio_page_is_its_own(b, at, page_end(b, at), *check_last);
      seen_ours = true;
      const std::uint64_t granule = bytes::le64(b, at + 6);
      if (granule != kNoGranule) {
        out.granule = granule;
        return out;
      }
    }
    if (from == 0) break;
  }
  return out;
}

// What the pages from the file's start show of the audio after the header
// pages: a page that holds audio (a granule past 0) and one past it, or the
// file ending first (a cut file, which the cut-off rule judges): `Follows`;
// bytes that are no page after the header pages, or where the first audio
// page's header says its payload ends: `None` (random bytes behind headers
// that look whole, which decode to nothing); a first audio page that ends the
// file (a stream of one page), which only its own CRC can tell:
// `OnlyTheLastPage`. Only page headers are read.
enum class AudioPages { Follows, None, OnlyTheLastPage };

Result<AudioPages, AudioParseError> audio_pages(const FileSource& file) {
  constexpr int kMostPages = 256;
  std::uint64_t at = 0;
  bool past_audio = false;
  std::uint8_t head[kPageHeaderBytes + 255];
  for (int n = 0; n < kMostPages && at < file.size(); ++n) {
    auto got = file.read_into(at, head, sizeof head);
    if (!got) return unexpected(AudioParseError::io(got.error()));
    const bytes::Bytes b(head, *got);
    if (*got < kPageHeaderBytes) return AudioPages::Follows;
    if (!bytes::has_tag(b, 0, "OggS")) return AudioPages::None;
    if (past_audio) return AudioPages::Follows;
    const std::uint64_t granule = bytes::le64(b, 6);
    past_audio = granule != kNoGranule && granule > 0;
    const std::size_t count = b[26];
    if (*got < kPageHeaderBytes + count) return AudioPages::Follows;
    std::uint64_t body = 0;
    for (std::size_t i = 0; i < count; ++i) body += b[kPageHeaderBytes + i];
    at += kPageHeaderBytes + count + body;
    if (past_audio && at <= file.size() && file.size() - at <= kSlack) return AudioPages::OnlyTheLastPage;
  }
  return AudioPages::Follows;
}

}  // namespace

Result<bool, AudioParseError> ogg_pages_reach_the_end(const FileSource& file) {
  const std::uint64_t from = file.size() > kLongTailBytes ? file.size() - kLongTailBytes : 0;
  auto got = file.read_at(from, static_cast<std::size_t>(file.size() - from));
  if (!got) return unexpected(AudioParseError::io(got.error()));
  const bytes::Bytes b = *got;
  for (std::size_t at = b.size() >= kPageHeaderBytes ? b.size() - kPageHeaderBytes + 1 : 0; at-- > 0;) {
    if (b[at] != 'O' || !bytes::has_tag(b, at, "OggS") || b[at + 4] != 0) continue;
    if (!page_whole(b, at)) return true;  // the file ends inside it: cut, not this
    const std::size_t count = b[at + 26];
    std::size_t body = 0;
    for (std::size_t i = 0; i < count; ++i) body += b[at + kPageHeaderBytes + i];
    const std::size_t end = at + kPageHeaderBytes + count + body;
    // A last page whose bytes are not its own (random ones over its end).
    if (!page_is_its_own(b, at, end)) return false;
    return end + kSlack >= b.size();
  }
  return from == 0;  // no page in the last MiB of a longer file
}

Result<bool, AudioParseError> ogg_streams_chained(const FileSource& file) {
  std::uint8_t head[kPageHeaderBytes];
  auto got = file.read_into(0, head, sizeof head);
  if (!got) return unexpected(AudioParseError::io(got.error()));
  const bytes::Bytes first(head, *got);
  if (*got < kPageHeaderBytes || !bytes::has_tag(first, 0, "OggS")) return false;
  auto last = last_pages(file, bytes::le32(first, 14));
  ORVANE_TRY(last);
  return last->other_stream_last;
}

Result<std::optional<OggStream>, AudioParseError> read_ogg_stream(const FileSource& file) {
  PacketReader reader(file);
  auto first = reader.packet(256);
  ORVANE_TRY(first);
  const bytes::Bytes id = *first;
  OggStream s;
  if (id.size() >= 16 && bytes::has_tag(id, 0, "\x01vorbis")) {
    s.codec = "vorbis";
    s.params.channels = id[11];
    s.params.sample_rate = bytes::le32(id, 12);
    std::vector<std::uint8_t> type;
    auto got = reader.take(7, &type);
    ORVANE_TRY(got);
    if (*got == 7 && bytes::has_tag(type, 0, "\x03vorbis")) {
      auto comments = read_comment_packet(reader);
      ORVANE_TRY(comments);
      s.comments = std::move(*comments);
    }
  } else if (id.size() >= 13 + 38 && bytes::has_tag(id, 0, "\x7F" "FLAC") &&
             bytes::has_tag(id, 9, "fLaC")) {
    s.codec = "flac";
    auto info = read_flac_streaminfo(id.subspan(17, 34));
    if (!info) return std::optional<OggStream>{};
    s.params = *info;
  } else {
    return std::optional<OggStream>{};
  }
  if (s.params.sample_rate == 0 || s.params.channels == 0) return std::optional<OggStream>{};
  auto audio = audio_pages(file);
  ORVANE_TRY(audio);
  // The one audio page is the file's last: the tail read below holds it.
  const PacketStart start = s.codec == "flac" ? PacketStart::Flac : PacketStart::Vorbis;
  auto last = last_pages(file, reader.serial(),
                         *audio == AudioPages::OnlyTheLastPage ? std::optional(start) : std::nullopt);
  ORVANE_TRY(last);
  s.params.no_frame_follows = *audio == AudioPages::None || last->last_not_its_own;
  s.chained = last->other_stream_last;
  if (s.chained) {
    s.params.frames.reset();
  } else if (last->cut_off) {
    // What the whole pages hold, none when only the headers are whole.
    s.params.cut_off = true;
    s.params.frames = last->granule == kNoGranule ? 0 : last->granule;
  } else if (!s.params.frames && last->granule != kNoGranule && last->granule != 0) {
    s.params.frames = last->granule;
  }
  return std::optional<OggStream>(std::move(s));
}

}  // namespace orvane::audio_core

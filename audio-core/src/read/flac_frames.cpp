#include "read/flac_frames.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "read/crc.h"
#include "read/stream_params.h"

namespace orvane::audio_core {
namespace {

// The tail read for the last frames: at least this much, or two of the
// largest frames STREAMINFO records.
constexpr std::uint64_t kMinTailBytes = 256 * 1024;
constexpr std::uint64_t kMaxTailBytes = 64ull * 1024 * 1024;
// Read first, as two of the largest frames nearly always hold the answer: a
// quarter-megabyte read per file costs more than the rest of the probe.
constexpr std::uint64_t kFirstTailBytes = 8 * 1024;

struct StreamInfoFields {
  std::uint32_t min_block = 0;
  std::uint32_t max_block = 0;
  std::uint32_t min_frame_bytes = 0;  // 0 when not recorded
  std::uint32_t max_frame_bytes = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;  // samples per channel, 0 when not recorded
};

// Bytes that may follow the last frame in a file whose header is right: an
// ID3v1 tag or a small APE tag. More than this past what the counted frames
// can take is looked into.
constexpr std::uint64_t kTrailingTagRoom = 4096;

StreamInfoFields fields_of(bytes::Bytes b) {
  StreamInfoFields f;
  f.min_block = (std::uint32_t{b[0]} << 8) | b[1];
  f.max_block = (std::uint32_t{b[2]} << 8) | b[3];
  f.min_frame_bytes = (std::uint32_t{b[4]} << 16) | (std::uint32_t{b[5]} << 8) | b[6];
  f.max_frame_bytes = (std::uint32_t{b[7]} << 16) | (std::uint32_t{b[8]} << 8) | b[9];
  f.rate = (std::uint32_t{b[10]} << 12) | (std::uint32_t{b[11]} << 4) | (b[12] >> 4);
  f.channels = static_cast<std::uint16_t>(((b[12] >> 1) & 0x07) + 1);
  f.bits = static_cast<std::uint16_t>((((b[12] & 0x01) << 4) | (b[13] >> 4)) + 1);
  f.total = (std::uint64_t{b[13] & 0x0Fu} << 32) | (std::uint64_t{b[14]} << 24) |
            (std::uint64_t{b[15]} << 16) | (std::uint64_t{b[16]} << 8) | b[17];
  return f;
}

// Whether `frame` (a frame's header to the end of the file) is that frame
// whole: it ends in its own CRC-16.
bool whole_frame(bytes::Bytes frame) {
  if (frame.size() < 8) return false;
  const std::size_t body = frame.size() - 2;
  return flac_crc16(frame.first(body)) == ((std::uint16_t{frame[body]} << 8) | frame[body + 1]);
}

struct FrameHeader {
  bool variable = false;
  std::uint64_t number = 0;  // frame number (fixed blocking) or first sample (variable)
  std::uint32_t block = 0;   // samples per channel in this frame
  std::size_t bytes = 0;     // the header's own, its CRC-8 included
};

// A frame header at `at` of `b` that agrees with STREAMINFO and its own CRC.
std::optional<FrameHeader> frame_header_at(bytes::Bytes b, std::size_t at, const StreamInfoFields& info) {
  if (b.size() - at < 6 || b[at] != 0xFF || (b[at + 1] & 0xFE) != 0xF8) return std::nullopt;
  FrameHeader h;
  h.variable = (b[at + 1] & 0x01) != 0;
  const unsigned block_code = b[at + 2] >> 4;
  const unsigned rate_code = b[at + 2] & 0x0F;
  const unsigned channel_code = b[at + 3] >> 4;
  const unsigned size_code = (b[at + 3] >> 1) & 0x07;
  if (block_code == 0 || rate_code == 15 || channel_code > 10 || size_code == 3 || (b[at + 3] & 0x01) != 0) {
    return std::nullopt;
  }
  if ((channel_code < 8 ? channel_code + 1 : 2u) != info.channels) return std::nullopt;
  static constexpr std::array<std::uint16_t, 8> kSizes = {0, 8, 12, 0, 16, 20, 24, 32};
  if (size_code != 0 && kSizes[size_code] != info.bits) return std::nullopt;
  static constexpr std::array<std::uint32_t, 12> kRates = {0,     88200, 176400, 192000, 8000,  16000,
                                                           22050, 24000, 32000,  44100,  48000, 96000};
  if (rate_code != 0 && rate_code < 12 && kRates[rate_code] != info.rate) return std::nullopt;
  // The coded number: UTF-8 style, up to 7 bytes.
  std::size_t pos = at + 4;
  const std::uint8_t lead = b[pos];
  int extra = 0;
  std::uint64_t value = 0;
  if (lead < 0x80) {
    value = lead;
  } else {
    int ones = std::countl_one(lead);
    if (ones < 2 || ones > 7) return std::nullopt;
    extra = ones - 1;
    value = ones == 7 ? 0 : (lead & (0xFFu >> (ones + 1)));
  }
  if (b.size() - pos < std::size_t(1 + extra)) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const std::uint8_t c = b[pos + std::size_t(i)];
    if ((c & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (c & 0x3F);
  }
  pos += 1 + std::size_t(extra);
  h.number = value;
  if (block_code == 1) {
    h.block = 192;
  } else if (block_code <= 5) {
    h.block = 576u << (block_code - 2);
  } else if (block_code == 6) {
    if (b.size() - pos < 1) return std::nullopt;
    h.block = std::uint32_t{b[pos]} + 1;
    pos += 1;
  } else if (block_code == 7) {
    if (b.size() - pos < 2) return std::nullopt;
    h.block = ((std::uint32_t{b[pos]} << 8) | b[pos + 1]) + 1;
    pos += 2;
  } else {
    h.block = 256u << (block_code - 8);
  }
  if (rate_code == 12) {
    if (b.size() - pos < 1 || std::uint32_t{b[pos]} * 1000 != info.rate) return std::nullopt;
    pos += 1;
  } else if (rate_code == 13 || rate_code == 14) {
    if (b.size() - pos < 2) return std::nullopt;
    const std::uint32_t v = (std::uint32_t{b[pos]} << 8) | b[pos + 1];
    if ((rate_code == 13 ? v : v * 10) != info.rate) return std::nullopt;
    pos += 2;
  }
  if (b.size() - pos < 1 || flac_crc8(b.subspan(at, pos - at)) != b[pos]) return std::nullopt;
  h.bytes = pos + 1 - at;
  return h;
}

std::uint64_t first_sample(const FrameHeader& h, const StreamInfoFields& info) {
  return h.variable ? h.number : h.number * info.max_block;
}

// `later` follows on from `earlier`.
bool follows(const FrameHeader& earlier, const FrameHeader& later, const StreamInfoFields& info) {
  if (earlier.variable != later.variable) return false;
  if (later.variable) return earlier.number + earlier.block == later.number;
  return earlier.number + 1 == later.number && earlier.block == info.max_block;
}

// The last frame the headers in the file's last bytes show: where it starts
// and where it ends, in samples per channel, and whether the file ends right
// after it, the frame whole.
struct LastFrame {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  bool ends_the_file = false;
  std::size_t at = 0;                     // where its header starts in the bytes searched
  std::optional<std::size_t> before_at;   // the header of the frame it follows on from
};

// The last frame from the headers in the file's last bytes from `from` (its
// end included); nothing when none qualifies there.
std::optional<LastFrame> last_frame_in(bytes::Bytes b, std::uint64_t from,
                                           std::uint64_t frames_at, const StreamInfoFields& info) {
  // Headers found so far with where they start, the one nearest the end first.
  std::vector<std::pair<FrameHeader, std::size_t>> later;
  auto last = [&](const FrameHeader& h, std::size_t at, std::optional<std::size_t> before_at) {
    return LastFrame{first_sample(h, info), first_sample(h, info) + h.block, whole_frame(b.subspan(at)), at, before_at};
  };
  if (b.empty()) return std::nullopt;  // the file shrank since it was opened
  for (std::size_t i = b.size() - 1; i-- > 0;) {
    // Every header starts with 0xFF: the bytes in between are skipped at once.
    const void* sync = ::memrchr(b.data(), 0xFF, i + 1);
    if (!sync) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - b.data());
    auto h = frame_header_at(b, i, info);
    if (!h) continue;
    const bool stream_start = from + i == frames_at && first_sample(*h, info) == 0;
    for (const auto& [l, at] : later) {
      if (follows(*h, l, info)) return last(l, at, i);
    }
    if (stream_start && later.empty()) return last(*h, i, std::nullopt);
    if (later.size() < 16) later.emplace_back(*h, i);
  }
  return std::nullopt;
}

// Whether STREAMINFO's count may fall short of the stream: nothing is
// recorded, or the audio takes more bytes than that many frames can hold
// (each frame is at most the largest STREAMINFO records, and no more than
// count / smallest block + 1 frames make the count). A header that fits its
// file is taken at its word: reading the end costs more than the rest of the
// probe.
bool count_in_doubt(const StreamInfoFields& info, std::uint64_t audio_bytes) {
  if (info.total == 0 || info.min_block == 0 || info.max_frame_bytes == 0) return true;
  const std::uint64_t most_frames = info.total / info.min_block + 1;
  return audio_bytes > most_frames * info.max_frame_bytes + kTrailingTagRoom;
}

// Whether the file ends before the frames STREAMINFO counts: they take at
// least as many frames of the smallest size it records as whole blocks fit
// in the count, and fewer audio bytes are there.
bool cut_short(const StreamInfoFields& info, std::uint64_t audio_bytes) {
  if (info.total == 0 || info.max_block == 0 || info.min_frame_bytes == 0) return false;
  return audio_bytes < info.total / info.max_block * info.min_frame_bytes;
}

Result<std::optional<LastFrame>, std::error_code> last_frame(const FileSource& file, bytes::Bytes streaminfo,
                                                             std::uint64_t frames_at) {
  if (streaminfo.size() < 34 || frames_at >= file.size()) return std::optional<LastFrame>{};
  const StreamInfoFields info = fields_of(streaminfo);
  if (info.max_block == 0 || info.rate == 0) return std::optional<LastFrame>{};
  const std::uint64_t want =
      std::clamp<std::uint64_t>(2 * std::uint64_t{info.max_frame_bytes} + 64, kMinTailBytes, kMaxTailBytes);
  auto start_for = [&](std::uint64_t tail_bytes) {
    return std::max(frames_at, file.size() > tail_bytes ? file.size() - tail_bytes : 0);
  };
  // The search runs from the end backwards and stops at its first answer,
  // which lies in the last bytes it looked at: an answer within the shorter
  // tail is the one the whole tail gives.
  const std::uint64_t first_try = std::min(
      want, std::max<std::uint64_t>(2 * std::uint64_t{info.max_frame_bytes} + 64, kFirstTailBytes));
  for (const std::uint64_t tail_bytes : {first_try, want}) {
    const std::uint64_t from = start_for(tail_bytes);
    auto tail = file.read_at(from, static_cast<std::size_t>(file.size() - from));
    ORVANE_TRY(tail);
    if (auto found = last_frame_in(*tail, from, frames_at, info)) return std::optional<LastFrame>(*found);
    if (from == frames_at || tail_bytes == want) break;
  }
  return std::optional<LastFrame>{};
}

}  // namespace

Result<std::optional<std::uint64_t>, std::error_code> flac_frames_end(const FileSource& file,
                                                                      bytes::Bytes streaminfo,
                                                                      std::uint64_t frames_at) {
  auto found = last_frame(file, streaminfo, frames_at);
  ORVANE_TRY(found);
  if (!*found) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>((*found)->end);
}

Result<std::optional<std::uint64_t>, std::error_code> flac_stream_frames(const FileSource& file,
                                                                         bytes::Bytes streaminfo,
                                                                         std::uint64_t frames_at, bool* cut_off) {
  if (streaminfo.size() < 34) return std::optional<std::uint64_t>{};
  const StreamInfoFields info = fields_of(streaminfo);
  std::optional<std::uint64_t> frames;
  if (info.total != 0) frames = info.total;
  const std::uint64_t audio_bytes = file.size() > frames_at ? file.size() - frames_at : 0;
  if (cut_short(info, audio_bytes)) {
    // The frames before the last one found are whole, and that one too when
    // the file ends in its CRC: else the file ends in it.
    auto found = last_frame(file, streaminfo, frames_at);
    ORVANE_TRY(found);
    if (cut_off) *cut_off = true;
    // The file ends in its metadata: no frame at all.
    if (frames_at >= file.size()) return std::optional<std::uint64_t>(0);
    // No frame header found near the end: nothing tells how much is whole,
    // and decoding it will.
    if (!*found) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>((*found)->ends_the_file ? (*found)->end : (*found)->first);
  }
  if (!count_in_doubt(info, audio_bytes)) return frames;
  auto end = flac_frames_end(file, streaminfo, frames_at);
  ORVANE_TRY(end);
  if (*end && (!frames || **end > *frames)) frames = **end;
  return frames;
}

namespace {

constexpr std::uint64_t kLongestHeader = 16;

// The first frame header that agrees with STREAMINFO and its CRC-8 in `b` at
// `from` or after, and where it starts.
std::optional<std::pair<std::size_t, FrameHeader>> next_header(bytes::Bytes b, std::size_t from,
                                                               const StreamInfoFields& info) {
  for (std::size_t at = from; at < b.size();) {
    const void* sync = std::memchr(b.data() + at, 0xFF, b.size() - at);
    if (!sync) return std::nullopt;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - b.data());
    if (const auto h = frame_header_at(b, at, info)) return std::pair(at, *h);
    ++at;
  }
  return std::nullopt;
}

// The most bytes searched for a frame that decodes, when the first does not:
// a file whose frames are random over so much passes (its play then says
// that nothing decodes, as every road does of such a file).
constexpr std::uint64_t kMostSearchedBytes = 32 * 1024 * 1024;
constexpr std::size_t kSearchStep = 1024 * 1024;

// The most a frame of `block` samples can take: its samples stored verbatim
// (a subframe per channel: its header, its wasted-bits count, its samples,
// the side channel of a stereo pair one bit wider; then the CRC-16), or the
// largest STREAMINFO records; with room for the next frame's header.
std::uint64_t frame_reach(const StreamInfoFields& info, std::uint32_t block) {
  const std::uint64_t verbatim =
      kLongestHeader + (std::uint64_t{block} * (std::uint64_t{info.channels} * info.bits + 1) + 7) / 8 +
      std::uint64_t{info.channels} * (2 + info.bits / 8) + 2;
  return std::max<std::uint64_t>(info.max_frame_bytes, verbatim) + kLongestHeader;
}

// No frame is smaller than the smallest recorded, nor than its header.
std::size_t least_frame(const StreamInfoFields& info, const FrameHeader& h) {
  return std::max<std::size_t>(h.bytes + 1, info.min_frame_bytes);
}

// Whether a frame from `from` on (a header there or after it, up to where the
// audio ends, before any trailing tags) ends in its own CRC-16, as the
// decoder takes a frame: each header found to the next one past the smallest
// frame, the last one to the end. Random bytes hold no header, and headers
// kept over random frames each fail: nothing there decodes. Searched a step
// at a time, to kMostSearchedBytes, beyond which it is taken to be so.
Result<bool, std::error_code> frame_decodes_from(const FileSource& file, const StreamInfoFields& info,
                                                 std::uint64_t from) {
  auto audio_end = end_before_trailing_tags(file);
  ORVANE_TRY(audio_end);
  const std::uint64_t end = std::max(*audio_end, from);
  const std::uint64_t stop = std::min(end, from + kMostSearchedBytes);
  constexpr std::uint32_t kLargestBlock = 65536;
  const std::uint64_t longest = frame_reach(info, info.max_block != 0 ? info.max_block : kLargestBlock);
  std::vector<std::uint8_t> window;
  std::uint64_t read_to = from;
  std::size_t scan = 0;
  // The frame being searched through: where its header starts in the window,
  // and the least it takes.
  std::optional<std::pair<std::size_t, std::size_t>> open;
  for (;;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSearchStep, stop - read_to));
    const std::size_t had = window.size();
    window.resize(had + want);
    auto got = file.read_into(read_to, window.data() + had, want);
    ORVANE_TRY(got);
    window.resize(had + *got);
    read_to += *got;
    const bool all_read = *got < want || read_to >= stop;
    const bytes::Bytes b(window);
    // A header may start in the last bytes read and end past them.
    const std::size_t searched = all_read ? b.size() : b.size() - std::min<std::size_t>(b.size(), kLongestHeader);
    while (const auto next = next_header(b.first(searched), scan, info)) {
      scan = next->first + 1;
      if (open && next->first - open->first < open->second) continue;  // inside the frame
      if (open && whole_frame(b.subspan(open->first, next->first - open->first))) return true;
      open = std::pair(next->first, least_frame(info, next->second));
    }
    if (all_read) {
      if (read_to < end) return true;  // searched as far as it goes
      return open && whole_frame(b.subspan(open->first));
    }
    // No frame is longer: what it runs into is no frame of its own.
    if (open && searched - open->first > longest) open.reset();
    // Keep the frame being searched through and what is left to search.
    const std::size_t keep = open ? open->first : searched;
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(keep));
    scan = searched - keep;
    if (open) open->first -= keep;
  }
}

// Whether the frame at `frames_at` (its header `first`, at the start of
// `head`, the bytes read from there) or one after it decodes. A good file's
// first frame ends within STREAMINFO's largest frame, which `head` holds, in
// its own CRC-16 before the next header: that is all a good file costs. Else
// the frames are searched on (frame_decodes_from). A file that ends within
// the first frame's reach with no second header is a stream of one frame, or
// a file cut inside its first frames, which the cut-off rule judges: one
// whose count takes more frames and whose bytes are all there would show a
// second.
Result<bool, std::error_code> frame_decodes_from_the_first(const FileSource& file, const StreamInfoFields& info,
                                                           std::uint64_t frames_at, const FrameHeader& first,
                                                           bytes::Bytes head) {
  const std::uint64_t rest = file.size() - frames_at;
  const std::uint64_t reach = frame_reach(info, first.block);
  const std::size_t lower = least_frame(info, first);
  if (lower < head.size()) {
    if (const auto next = next_header(head, lower, info)) {
      if (whole_frame(head.first(next->first))) return true;
      return frame_decodes_from(file, info, frames_at + next->first);
    }
  }
  if (rest > reach) return frame_decodes_from(file, info, frames_at);
  if (rest > head.size()) {
    // A header may start in the last bytes read and end past them.
    const std::uint64_t from = std::max<std::uint64_t>(lower, head.size() > kLongestHeader ? head.size() - kLongestHeader : 0);
    auto more = file.read_at(frames_at + from, static_cast<std::size_t>(rest - from));
    ORVANE_TRY(more);
    if (next_header(*more, 0, info)) return frame_decodes_from(file, info, frames_at);
  }
  const bool more_frames = info.total != 0 && info.total > first_sample(first, info) + first.block;
  const bool bytes_all_there = info.min_frame_bytes != 0 && !cut_short(info, rest);
  return !(more_frames && bytes_all_there);
}

}  // namespace

Result<bool, std::error_code> flac_frame_follows_metadata(const FileSource& file, bytes::Bytes streaminfo,
                                                          std::uint64_t frames_at) {
  if (streaminfo.size() < 34 || frames_at >= file.size() || file.size() - frames_at < kLongestHeader) return true;
  const StreamInfoFields info = fields_of(streaminfo);
  // One read for the first frame and, within the largest frame recorded, the
  // next one's header; into a buffer nothing fills first, as it is a good
  // file's one read of its audio.
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.size() - frames_at, std::uint64_t{info.max_frame_bytes} + kLongestHeader));
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(want);
  auto got = file.read_into(frames_at, buffer.get(), want);
  ORVANE_TRY(got);
  const bytes::Bytes head(buffer.get(), *got);
  if (const auto header = frame_header_at(head, 0, info))
    return frame_decodes_from_the_first(file, info, frames_at, *header, head);
  return frame_decodes_from(file, info, frames_at);
}

namespace {

// The first STREAMINFO block and where the frames start, from a file that
// starts with "fLaC" (after its leading ID3v2 tags); nothing without one.
struct FlacLayout {
  std::vector<std::uint8_t> streaminfo;
  std::uint64_t frames_at = 0;
};

Result<std::optional<FlacLayout>, std::error_code> flac_layout(const FileSource& file) {
  auto start = skip_leading_id3v2(file);
  ORVANE_TRY(start);
  std::uint8_t marker[4] = {};
  auto got = file.read_into(*start, marker, 4);
  ORVANE_TRY(got);
  if (*got < 4 || !bytes::has_tag(bytes::Bytes(marker, 4), 0, "fLaC")) return std::optional<FlacLayout>{};
  FlacLayout out;
  std::uint64_t pos = *start + 4;
  std::uint8_t h[4];
  while (pos + 4 <= file.size()) {
    auto head = file.read_into(pos, h, 4);
    ORVANE_TRY(head);
    if (*head < 4) break;
    const std::uint32_t length = (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
    if (pos + 4 + length > file.size()) {
      pos += 4 + length;  // the file ends inside its metadata
      break;
    }
    if ((h[0] & 0x7F) == 0 && out.streaminfo.empty()) {
      auto block = file.read_at(pos + 4, length);
      ORVANE_TRY(block);
      out.streaminfo = std::move(*block);
    }
    pos += 4 + length;
    if ((h[0] & 0x80) != 0) break;
  }
  out.frames_at = pos;
  if (out.streaminfo.empty()) return std::optional<FlacLayout>{};
  return std::optional<FlacLayout>(std::move(out));
}

}  // namespace

Result<bool, std::error_code> flac_frames_reach_the_end(const FileSource& file) {
  auto layout = flac_layout(file);
  ORVANE_TRY(layout);
  if (!*layout || (*layout)->streaminfo.size() < 34 || (*layout)->frames_at >= file.size()) return true;
  // Only the last two of the largest frames: a frame found further back is
  // where the decodable part ends, not the file.
  const StreamInfoFields info = fields_of((*layout)->streaminfo);
  if (info.max_block == 0 || info.rate == 0) return true;
  auto audio_end = end_before_trailing_tags(file);
  ORVANE_TRY(audio_end);
  const std::uint64_t end = std::max(*audio_end, (*layout)->frames_at);
  const std::uint64_t want = std::max<std::uint64_t>(2 * std::uint64_t{info.max_frame_bytes} + 64, kFirstTailBytes);
  const std::uint64_t from = std::max((*layout)->frames_at, end > want ? end - want : 0);
  auto got = file.read_at(from, static_cast<std::size_t>(end - from));
  ORVANE_TRY(got);
  const bytes::Bytes tail(*got);
  const auto last = last_frame_in(tail, from, (*layout)->frames_at, info);
  if (!last) return false;
  // Headers kept over random frames follow on from each other too: one of
  // the frames there ends in its own CRC-16, the last at the end or the one
  // before it where the last begins.
  return whole_frame(tail.subspan(last->at)) ||
         (last->before_at && whole_frame(tail.subspan(*last->before_at, last->at - *last->before_at)));
}

Result<bool, std::error_code> flac_first_frame_whole(const FileSource& file) {
  auto layout = flac_layout(file);
  ORVANE_TRY(layout);
  if (!*layout || (*layout)->streaminfo.size() < 34 || (*layout)->frames_at >= file.size()) return true;
  const StreamInfoFields info = fields_of((*layout)->streaminfo);
  const std::uint64_t frames_at = (*layout)->frames_at;
  std::uint8_t lead[kLongestHeader];
  auto got = file.read_into(frames_at, lead, sizeof lead);
  ORVANE_TRY(got);
  const auto header = frame_header_at(bytes::Bytes(lead, *got), 0, info);
  if (!header) return false;
  auto audio_end = end_before_trailing_tags(file);
  ORVANE_TRY(audio_end);
  if (*audio_end <= frames_at) return true;
  const std::uint64_t rest = *audio_end - frames_at;
  auto frame = file.read_at(frames_at, static_cast<std::size_t>(std::min(rest, frame_reach(info, header->block))));
  ORVANE_TRY(frame);
  const bytes::Bytes b(*frame);
  const std::size_t lower = least_frame(info, *header);
  if (const auto next = lower < b.size() ? next_header(b, lower, info) : std::nullopt) return whole_frame(b.first(next->first));
  // No second header: a stream of one frame, whole to its end, or cut there
  // (the cut-off rule's); or random bytes over all of the frame's reach.
  return b.size() == rest && (whole_frame(b) || cut_short(info, rest));
}

Result<std::optional<StreamParams>, std::error_code> read_flac_file_stream(const FileSource& file) {
  auto layout = flac_layout(file);
  ORVANE_TRY(layout);
  if (!*layout) return std::optional<StreamParams>{};
  std::optional<StreamParams> stream = read_flac_streaminfo((*layout)->streaminfo);
  if (!stream) return std::optional<StreamParams>{};
  auto frames = flac_stream_frames(file, (*layout)->streaminfo, (*layout)->frames_at, &stream->cut_off);
  ORVANE_TRY(frames);
  if (*frames) stream->frames = *frames;
  return stream;
}

}  // namespace orvane::audio_core

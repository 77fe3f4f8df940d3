// An ID3v2 tag inside a file (at its start, or in a WAV/AIFF `id3 ` chunk),
// read without holding what the tag reader never uses: a small tag is read
// whole; in a large one (cover art, embedded files) the frames are walked by
// their headers and only text, comment and lyrics frames are kept, then given
// to the tag reader as one compact tag.
#include "read/id3v2_file_reader.h"

#include "read/tag_readers.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kReadWholeBytes = 256 * 1024;
constexpr std::uint32_t kMaxKeptFrameBytes = 1024 * 1024;
constexpr std::uint64_t kMaxKeptBytes = 4 * 1024 * 1024;
constexpr std::size_t kHeaderBytes = 10;

bool frame_is_read(bytes::Bytes id) {
  return id[0] == 'T' || bytes::has_tag(id, 0, "COMM") || bytes::has_tag(id, 0, "USLT");
}

std::array<std::uint8_t, 4> syncsafe(std::uint64_t v) {
  return {static_cast<std::uint8_t>((v >> 21) & 0x7F), static_cast<std::uint8_t>((v >> 14) & 0x7F),
          static_cast<std::uint8_t>((v >> 7) & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
}

}  // namespace

Result<std::optional<AudioMetadata>, std::error_code> read_id3v2_in_file(const FileSource& file,
                                                                        std::uint64_t offset,
                                                                        std::uint64_t available) {
  std::uint8_t h[kHeaderBytes];
  if (available < kHeaderBytes) return std::optional<AudioMetadata>{};
  auto got = file.read_into(offset, h, kHeaderBytes);
  ORVANE_TRY(got);
  const bytes::Bytes header(h, *got);
  if (*got < kHeaderBytes || !bytes::has_tag(header, 0, "ID3")) {
    return std::optional<AudioMetadata>{};
  }
  const std::uint64_t tag_size = kHeaderBytes + std::uint64_t{bytes::syncsafe32(header, 6)};
  if (tag_size > available) return std::optional<AudioMetadata>{};  // cut off: nothing, as whole
  if (tag_size <= kReadWholeBytes) {
    auto tag = file.read_at(offset, static_cast<std::size_t>(tag_size));
    ORVANE_TRY(tag);
    return read_id3v2_tag(*tag);
  }
  // Version 2.2's three-letter frames are not read anyway.
  const std::uint8_t major = h[3];
  if (major != 3 && major != 4) return std::optional<AudioMetadata>{};
  std::vector<std::uint8_t> compact(h, h + kHeaderBytes);
  std::uint64_t pos = kHeaderBytes;
  std::uint8_t fh[kHeaderBytes];
  while (pos + kHeaderBytes <= tag_size && compact.size() < kMaxKeptBytes) {
    got = file.read_into(offset + pos, fh, kHeaderBytes);
    ORVANE_TRY(got);
    const bytes::Bytes frame_header(fh, *got);
    if (*got < kHeaderBytes || fh[0] == 0) break;
    const std::uint32_t size =
        major == 4 ? bytes::syncsafe32(frame_header, 4) : bytes::be32(frame_header, 4);
    if (size == 0 || size > tag_size - pos - kHeaderBytes) break;
    if (frame_is_read(frame_header) && size <= kMaxKeptFrameBytes) {
      const std::size_t at = compact.size();
      compact.resize(at + kHeaderBytes + size);
      auto body = file.read_into(offset + pos, compact.data() + at, kHeaderBytes + size);
      ORVANE_TRY(body);
      if (*body < kHeaderBytes + size) break;
    }
    pos += kHeaderBytes + size;
  }
  const auto size = syncsafe(compact.size() - kHeaderBytes);
  std::copy(size.begin(), size.end(), compact.begin() + 6);
  return read_id3v2_tag(compact);
}

}  // namespace orvane::audio_core

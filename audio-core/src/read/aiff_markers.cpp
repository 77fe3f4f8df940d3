#include "read/tag_readers.h"

namespace orvane::audio_core {

std::vector<AiffMarker> read_aiff_markers(bytes::Bytes mark) {
  std::vector<AiffMarker> markers;
  if (mark.size() < 2) return markers;
  const std::uint16_t count = bytes::be16(mark, 0);
  std::size_t pos = 2;
  for (std::uint16_t i = 0; i < count && pos <= mark.size() && mark.size() - pos >= 6; ++i) {
    markers.push_back({bytes::be16(mark, pos), bytes::be32(mark, pos + 2)});
    const std::size_t name_length = pos + 6 < mark.size() ? mark[pos + 6] : 0;
    // Length byte and text together take an even number of bytes.
    pos += 6 + ((name_length + 2) & ~std::size_t{1});
  }
  return markers;
}

}  // namespace orvane::audio_core

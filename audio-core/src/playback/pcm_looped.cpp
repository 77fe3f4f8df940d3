// PCM reads that follow the loop region: up to loop_start, then up to and
// including loop_end, then on from loop_start again while frames remain.
#include "audio_core/playback_decoder.h"

namespace orvane::audio_core {

PcmRangeReader file_range_reader(PcmSource source) {
  return [source = std::move(source)](std::uint64_t start, std::uint64_t frames) {
    return read_pcm_range(source, start, frames);
  };
}

Result<LoopedRead, std::string> read_pcm_looped(const PcmRangeReader& reader,
                                                std::uint16_t channels, std::uint64_t start,
                                                std::uint64_t frames, const LoopRegion& loop) {
  LoopedRead out;
  const bool looping =
      loop.loop_enabled && loop.loop_start < loop.loop_end && loop.loop_end >= start;
  if (!looping) {
    auto r = reader(start, frames);
    ORVANE_TRY(r);
    out.samples = std::move(*r);
    out.next = start + frames;
    return out;
  }
  std::uint64_t p = start;
  std::uint64_t left = frames;
  while (left > 0) {
    const std::uint64_t stop = p < loop.loop_start ? loop.loop_start : loop.loop_end + 1;
    const std::uint64_t n = std::min(left, stop - p);
    auto r = reader(p, n);
    ORVANE_TRY(r);
    out.samples.insert(out.samples.end(), r->begin(), r->end());
    const std::uint64_t got = channels ? r->size() / channels : 0;
    left -= n;
    p += n;
    if (got < n) break;  // the file ended early
    if (p > loop.loop_end && left > 0) {
      p = loop.loop_start;
      if (!out.wrapped) out.wrap_index = frames - left;
      out.wrapped = true;
    }
  }
  out.next = p;
  return out;
}

}  // namespace orvane::audio_core

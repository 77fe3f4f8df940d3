/*
 * Works in two steps: item_parts cuts a sound's section into pieces measured in source seconds,
 * and lay_out_parts turns the pieces of all sounds into timeline positions by dividing by each
 * sound's rate. Both are pure calculations without host calls, apart from the warning the first
 * may append.
 */
#include "place/layout.h"

#include <algorithm>

namespace orvane::reaper {

std::vector<ItemPart> item_parts(const std::optional<std::vector<std::pair<double, double>>>& segments,
                                 double section_start, double section_end, const std::string& path,
                                 std::vector<std::string>& warnings) {
  const std::vector<ItemPart> whole{{section_start, section_end - section_start}};
  if (!segments) return whole;
  std::vector<ItemPart> parts;
  for (const auto& [s, e] : *segments) {
    const double a = std::max(s, section_start);
    const double b = std::min(e, section_end);
    // Pieces that end up empty are dropped. Section 2 to 10 with segments (0,3), (5,6) and (11,12)
    // gives offset 2 length 1 and offset 5 length 1.
    if (a < b) parts.push_back({a, b - a});
  }
  if (!parts.empty()) return parts;
  warnings.push_back(last_path_component(path) +
                     ": none of the silence-stripped segments fall within the part to send; placed it without splitting");
  return whole;
}

Layout lay_out_parts(const std::vector<SoundParts>& sounds, double start, const LayoutSettings& settings) {
  Layout out;
  double running = start;
  for (size_t s = 0; s < sounds.size(); ++s) {
    const auto& sound = sounds[s];
    if (sound.parts.empty()) continue;
    const double r = sound.rate;
    std::vector<double> v(sound.parts.size());
    for (size_t k = 0; k < sound.parts.size(); ++k) {
      // Start of each part relative to its sound. For rate 2 and parts at offsets 1 and 5, each 2
      // long, Close with a gap of 0.5 gives 0 and 1.5, while Keep gives 0 and 2. Gap and interval
      // are timeline seconds, so the rate does not scale them.
      switch (settings.layout) {
        case SegmentLayout::Close:
          v[k] = k == 0 ? 0 : v[k - 1] + sound.parts[k - 1].length / r + settings.segment_gap;
          break;
        case SegmentLayout::Keep:
          v[k] = (sound.parts[k].offset - sound.parts[0].offset) / r;
          break;
        case SegmentLayout::Interval:
          v[k] = static_cast<double>(k) * settings.segment_interval;
          break;
      }
    }
    double span = 0;
    // The maximum over all parts, since with Interval a long early part can outlast the last one.
    for (size_t k = 0; k < sound.parts.size(); ++k) span = std::max(span, v[k] + sound.parts[k].length / r);
    double at = 0;
    size_t lane = 0;
    if (settings.vertical) {
      at = start;
      // The lane is the sound's index in the input, so a skipped sound leaves its lane empty.
      lane = s;
    } else {
      // The gap goes between sounds only: the first one laid out starts exactly at the start
      // position.
      at = out.laid_out ? running + settings.gap : running;
      running = at + span;
    }
    for (size_t k = 0; k < sound.parts.size(); ++k) {
      out.placements.push_back({s, lane, at + v[k], sound.parts[k].offset, sound.parts[k].length / r});
    }
    out.end = out.laid_out ? std::max(out.end, at + span) : at + span;
    out.laid_out = true;
  }
  return out;
}

}  // namespace orvane::reaper

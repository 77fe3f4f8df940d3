#pragma once
// Where the parts of the sent sounds go on the timeline: cutting a sound's
// section along its segments and laying the parts out from a start position.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "place/payload.h"

namespace orvane::reaper {

struct ItemPart {
  double offset = 0;  // seconds into the source
  double length = 0;  // seconds of source material
};

struct LayoutSettings {
  double gap = 0;
  double segment_gap = 0;
  double segment_interval = 1.0;
  SegmentLayout layout = SegmentLayout::Keep;
  bool vertical = false;
};

struct Placement {
  size_t item_index = 0;
  size_t lane = 0;
  double position = 0;
  double offset = 0;
  double length = 0;  // on the timeline: part length / rate
};

struct Layout {
  std::vector<Placement> placements;
  bool laid_out = false;
  double end = 0;
};

struct SoundParts {
  std::vector<ItemPart> parts;
  double rate = 1.0;
};

// The parts of one section [start, end) cut along the segments; may add the
// warning naming `path` when no segment falls inside the section.
std::vector<ItemPart> item_parts(const std::optional<std::vector<std::pair<double, double>>>& segments,
                                 double section_start, double section_end, const std::string& path,
                                 std::vector<std::string>& warnings);

Layout lay_out_parts(const std::vector<SoundParts>& sounds, double start, const LayoutSettings& settings);

}  // namespace orvane::reaper

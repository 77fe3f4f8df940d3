#pragma once
// A sound ready to be placed (its source open, its section known) and the
// making of one media item from it. Main thread only.
#include <vector>

#include "api.h"
#include "place/layout.h"
#include "place/place.h"

namespace orvane::reaper {

struct PreparedItem {
  const ItemToPlace* item = nullptr;
  PCM_source* source = nullptr;
  double section_start = 0;
  double section_end = 0;
  bool source_used = false;  // the first item took `source`; later ones open their own
};

// Truncated and saturated; NaN gives 0.
int saturate_to_int(double v);
// The track at `index` of the current project, appending tracks at the end
// while the count grows; may be none.
MediaTrack* track_at_index(const RequiredApi& api, int index);
// One item for `q` on `track` (a failure is added to `result.failed`).
void create_item(const RequiredApi& api, const OptionalApi* opt, PreparedItem& p, MediaTrack* track,
                 const Placement& q, PlaceResult& result, std::vector<MediaItem_Take*>& takes);

}  // namespace orvane::reaper

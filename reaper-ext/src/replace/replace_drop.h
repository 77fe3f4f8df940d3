#pragma once
// A send that names an armed drag: REAPER's own drop of the dragged files is
// undone and the sounds placed again by the extension's rules where REAPER
// had put them, as one undo step. Whenever something does not fit, REAPER's
// drop stays as it landed and a warning says why. Main thread only.
#include <vector>

#include "api.h"
#include "place/prepared.h"

namespace orvane::reaper {

// `reached`: how many items got to placing (after copying).
void replace_drop(const RequiredApi& api, const OptionalApi* opt, std::vector<PreparedItem>& prepared,
                  const SendState& state, size_t reached, PlaceResult& result);

}  // namespace orvane::reaper

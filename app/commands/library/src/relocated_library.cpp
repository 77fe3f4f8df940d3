/*
 * Starts a purge of one library's cached similar segments, or does nothing when the app state
 * holds no segment service.
 */
#include "relocated_library.h"

#include "domain_segments/service.h"

namespace orvane::commands::library {

void on_library_relocated(const shell::AppHandle& app, const std::string& uuid) {
  if (auto segments = app.state().try_get<domain::segments::SegmentService>())
    domain::segments::spawn_segments_purge(segments, {domain::segments::SegmentPurgeRequest::Kind::RelocatedLibrary, uuid, {}});
}

}  // namespace orvane::commands::library

#pragma once
// Decoding a whole file once for the transport: the overview at the view's
// width and, as a side product, the peak mipmap kept in the cache for zoom
// requests. One extraction at a time, in request order.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::commands::playback {

// {"waveform", "spectrum", "zoomBaseBucket"}; all null when the file cannot
// be decoded. Error: the parse error's text (the path is then forgotten in
// the cache). Blocks while earlier extractions run.
Result<json::Json, std::string> extract_transport_waveform(const std::string& path,
                                                           std::uint16_t target_width);

}  // namespace orvane::commands::playback

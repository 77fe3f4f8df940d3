#pragma once
// The request records of the segment commands, read strictly (an object with
// camelCase keys or an array in field order), and the selection's reply.
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "domain_search/json_reader.h"
#include "domain_segments/select.h"

namespace orvane::commands::segments {

using domain::search::Json;

struct SegmentSelectRequest {
  domain::segments::FileKey seed, target;
};
struct SegmentPrefetchRequest {
  domain::segments::FileKey seed;
  std::vector<domain::segments::FileKey> targets;
};

Result<domain::segments::FileKey, std::string> parse_segment_file_key(const Json& value);
Result<SegmentSelectRequest, std::string> parse_segment_select_request(const Json& value);
Result<SegmentPrefetchRequest, std::string> parse_segment_prefetch_request(const Json& value);

// {"status", "segments": [{"startFrame", "endFrame"}], "failure": null | {"code", "subject"}}.
json::Json segment_select_reply(const domain::segments::SegmentSelectResult& result);

}  // namespace orvane::commands::segments

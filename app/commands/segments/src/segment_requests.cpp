/*
 * Turns the JSON arguments of the segment commands into typed keys and requests, and a selection
 * result back into JSON. Both request parsers split the outer record with record_fields and hand
 * each key inside it to parse_segment_file_key, so an outer object may hold keys written as pairs
 * and the reverse. The first error ends the parse and becomes the reply text.
 */
#include "commands_segments/segment_requests.h"

#include <fmt/format.h>

namespace orvane::commands::segments {
namespace ds = domain::search;
using domain::segments::FileKey;

namespace {

// A record as an object (by key) or an array (by position); `required` of
// the fields come first and must be present.
Result<std::vector<const Json*>, std::string> record_fields(
    const Json& value, std::string_view type, std::initializer_list<std::string_view> fields,
    std::size_t required) {
  // One slot per entry of `fields`, in that order, for either shape; null means absent. The slots
  // point into `value`, which must outlive them.
  std::vector<const Json*> out;
  if (value.is_object()) {
    for (auto f : fields) out.push_back(ds::find_member(value, f));
  } else if (value.is_array()) {
    // With two fields and one required, arrays of 1 or 2 elements pass; 0 or 3 are refused.
    if (value.size() > fields.size() || value.size() < required) {
      return unexpected(fmt::format("invalid length {}, expected struct {} with {} elements",
                                    value.size(), type, fields.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      out.push_back(i < value.size() ? &value[i] : nullptr);
  } else {
    return unexpected(ds::invalid_type(value, fmt::format("struct {}", type)));
  }
  // Callers dereference the required slots unchecked, so an object lacking one has to stop here.
  for (std::size_t i = 0; i < required; ++i)
    if (out[i] == nullptr) return unexpected(ds::missing_field(*(fields.begin() + i)));
  return out;
}

}  // namespace

Result<FileKey, std::string> parse_segment_file_key(const Json& value) {
  auto f = record_fields(value, "SegmentFileKeyDto", {"libraryId", "fileId"}, 2);
  ORVANE_TRY(f);
  auto lib = ds::read_u32(*(*f)[0]);
  ORVANE_TRY(lib);
  auto file = ds::read_i64(*(*f)[1]);
  ORVANE_TRY(file);
  // FileKey takes the file first, the reverse of the record: [3, 4] is library 3, file 4, and
  // becomes {4, 3}.
  return FileKey{*file, *lib};
}

Result<SegmentSelectRequest, std::string> parse_segment_select_request(const Json& value) {
  auto f = record_fields(value, "SegmentSelectRequestDto", {"seed", "target"}, 2);
  ORVANE_TRY(f);
  auto seed = parse_segment_file_key(*(*f)[0]);
  ORVANE_TRY(seed);
  auto target = parse_segment_file_key(*(*f)[1]);
  ORVANE_TRY(target);
  return SegmentSelectRequest{*seed, *target};
}

Result<SegmentPrefetchRequest, std::string> parse_segment_prefetch_request(const Json& value) {
  auto f = record_fields(value, "SegmentPrefetchRequestDto", {"seed", "targets"}, 1);
  ORVANE_TRY(f);
  auto seed = parse_segment_file_key(*(*f)[0]);
  ORVANE_TRY(seed);
  SegmentPrefetchRequest out{*seed, {}};
  // Absent and null targets both mean an empty list, while one bad key in the list refuses the
  // whole request.
  if (const Json* targets = (*f)[1]; targets != nullptr) {
    if (targets->is_null()) return out;
    if (!targets->is_array()) return unexpected(ds::invalid_type(*targets, "a sequence"));
    for (const auto& t : *targets) {
      auto key = parse_segment_file_key(t);
      ORVANE_TRY(key);
      out.targets.push_back(*key);
    }
  }
  return out;
}

json::Json segment_select_reply(const domain::segments::SegmentSelectResult& result) {
  json::Json out = json::Json::object();
  out["status"] = result.failure ? "failed" : "ready";
  json::Json segments = json::Json::array();
  if (!result.failure) {
    for (const auto& s : result.segments) {
      json::Json one = json::Json::object();
      one["startFrame"] = s.start;
      one["endFrame"] = s.end;
      segments.push_back(std::move(one));
    }
  }
  out["segments"] = std::move(segments);
  if (result.failure) {
    json::Json failure = json::Json::object();
    failure["code"] = domain::segments::failure_code_text(result.failure->code);
    failure["subject"] = domain::segments::side_text(result.failure->side);
    out["failure"] = std::move(failure);
  } else {
    // An explicit null keeps the key in the reply, so both outcomes have the same three keys.
    out["failure"] = nullptr;
  }
  return out;
}

}  // namespace orvane::commands::segments

#pragma once
// The order of a search: the front-end's sort record (`key`, `direction`) and
// the nineteen sort fields of the index it maps to.
#include <cstdint>
#include <string>
#include <utility>

#include "base/result.h"
#include "domain_search/json_reader.h"

namespace orvane::domain::search {

// Codes are the index's; keep the order.
enum class SortField : std::uint8_t {
  Filename = 0,
  Title = 1,
  Artist = 2,
  Duration = 3,
  FileSize = 4,
  ModifiedAt = 5,
  SampleRate = 6,
  Relevance = 7,
  Format = 8,
  BitRate = 9,
  Channels = 10,
  BitDepth = 11,
  Library = 12,
  HasLoop = 13,
  Description = 14,
  Genre = 15,
  Ucs = 16,
  Rating = 17,
  Folder = 18,
};

struct SortDto {
  std::string key;
  std::string direction;
};

struct SortOrder {
  SortField field = SortField::Filename;
  bool descending = false;
  bool operator==(const SortOrder&) const = default;
};

// Exact, case-sensitive key; an unknown key logs a warning (target
// orvane::commands::search, field unknown_sort_key) and gives file-name order.
// "desc" in any ASCII case is descending, anything else ascending. Never fails.
SortOrder sort_key_from_dto(const SortDto& dto);

// The key text of a field ("filename", "fileSize", ...): tests read every
// field's key back through sort_key_from_dto with it.
const char* sort_field_key_for_tests(SortField field);

// Reads {"key": .., "direction": ..} or ["key", "direction"]; refusals carry the
// reader's text (missing field, invalid type, invalid length).
Result<SortDto, std::string> sort_dto_from_value(const Json& value);

}  // namespace orvane::domain::search

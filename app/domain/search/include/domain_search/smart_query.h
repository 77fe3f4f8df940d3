#pragma once
// The stored rule of a smart collection (`SmartQuery`): the search axes of a
// front-end request, a scope of organising folders and condition rows. Every
// reader of the stored text goes through parse_smart_query, then
// validate_smart_query to compile the rows for one evaluation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_search/search_request.h"
#include "domain_search/smart_conditions.h"

namespace orvane::domain::search {

enum class SmartValueType : std::uint8_t {
  Number,
  NumberList,
  NumberRange,
  StringList,
  Boolean,
  Date,
  DateRange,
  RelativeDays,
};

// One condition value; only the members of its type are meaningful.
struct SmartValueDto {
  SmartValueType type = SmartValueType::Number;
  std::int64_t value = 0;             // number, date (ms), relativeDays
  std::int64_t min = 0;               // numberRange, dateRange
  std::int64_t max = 0;
  std::vector<std::int64_t> numbers;  // numberList
  std::vector<std::string> strings;   // stringList
  bool flag = false;                  // boolean
};

struct SmartConditionDto {
  std::string field;
  std::string op;  // the JSON key `operator`
  SmartValueDto value;
};

// A folder of the scope index named so that it survives a rebuild of the index,
// which renumbers directory ids.
struct ScopeDirRef {
  std::string library_uuid;
  std::string path;  // relative to the library root, as the scope index stores it
  bool operator==(const ScopeDirRef&) const = default;
};

struct SmartQuery {
  std::uint32_t version = 2;
  std::string query;
  std::optional<std::uint32_t> library_id;
  std::optional<std::vector<std::uint32_t>> library_ids;
  std::optional<std::uint32_t> scope_dir_id;
  std::optional<std::vector<std::uint32_t>> scope_dir_ids;
  std::optional<std::vector<std::uint32_t>> scope_folder_ids;
  // When present, the folder scope by name; it takes the place of scopeDirId(s).
  std::optional<std::vector<ScopeDirRef>> scope_dir_refs;
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::string> tag_mode;
  std::optional<FormatFiltersDto> format_filters;
  std::optional<SearchFieldsDto> search_fields;
  std::optional<SortDto> sort;
  std::optional<std::string> match_mode;
  std::vector<SmartConditionDto> conditions;
};

// Reads the text. Errors: "smart query JSON が不正です: " + the reader's first
// fault, or "smart query の version が未対応です: " + the version. Pure.
Result<SmartQuery, std::string> parse_smart_query(std::string_view text);

// Checks the match mode and compiles the rows against `now_ms` (milliseconds
// since 1970). No rows: nothing. Errors are the Japanese display texts. Pure.
Result<std::optional<SmartConditionSet>, std::string> validate_smart_query(const SmartQuery& query,
                                                                           std::int64_t now_ms);

Result<SmartCondition, std::string> validate_smart_condition(const SmartConditionDto& row,
                                                             std::int64_t now_ms);

// A fileType name to its format code (wav 0, aif/aiff 1, mp3 2, flac 3, aac 4,
// ogg 5, m4a 6), lower-cased, not trimmed.
Result<std::uint8_t, std::string> file_type_from_name(std::string_view name);

// Milliseconds to whole seconds, rounding toward negative infinity.
std::int64_t floor_ms_to_secs(std::int64_t ms);

}  // namespace orvane::domain::search

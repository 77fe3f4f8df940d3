#pragma once
// The front-end's search request and the records inside it, read strictly from
// JSON. Smart-collection rules reuse the same records and keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_search/json_reader.h"
#include "domain_search/sort_keys.h"

namespace orvane::domain::search {

// Which text fields the search text is matched against, in this order.
struct SearchFieldsDto {
  bool file_name = true;
  bool folder_path = false;
  bool title = true;
  bool artist = true;
  bool description = true;
  bool genre = true;
  bool ucs = true;
  bool operator==(const SearchFieldsDto&) const = default;
};

struct FormatFiltersDto {
  std::vector<std::uint8_t> formats;
  std::vector<std::uint8_t> channels;
  std::vector<std::string> bit_depths;
  std::vector<std::uint32_t> sample_rates;
  bool sample_rate_other = false;
  std::vector<std::uint8_t> ratings;
  std::optional<bool> has_loop;
  std::vector<std::string> length_buckets;
};

struct UiSearchRequestDto {
  std::string query;
  std::optional<SearchFieldsDto> search_fields;
  std::optional<SortDto> sort;
  std::optional<std::uint32_t> library_id;
  std::optional<std::vector<std::uint32_t>> library_ids;
  std::optional<FormatFiltersDto> format_filters;
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::string> tag_mode;
  std::optional<std::uint32_t> scope_dir_id;
  std::optional<std::vector<std::uint32_t>> scope_dir_ids;
  std::optional<std::string> trace_id;
  std::optional<std::uint32_t> limit;
};

// The sound a search must include.
struct EnsureIncludedDto {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  bool population_empty = false;
};

// Record readers; refusals carry the reader's text only.
Result<SearchFieldsDto, std::string> search_fields_from_value(const Json& value);
Result<FormatFiltersDto, std::string> parse_format_filters(const Json& value);
Result<UiSearchRequestDto, std::string> ui_search_request_from_value(const Json& value);
Result<EnsureIncludedDto, std::string> ensure_included_from_value(const Json& value);

// The front-end's settings form of search fields: an object as above, or an
// array of up to seven booleans in field order (missing ones take defaults).
Result<SearchFieldsDto, std::string> search_fields_from_dto(const Json& value);

// "invalid args `{key}` for command `{command}`: {reason}", the dispatcher's text.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Reads the argument `key` of a command call's argument object as a search
// request; refusals are in the dispatcher's "invalid args" form.
Result<UiSearchRequestDto, std::string> parse_ui_search_request(const Json& args,
                                                                std::string_view command,
                                                                std::string_view key);

}  // namespace orvane::domain::search

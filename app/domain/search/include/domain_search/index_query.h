#pragma once
// The query a search request becomes: what the index must match, in which
// order and how many rows. Searches, facet counts and smart collections all
// build it with build_index_query so one request means the same everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain_search/search_request.h"
#include "domain_search/smart_conditions.h"
#include "domain_search/sort_keys.h"

namespace orvane::domain::search {

struct FormatFilter {
  std::vector<std::uint8_t> formats;
  std::vector<std::uint8_t> channels;
  std::vector<std::string> bit_depths;
  std::vector<std::uint32_t> sample_rates;
  std::vector<std::uint8_t> length_buckets;  // 0 short, 1 medium, 2 long, 3 verylong
  std::vector<std::uint8_t> ratings;         // each at most 5
  bool sample_rate_other = false;
  std::optional<bool> has_loop;
  bool operator==(const FormatFilter&) const = default;
};

struct IndexQuery {
  std::optional<std::string> text;  // as received, present only when not blank
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::vector<std::uint32_t>> library_ids;
  std::optional<std::vector<std::uint32_t>> excluded_library_ids;
  std::optional<std::vector<std::uint32_t>> scope_dir_ids;
  std::optional<std::vector<std::uint32_t>> library_set_ids;  // active library set
  std::optional<FormatFilter> format_filter;
  std::optional<SmartConditionSet> conditions;
  SearchFieldsDto search_fields;
  std::uint32_t limit = 0;
  SortField sort_field = SortField::Filename;
  bool descending = false;
  bool tag_any = true;
};

// "short" 0, "medium" 1, "long" 2, "verylong" 3 after ASCII lower-casing.
std::optional<std::uint8_t> length_bucket_code(std::string_view name);

// false only for "AND" in any ASCII case; absent, empty, "OR", anything else: true.
bool tag_mode_is_any(const std::optional<std::string>& tag_mode);

// Length names become codes (unknown names dropped), ratings above 5 dropped;
// the rest passes unchanged. Gives nothing when no filter is left.
std::optional<FormatFilter> normalize_format_filters(const FormatFiltersDto& dto);

// Turns the request into the index query. `pending_deletions` is the snapshot of
// the libraries being deleted; `limit` is the caller's row limit. Never fails.
IndexQuery build_index_query(UiSearchRequestDto request,
                             const std::vector<std::uint32_t>& pending_deletions,
                             std::uint32_t limit);

// True when the text is empty after trimming Unicode white space (U+3000 included).
bool is_blank_text(std::string_view text);

}  // namespace orvane::domain::search

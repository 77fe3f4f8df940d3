// Request to index query: the one translation every search, facet count and
// smart-collection evaluation goes through.
#include "domain_search/index_query.h"

#include <algorithm>

#include "domain_search/text_util.h"

namespace orvane::domain::search {

// Matching ignores ASCII case, so "Short" gives 0 and "VERYLONG" gives 3. An unknown name gives no
// code. Because 0 is a real code, callers have to test whether a value is present, not whether it
// is non-zero.
std::optional<std::uint8_t> length_bucket_code(std::string_view name) {
  std::string lower = ascii_lowercase(name);
  if (lower == "short") return 0;
  if (lower == "medium") return 1;
  if (lower == "long") return 2;
  if (lower == "verylong") return 3;
  return std::nullopt;
}

// Tags are combined with "any" unless the mode spells AND in some letter case; a missing or
// unrecognised mode also means any.
bool tag_mode_is_any(const std::optional<std::string>& tag_mode) {
  return !(tag_mode && ascii_uppercase(*tag_mode) == "AND");
}

// Bucket names without a code and ratings above 5 are dropped without an error. If nothing
// remains, the result is no filter at all: a request holding just the rating 9 comes back as
// nullopt, not as a filter that matches nothing.
std::optional<FormatFilter> normalize_format_filters(const FormatFiltersDto& dto) {
  FormatFilter f;
  f.formats = dto.formats;
  f.channels = dto.channels;
  f.bit_depths = dto.bit_depths;
  f.sample_rates = dto.sample_rates;
  f.sample_rate_other = dto.sample_rate_other;
  f.has_loop = dto.has_loop;
  for (const std::string& name : dto.length_buckets) {
    if (auto code = length_bucket_code(name)) f.length_buckets.push_back(*code);
  }
  for (std::uint8_t rating : dto.ratings) {
    if (rating <= 5) f.ratings.push_back(rating);
  }
  // has_loop is tested for presence, so asking for files without a loop (false) still counts as a
  // filter.
  bool empty = f.formats.empty() && f.channels.empty() && f.bit_depths.empty() &&
               f.sample_rates.empty() && f.length_buckets.empty() && f.ratings.empty() &&
               !f.sample_rate_other && !f.has_loop.has_value();
  if (empty) return std::nullopt;
  return f;
}

bool is_blank_text(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// The request is taken by value because its text and id lists are moved into the result.
IndexQuery build_index_query(UiSearchRequestDto request,
                             const std::vector<std::uint32_t>& pending_deletions,
                             std::uint32_t limit) {
  IndexQuery q;
  // Blankness is judged on trimmed text, but the text is stored as typed, outer spaces included.
  if (!is_blank_text(request.query)) q.text = std::move(request.query);
  if (request.format_filters) q.format_filter = normalize_format_filters(*request.format_filters);
  if (request.sort) {
    SortOrder order = sort_key_from_dto(*request.sort);
    q.sort_field = order.field;
    q.descending = order.descending;
  }
  q.search_fields = request.search_fields.value_or(SearchFieldsDto{});
  // The list wins over the single id when both are given. An empty list is passed on as a present,
  // empty list, unlike tag_ids below, where empty means unset.
  if (request.library_ids) {
    q.library_ids = std::move(request.library_ids);
  } else if (request.library_id) {
    q.library_ids = std::vector<std::uint32_t>{*request.library_id};
  }
  if (request.tag_ids && !request.tag_ids->empty()) q.tag_ids = std::move(request.tag_ids);
  q.tag_any = tag_mode_is_any(request.tag_mode);
  // Both forms are merged without repeating the single id: {4, 9} with 9 stays {4, 9}, and with 7
  // becomes {4, 9, 7}.
  if (request.scope_dir_ids || request.scope_dir_id) {
    std::vector<std::uint32_t> dirs = request.scope_dir_ids.value_or(std::vector<std::uint32_t>{});
    if (request.scope_dir_id &&
        std::find(dirs.begin(), dirs.end(), *request.scope_dir_id) == dirs.end()) {
      dirs.push_back(*request.scope_dir_id);
    }
    q.scope_dir_ids = std::move(dirs);
  }
  if (!pending_deletions.empty()) q.excluded_library_ids = pending_deletions;
  q.limit = limit;
  return q;
}

}  // namespace orvane::domain::search

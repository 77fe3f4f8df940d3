#pragma once
// Building blocks of a smart rule's partial rewrite: the format axes of an op
// as condition rows (one per axis, or a marker that clears it), and the UCS
// part of a rule's tag selection replaced while other tags stay.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "domain_organize/organize_args.h"
#include "domain_search/search_request.h"
#include "search_index/tag_index.h"

namespace orvane::domain::organize {

struct FormatAxes {
  std::optional<std::vector<std::string>> formats = {};
  std::optional<std::vector<std::uint8_t>> channels = {};
  std::optional<std::vector<std::string>> bit_depths = {};
  std::optional<std::vector<std::uint32_t>> sample_rates = {};
  std::optional<bool> has_loop = {};
  std::optional<std::vector<std::string>> length_buckets = {};
  std::optional<std::vector<std::uint8_t>> ratings = {};
};

// One given axis: its condition field and the row, none when the axis was
// given empty (its rows are to be removed).
struct AxisCondition {
  std::string field;
  std::optional<Json> row;
};

// In the order fileType, channels, bitDepth, sampleRate, hasLoop, duration,
// rating; absent axes give nothing. Fails (nothing returned) on a bit depth
// that is not a decimal integer, an unknown length bucket, or buckets that
// do not form one unbroken run.
std::optional<std::vector<AxisCondition>> format_axes_to_conditions(const FormatAxes& axes);

// True when the saved length buckets ("short", "medium", "long", "veryLong",
// as the app writes them) name each bucket once and form one unbroken run.
bool saved_length_buckets_convertible(const std::vector<std::string>& buckets);

// True when a rule's older format filters hold something condition rows
// cannot say: a format code above 6, a bit depth that is not plain digits
// ("32f"), the "other sample rates" flag, or length buckets that are not
// convertible as above.
bool has_residual_format_filters(const search::FormatFiltersDto& filters);

// The older format filters as axes (non-empty lists only, formats by name);
// nothing when a format code has no name.
std::optional<FormatAxes> saved_format_axes(const search::FormatFiltersDto& filters);

// The rule's `tagIds` without its official UCS tags, then `ucs_ids`; writes
// `tagMode` "or" unless one is set; removes both keys when nothing is left.
void replace_ucs_tag_selection(Json& rule, const std::unordered_map<std::uint32_t, search_index::TagNode>& tags,
                               const std::vector<std::uint32_t>& ucs_ids);

}  // namespace orvane::domain::organize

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

// The rule's `tagIds` without its official UCS tags, then `ucs_ids`; writes
// `tagMode` "or" unless one is set; removes both keys when nothing is left.
void replace_ucs_tag_selection(Json& rule, const std::unordered_map<std::uint32_t, search_index::TagNode>& tags,
                               const std::vector<std::uint32_t>& ucs_ids);

}  // namespace orvane::domain::organize

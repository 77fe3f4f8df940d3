/*
 * Gives error codes their names, op positions their 1-based numbers, and node keys their hashes.
 */
#include "domain_organize/organize_codes.h"

#include <array>
#include <limits>

namespace orvane::domain::organize {

std::string_view organize_error_code_name(OrganizeErrorCode code) {
  // Indexed by the enum's numeric value, so the names must stay in the order of the enumerators. A
  // value past the end reads as "invalid_arguments".
  static constexpr std::array<std::string_view, 16> kNames = {
      "locked",         "not_found",          "wrong_kind",         "token_required",
      "token_mismatch", "cycle",              "too_many_items",     "evaluation_unavailable",
      "smart_partial_unsupported", "invalid_ref", "position_out_of_range", "invalid_arguments",
      "ancestor_conflict", "ucs_tag_unknown", "invalid_name",       "index_unavailable"};
  auto index = static_cast<std::size_t>(code);
  return index < kNames.size() ? kNames[index] : "invalid_arguments";
}

std::uint32_t failed_op_number(std::size_t op_index) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Index 0 becomes 1. Large indexes stop at the maximum, since adding one there would wrap to 0.
  return op_index >= kMax ? kMax : static_cast<std::uint32_t>(op_index + 1);
}

std::size_t NodeKeyHash::operator()(const NodeKey& key) const {
  if (const auto* stored = std::get_if<StoredNode>(&key)) return std::hash<std::string>()(stored->uuid);
  // The XOR alters only how created nodes spread over buckets; a collision with a stored node's
  // hash is harmless because key equality still decides.
  return std::hash<std::size_t>()(std::get<CreatedNode>(key).op_index) ^ 0x9e3779b97f4a7c15ULL;
}

}  // namespace orvane::domain::organize

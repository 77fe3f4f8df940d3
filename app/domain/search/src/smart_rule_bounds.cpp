// The bounds of a stored smart-collection rule.
#include "domain_search/smart_rule_bounds.h"

#include <nlohmann/json.hpp>

namespace orvane::domain::search {

std::optional<std::string> smart_rule_too_large(std::string_view rule_json) {
  // The size first, so a huge text is never parsed.
  if (rule_json.size() > kSmartRuleMaxBytes)
    return std::string("the smart collection's rule is too large (max 1 MiB stored); use fewer or shorter conditions");
  const auto doc = nlohmann::json::parse(rule_json, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto conditions = doc.find("conditions");
  if (conditions == doc.end() || !conditions->is_array() || conditions->size() <= kSmartRuleMaxConditionRows)
    return std::nullopt;
  return "too many condition rows (" + std::to_string(conditions->size()) +
         ", max 200); combine values into fewer rows or split the smart collection";
}

}  // namespace orvane::domain::search

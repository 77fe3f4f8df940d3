// The bounds of a stored smart-collection rule: rows a person writes pass,
// beyond them the refusal names the bound; a text that is no rule is left to
// the rule's own checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain_search/smart_rule_bounds.h"

namespace orvane::domain::search {
namespace {

std::string with_rows(std::size_t n, std::size_t query_bytes = 1) {
  nlohmann::json rows = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i)
    rows.push_back({{"field", "size"}, {"operator", "gt"}, {"value", {{"type", "number"}, {"value", i}}}});
  return nlohmann::json{{"version", 2}, {"query", std::string(query_bytes, 'q')}, {"conditions", rows}}.dump();
}

TEST(SmartRuleBounds, RowsAndSizeAPersonWritesPass) {
  struct Case {
    const char* what;
    std::string rule;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"no rows", with_rows(0), std::nullopt},
      {"at the row bound", with_rows(kSmartRuleMaxConditionRows), std::nullopt},
      {"one row more", with_rows(kSmartRuleMaxConditionRows + 1),
       "too many condition rows (201, max 200); combine values into fewer rows or split the smart collection"},
      {"a text at the size bound", with_rows(0, kSmartRuleMaxBytes - with_rows(0, 0).size()), std::nullopt},
      {"a byte more", with_rows(0, kSmartRuleMaxBytes - with_rows(0, 0).size() + 1),
       "the smart collection's rule is too large (max 1 MiB stored); use fewer or shorter conditions"},
      {"not JSON", "{", std::nullopt},
      {"conditions not a list", R"({"version":2,"query":"x","conditions":{}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(smart_rule_too_large(c.rule), c.refusal);
  }
}

}  // namespace
}  // namespace orvane::domain::search
